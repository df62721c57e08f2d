/*
 * Turns one connection's traffic into a text file. The constructor checks the name, creates the
 * directory and opens the file; whichever step fails, the stream stays null and writeLine then
 * drops what the two add methods pass it. Those methods pick the bytes that belong in the
 * recording, and writeLine stamps them with the time since construction.
 */
#include "engine/net/PacketRecorder.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/resources/ResourceManager.h"

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

PacketRecorder::PacketRecorder(const std::string& name) : m_startTime(g_clock.millis())
{
    if (!isPlainFileName(name)) {
        g_logger.error(fmt::format(fmt::runtime(InvalidName), name));
        return;
    }
    // The result of mkdir is not tested: it fails when the directory already exists, and a real
    // failure shows up in the open below.
    const std::filesystem::path directory = recordsDirectory();
    if (directory.empty())
        return;
    ::mkdir(directory.c_str(), 0700);
    const std::filesystem::path path = directory / name;
    // The recording holds the whole session: only its user may read it, and a link planted in
    // its place is not followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // open applies its mode only to a file it creates, so fchmod also narrows one that already
    // existed.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        g_logger.error(fmt::format(fmt::runtime(OpenFailed), path.string(), std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // From here the stream owns the descriptor and closes it; only after a failed fdopen is it
    // closed by hand.
    m_stream.reset(::fdopen(fd, "w"));
    if (!m_stream)
        ::close(fd);
}

PacketRecorder::~PacketRecorder() = default;

bool PacketRecorder::isPlainFileName(std::string_view name)
{
    // An embedded NUL would cut the path short at c_str().
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::filesystem::path PacketRecorder::recordsDirectory()
{
    const std::string writeDir = g_resources.getWriteDir();
    if (writeDir.empty()) {
        g_logger.error(NoWriteDir);
        return {};
    }
    return std::filesystem::path(writeDir) / "records";
}

void PacketRecorder::addOutputPacket(const OutputMessage& message)
{
    if (m_skipFirstOutput) {
        m_skipFirstOutput = false;
        return;
    }
    const std::string_view bytes = message.getBuffer();
    writeLine('>', reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void PacketRecorder::addInputPacket(const InputMessage& message)
{
    // The payload starts where a frame without header would: the header reserve's end.
    const int count = message.getMessageSize() - (message.getMaxHeaderSize() - message.getHeaderPos());
    // Size 20, reserve 8 and header position 2 give 20 - (8 - 2) = 14 payload bytes.
    if (count < 0)
        return;
    writeLine('<', message.data() + message.getMaxHeaderSize(), static_cast<size_t>(count));
}

void PacketRecorder::writeLine(char direction, const uint8_t* bytes, size_t count)
{
    if (!m_stream)
        return;
    // Bytes 0x0a 0xff sent after 1500 ms become "> 1500 0aff".
    std::fprintf(m_stream.get(), "%c %lld ", direction, static_cast<long long>(g_clock.millis() - m_startTime));
    for (size_t i = 0; i < count; ++i)
        std::fprintf(m_stream.get(), "%02x", bytes[i]);
    std::fputc('\n', m_stream.get());
}
