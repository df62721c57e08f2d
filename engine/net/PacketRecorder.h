#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/declarations.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// Writes the messages of one game connection into a text recording under "records" in the user
// write directory: one line per message, "<" for received and ">" for sent, the milliseconds
// since the recorder was made and the bytes in lower-case hexadecimal. The first client message
// (the login) is left out. Held by its protocol; used on the logic thread only.
class PacketRecorder : public LuaObject
{
public:
    static constexpr std::string_view InvalidName = "packet record name must be a plain file name: {}";
    static constexpr std::string_view OpenFailed = "unable to open packet record {}: {}";
    static constexpr std::string_view NoWriteDir = "no write directory for packet records";

    explicit PacketRecorder(const std::string& name);
    ~PacketRecorder() override;

    // Whether `name` names one file directly inside the records directory.
    static bool isPlainFileName(std::string_view name);
    // The records directory of the user write directory; empty (after an error line) without one.
    static std::filesystem::path recordsDirectory();

    // The client message as its sender built it, before framing; the first one is skipped.
    void addOutputPacket(const OutputMessage& message);
    // The payload of a received frame once it has been unpacked.
    void addInputPacket(const InputMessage& message);
    bool isOpen() const { return m_stream != nullptr; }

private:
    void writeLine(char direction, const uint8_t* bytes, size_t count);

    int64_t m_startTime;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_stream{nullptr, &std::fclose};
    bool m_skipFirstOutput = true;
};
