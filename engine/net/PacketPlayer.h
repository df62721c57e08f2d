#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/declarations.h"
#include "engine/net/declarations.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// Replays a recording made by PacketRecorder into a protocol without a network: the received
// messages are handed on at their recorded times (driven by g_dispatcher), the client's are
// kept but never replayed, and the end of the recording (or the client's logout) ends the replay
// with end of file. Held by its protocol; used on the logic thread only.
class PacketPlayer : public LuaObject
{
public:
    using RecvCallback = std::function<void(const PacketBytesPtr&)>;
    using DisconnectCallback = std::function<void(const std::error_code&)>;

    static constexpr std::string_view MalformedLine = "packet record {}: line {} is malformed and skipped";
    static constexpr std::string_view OpenFailed = "unable to open packet record {}";
    // The first replayed message is due this long after the start at the earliest.
    static constexpr int StartDelayMillis = 50;

    struct Packet
    {
        int64_t time;
        PacketBytesPtr bytes;
    };

    explicit PacketPlayer(const std::string& name);
    ~PacketPlayer() override;

    void start(RecvCallback recvCallback, DisconnectCallback disconnectCallback);
    // Hands on every message that is due (within 1 ms), then waits for the next or ends.
    void process();
    // The client asked to leave: ends the replay now.
    void stop();

    const std::deque<Packet>& getInputPackets() const { return m_inputPackets; }
    const std::deque<Packet>& getOutputPackets() const { return m_outputPackets; }

private:
    void parse(std::istream& input, const std::string& name);
    void schedule(int delay);
    void cancelEvent();

    int64_t m_startTime = 0;
    ScheduledEventPtr m_event;
    std::deque<Packet> m_inputPackets;
    std::deque<Packet> m_outputPackets;
    RecvCallback m_recvCallback;
    DisconnectCallback m_disconnectCallback;
};
