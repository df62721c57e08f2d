/*
 * Loads a text recording into two queues and replays the received one through callbacks. The
 * constructor does all the reading; when the file cannot be used both queues stay empty, and a
 * replay then ends at its first process call. start fixes the time origin and schedules process,
 * which hands on what is due and schedules itself again for the next message. An emptied queue or
 * a call to stop reports end of file to the disconnect callback.
 */
#include "engine/net/PacketPlayer.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/core/StringUtils.h"
#include "engine/net/PacketRecorder.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/error.hpp>
#pragma GCC diagnostic pop
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace {

// Two digits a byte, either case; a last digit alone is a byte of its own.
std::optional<PacketBytes> bytesOfHex(std::string_view hex)
{
    // Empty text gives an empty message, so a line with only a direction and a time is accepted.
    PacketBytes bytes;
    bytes.reserve((hex.size() + 1) / 2);
    // "4a5" gives the bytes 0x4A and 0x05.
    for (size_t at = 0; at < hex.size(); at += 2) {
        const int high = stdext::hexDigitValue(hex[at]);
        const int low = at + 1 < hex.size() ? stdext::hexDigitValue(hex[at + 1]) : 0;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(at + 1 < hex.size() ? high * 16 + low : high));
    }
    return bytes;
}

} // namespace

PacketPlayer::PacketPlayer(const std::string& name)
{
    if (!PacketRecorder::isPlainFileName(name)) {
        g_logger.error(fmt::format(fmt::runtime(PacketRecorder::InvalidName), name));
        return;
    }
    const std::filesystem::path directory = PacketRecorder::recordsDirectory();
    if (directory.empty())
        return;
    std::ifstream input(directory / name);
    if (!input) {
        g_logger.error(fmt::format(fmt::runtime(OpenFailed), (directory / name).string()));
        return;
    }
    parse(input, name);
}

PacketPlayer::~PacketPlayer()
{
    cancelEvent();
}

void PacketPlayer::parse(std::istream& input, const std::string& name)
{
    std::string line;
    for (int number = 1; std::getline(input, line); ++number) {
        std::istringstream fields(line);
        std::string direction;
        std::string time;
        std::string hex;
        std::string extra;
        // Blank lines are skipped silently but still counted, so reported line numbers match the
        // file.
        if (!(fields >> direction))
            continue;
        // Missing fields stay empty, and a fourth field makes the line malformed. "< 1500 0aff" is
        // a received message of two bytes, due 1500 ms after the start.
        fields >> time >> hex >> extra;
        int64_t milliseconds = 0;
        // The number must use up the whole field: "12x" stops before the end and is refused below.
        const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), milliseconds);
        std::optional<PacketBytes> bytes = bytesOfHex(hex);
        const bool known = direction == "<" || direction == ">";
        // A line that cannot be read is reported and skipped; the lines after it still count.
        if (!known || time.empty() || error != std::errc() || end != time.data() + time.size() || !bytes ||
            !extra.empty()) {
            g_logger.error(fmt::format(fmt::runtime(MalformedLine), name, number));
            continue;
        }
        Packet packet{milliseconds, std::make_shared<const PacketBytes>(std::move(*bytes))};
        (direction == "<" ? m_inputPackets : m_outputPackets).push_back(std::move(packet));
    }
}

void PacketPlayer::start(RecvCallback recvCallback, DisconnectCallback disconnectCallback)
{
    m_startTime = g_clock.millis();
    m_recvCallback = std::move(recvCallback);
    m_disconnectCallback = std::move(disconnectCallback);
    schedule(StartDelayMillis);
}

void PacketPlayer::schedule(int delay)
{
    // The player must already be held by a shared pointer here. The event keeps only a weak one,
    // so a waiting replay does not keep its player alive.
    const std::weak_ptr<LuaObject> weak = shared_from_this();
    m_event = g_dispatcher.scheduleEvent(
        [weak] {
            if (const auto self = weak.lock())
                std::static_pointer_cast<PacketPlayer>(self)->process();
        },
        delay);
}

void PacketPlayer::process()
{
    while (!m_inputPackets.empty()) {
        // Started at 10,000 with a message time of 1500, a call at 11,200 waits 300 ms more, while
        // one at 11,499 hands the message on. After a delay, all overdue messages follow in file
        // order within this call.
        const int64_t delay = m_startTime + m_inputPackets.front().time - g_clock.millis();
        if (delay > 1) {
            // A wait too long for an int is cut short; process then works out the remainder and
            // waits again.
            schedule(static_cast<int>(std::min<int64_t>(delay, std::numeric_limits<int>::max())));
            return;
        }
        // Taken off the queue before the callback runs, so a nested process call cannot hand it on
        // twice.
        const PacketBytesPtr bytes = std::move(m_inputPackets.front().bytes);
        m_inputPackets.pop_front();
        if (m_recvCallback)
            m_recvCallback(bytes);
    }
    if (m_disconnectCallback)
        m_disconnectCallback(asio::error::make_error_code(asio::error::eof));
    cancelEvent();
}

void PacketPlayer::stop()
{
    if (m_disconnectCallback)
        m_disconnectCallback(asio::error::make_error_code(asio::error::eof));
    // Messages not yet replayed stay queued; cancelling the event is what keeps them from being
    // handed on later.
    cancelEvent();
}

void PacketPlayer::cancelEvent()
{
    // Without an event this does nothing, so the destructor can call it after the replay has
    // ended.
    if (m_event) {
        m_event->cancel();
        m_event.reset();
    }
}
