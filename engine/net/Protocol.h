#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/PacketFrame.h"
#include "engine/net/declarations.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

// The transport of one framed game-protocol connection: it opens a TCP Connection (or a relay
// session for the hosts "proxy" and "0.0.0.0", and for "127.0.0.1" while a relay server is
// registered), frames each OutputMessage with its PacketFrame and sends it, reads one frame per recv() into its single
// InputMessage and hands it to onRecv. The defaults of the events raise the script fields
// "onConnect", "onRecv" and "onError"; derived protocols override them. A received frame that
// fails its checks is reported as onError (bad message). Always owned by shared
// pointers (scripts see it as "Protocol"); used on the logic thread only.
class Protocol : public LuaObject
{
public:
    static constexpr std::string_view ReceivedWhileDisconnected = "received data while disconnected";
    // The client's logout request, which ends a replay.
    static constexpr uint8_t LogoutOpcode = 0x14;

    Protocol();
    ~Protocol() override;

    // Returns at once; the outcome arrives as onConnect or onError.
    void connect(std::string_view host, uint16_t port);
    void disconnect();

    bool isConnected() const;
    bool isConnecting() const;

    const ConnectionPtr& getConnection() const { return m_connection; }
    // Installs no callbacks: serves connections a script server accepted, read through recv().
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    void setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { m_frame.setXteaKey(a, b, c, d); }
    std::vector<uint32_t> getXteaKey() const;
    // One 32-bit draw of the platform's default random device per key word, in order.
    void generateXteaKey();
    void enableChecksum() { m_frame.enableChecksum(); }
    void enabledSequencedPackets() { m_frame.enableSequencedPackets(); }
    void enableXteaEncryption() { m_frame.enableXteaEncryption(); }

    // Attached by the game session before it connects: every message after the first is recorded.
    void setRecorder(const PacketRecorderPtr& recorder) { m_recorder = recorder; }
    // Instead of a connect: the recording plays into this protocol as if a server sent it, and
    // what the client sends goes nowhere (its logout request ends the replay).
    void playRecord(const PacketPlayerPtr& player);

    // Frames the message, sends it and resets it for reuse. Does not test isConnected: without a
    // connection the frame is dropped.
    virtual void send(const OutputMessagePtr& message);
    // Starts reading the next frame; nothing else starts a read.
    virtual void recv();

protected:
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& message);
    // Raises "onError" with the message text and value, then disconnects.
    virtual void onError(const std::error_code& error);
    // Called when a frame is complete and before it leaves.
    virtual void onSend() {}

private:
    static bool isRelayedHost(std::string_view host);
    void connectThroughRelay(uint16_t port);
    void endRelaySession();
    void releaseRelayAnchor();
    void onProxyPacket(uint64_t period, const PacketBytesPtr& frame);
    void onLocalDisconnected(uint64_t period, const std::error_code& error);
    void onPlayerPacket(uint64_t period, const PacketBytesPtr& packet);
    void internalRecvHeader(uint8_t* bytes, uint16_t count);
    void internalRecvData(const uint8_t* bytes, uint16_t count);
    void onFrameDropped();
    ProtocolPtr self();

    std::atomic<bool> m_disconnected{false};
    // Id of the relay session; 0 while not relayed (cleared by a disconnect and a direct connect).
    uint32_t m_proxySessionId = 0;
    // Counts relayed connects and replays: what the relay or the player posts for an earlier one
    // is ignored.
    uint64_t m_relayPeriod = 0;
    // The protocol itself while its relay session is open.
    ProtocolPtr m_relayAnchor;
    PacketFrame m_frame;
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;
};
