#pragma once

#include "engine/net/ProtocolVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}
inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Sets the client version the networking reads for the lifetime of the object.
class ClientVersion
{
public:
    explicit ClientVersion(uint16_t version)
    {
        clientversion::set(version);
    }
    ~ClientVersion() { clientversion::set(0); }
};

// Collects what the logger writes to standard output while it lives. take() answers the warning
// and error lines without the stack lines that traced errors append.
class LogLines
{
public:
    LogLines() { ::testing::internal::CaptureStdout(); }
    ~LogLines()
    {
        if (!m_taken)
            ::testing::internal::GetCapturedStdout();
    }

    std::vector<std::string> take()
    {
        m_taken = true;
        const std::string output = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < output.size()) {
            size_t end = output.find('\n', at);
            if (end == std::string::npos)
                end = output.size();
            const std::string line = output.substr(at, end - at);
            if (line.starts_with("ERROR: ") || line.starts_with("WARNING: "))
                lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }

private:
    bool m_taken = false;
};

} // namespace nettest
