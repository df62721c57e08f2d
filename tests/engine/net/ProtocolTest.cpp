#include "engine/net/Protocol.h"

#include "engine/net/Connection.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/OutputMessage.h"
#include "engine/script/LuaInterface.h"
#include "tools/gameserver/FrameReference.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/net/RecordingProtocol.h"
#include "tests/engine/script/LuaFixture.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace nettest;
using namespace gameserver;

namespace {

class ProtocolTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        netbindings::registerNetworkClasses();
        // Its events reach scripts through the object, so the class needs its script face.
        g_lua.registerClass<RecordingProtocol, Protocol>();
    }
    void TearDown() override
    {
        if (m_protocol)
            m_protocol->disconnect();
        m_protocol.reset();
        drain();
        LuaFixture::TearDown();
    }

    void connectToPeer()
    {
        m_protocol = std::make_shared<RecordingProtocol>();
        m_protocol->connect("127.0.0.1", m_peer.port());
        EXPECT_TRUE(m_protocol->isConnecting());
        ASSERT_TRUE(runUntil([&] { return m_protocol->connects == 1 && m_peer.accepted(); }));
        EXPECT_TRUE(m_protocol->isConnected());
    }

    static OutputMessagePtr messageOf(const std::string& payload)
    {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(payload);
        return message;
    }

    LoopbackPeer m_peer;
    std::shared_ptr<RecordingProtocol> m_protocol;
};

struct FrameCase
{
    uint16_t version;
    Switches switches;
};

} // namespace

// The switches and the key reach the frame both ways, and each recv() takes exactly one frame:
// a second frame that arrived in the same segment waits for the next recv().
TEST_F(ProtocolTest, SendsFramesAndReadsOneFramePerRecv)
{
    const FrameCase cases[] = {{0, {}}, {1098, {true, false, true}}, {1405, {false, true, true}}};
    const xtea::Key key{0x01234567u, 0x89ABCDEFu, 0x0F1E2D3Cu, 0x4B5A6978u};
    for (const FrameCase& frameCase : cases) {
        SCOPED_TRACE(frameCase.version);
        ClientVersion version(frameCase.version);
        LoopbackPeer peer;
        auto protocol = std::make_shared<RecordingProtocol>();
        if (frameCase.switches.checksum)
            protocol->enableChecksum();
        if (frameCase.switches.sequenced)
            protocol->enabledSequencedPackets();
        if (frameCase.switches.xtea)
            protocol->enableXteaEncryption();
        protocol->setXteaKey(key[0], key[1], key[2], key[3]);
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(runUntil([&] { return protocol->connects == 1 && peer.accepted(); }));

        const auto message = messageOf("hello");
        protocol->send(message);
        EXPECT_EQ(message->getMessageSize(), 0u);
        protocol->send(messageOf("again"));
        netcontext::poll();
        Bytes expected = referenceClientFrame(frameCase.version, frameCase.switches, key, bytesOf("hello"), 0);
        const Bytes second = referenceClientFrame(frameCase.version, frameCase.switches, key, bytesOf("again"), 1);
        expected.insert(expected.end(), second.begin(), second.end());
        ASSERT_TRUE(runUntil([&] { return peer.received().size() >= expected.size(); }));
        EXPECT_EQ(peer.received(), expected);

        Bytes frames = referenceServerFrame(frameCase.version, frameCase.switches, key, bytesOf("first"), false);
        const Bytes next = referenceServerFrame(frameCase.version, frameCase.switches, key, bytesOf("second"), false);
        frames.insert(frames.end(), next.begin(), next.end());
        peer.send(frames);
        protocol->recv();
        ASSERT_TRUE(runUntil([&] { return protocol->payloads.size() == 1; }));
        drain();
        ASSERT_EQ(protocol->payloads.size(), 1u);
        protocol->recv();
        ASSERT_TRUE(runUntil([&] { return protocol->payloads.size() == 2; }));
        EXPECT_EQ(textOf(protocol->payloads[0]), "first");
        EXPECT_EQ(textOf(protocol->payloads[1]), "second");
        EXPECT_TRUE(protocol->errors.empty());
        protocol->disconnect();
    }
}

TEST_F(ProtocolTest, SendWithoutAConnectionDropsTheFrameAndResetsTheMessage)
{
    auto protocol = std::make_shared<RecordingProtocol>();
    const auto message = messageOf("lost");
    protocol->send(message);
    EXPECT_EQ(message->getMessageSize(), 0u);
    protocol->recv();
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    EXPECT_EQ(protocol->getConnection(), nullptr);
}

// A failed connect is reported once, and the default onError has disconnected before any later code.
TEST_F(ProtocolTest, RefusedConnectRaisesOnErrorOnceAndDisconnects)
{
    uint16_t closedPort = 0;
    {
        asio::ip::tcp::acceptor probe(g_ioService, {asio::ip::address_v4::loopback(), 0});
        closedPort = probe.local_endpoint().port();
    }
    m_protocol = std::make_shared<RecordingProtocol>();
    m_protocol->connect("127.0.0.1", closedPort);
    ASSERT_TRUE(runUntil([&] { return !m_protocol->errors.empty(); }));
    drain();
    ASSERT_EQ(m_protocol->errors.size(), 1u);
    EXPECT_EQ(m_protocol->errors[0], asio::error::connection_refused);
    EXPECT_FALSE(m_protocol->connectedInOnError);
    EXPECT_EQ(m_protocol->getConnection(), nullptr);
    EXPECT_EQ(m_protocol->connects, 0);
}

TEST_F(ProtocolTest, PeerHangingUpDuringARecvRaisesOnError)
{
    connectToPeer();
    m_protocol->recv();
    m_peer.hangUp();
    ASSERT_TRUE(runUntil([&] { return !m_protocol->errors.empty(); }));
    drain();
    ASSERT_EQ(m_protocol->errors.size(), 1u);
    EXPECT_EQ(m_protocol->errors[0], asio::error::eof);
    EXPECT_FALSE(m_protocol->isConnected());
    EXPECT_TRUE(m_protocol->payloads.empty());
}

// A dropped frame starts no further read, so it is reported instead of leaving the connection
// open and silent: a zero length field, and a checksum that does not match.
TEST_F(ProtocolTest, DroppedFrameRaisesOnErrorAndDisconnects)
{
    struct DropCase
    {
        const char* name;
        bool checksum;
        Bytes frame;
    };
    Bytes badChecksum = referenceServerFrame(0, {true, false, false}, {}, bytesOf("payload"), false);
    badChecksum.back() ^= 0x01;
    const DropCase cases[] = {{"zero length", false, {0x00, 0x00}}, {"bad checksum", true, badChecksum}};
    for (const DropCase& dropCase : cases) {
        SCOPED_TRACE(dropCase.name);
        LoopbackPeer peer;
        auto protocol = std::make_shared<RecordingProtocol>();
        if (dropCase.checksum)
            protocol->enableChecksum();
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(runUntil([&] { return protocol->connects == 1 && peer.accepted(); }));
        LogLines log;
        peer.send(dropCase.frame);
        protocol->recv();
        ASSERT_TRUE(runUntil([&] { return !protocol->errors.empty(); }));
        drain();
        EXPECT_FALSE(log.take().empty());
        ASSERT_EQ(protocol->errors.size(), 1u);
        EXPECT_EQ(protocol->errors[0], std::errc::bad_message);
        EXPECT_TRUE(protocol->payloads.empty());
        EXPECT_FALSE(protocol->isConnected());
    }
}

// A protocol dropped after a read, without a disconnect, is freed and its socket closed: the
// connection must not keep the finished read's callback, which holds the protocol.
TEST_F(ProtocolTest, ProtocolReleasedAfterAReadIsFreedAndClosesItsSocket)
{
    connectToPeer();
    m_peer.send(referenceServerFrame(0, {}, {}, bytesOf("once"), false));
    m_protocol->recv();
    ASSERT_TRUE(runUntil([&] { return m_protocol->payloads.size() == 1; }));
    const std::weak_ptr<RecordingProtocol> weak = m_protocol;
    m_protocol.reset();
    drain();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(runUntil([&] { return m_peer.ended(); }));
}

// After disconnect a connect that was under way raises nothing; a new connect on the same
// object raises onConnect again.
TEST_F(ProtocolTest, DisconnectSilencesAPendingConnectAndAReconnectConnectsAgain)
{
    m_protocol = std::make_shared<RecordingProtocol>();
    m_protocol->connect("127.0.0.1", m_peer.port());
    m_protocol->disconnect();
    drain();
    EXPECT_EQ(m_protocol->connects, 0);
    EXPECT_TRUE(m_protocol->errors.empty());

    LoopbackPeer second;
    m_protocol->connect("127.0.0.1", second.port());
    ASSERT_TRUE(runUntil([&] { return m_protocol->connects == 1 && second.accepted(); }));
    EXPECT_TRUE(m_protocol->isConnected());
}

// "proxy" and "0.0.0.0" go through the relay even with no relay server registered: connected at
// once, with no connection of their own. The comparison is exact: other spellings connect directly.
TEST_F(ProtocolTest, AlwaysRelayedHostsConnectAtOnceWithoutAConnection)
{
    for (const char* host : {"proxy", "0.0.0.0"}) {
        SCOPED_TRACE(host);
        auto protocol = std::make_shared<RecordingProtocol>();
        protocol->connect(host, 7171);
        EXPECT_EQ(protocol->connects, 1);
        EXPECT_TRUE(protocol->isConnected());
        EXPECT_FALSE(protocol->isConnecting());
        EXPECT_EQ(protocol->getConnection(), nullptr);
        protocol->disconnect();
        EXPECT_FALSE(protocol->isConnected());
        EXPECT_TRUE(protocol->errors.empty());
    }
    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->connect("Proxy", 7171);
    EXPECT_TRUE(protocol->isConnecting());
    EXPECT_NE(protocol->getConnection(), nullptr);
    protocol->disconnect();
}

TEST_F(ProtocolTest, ScriptsSetReadAndGenerateTheKey)
{
    run("p = Protocol.create() p:setXteaKey(1, 2, 4294967295, 0)", 0);
    EXPECT_EQ(eval("table.concat(p:getXteaKey(), ' ')"), "1 2 4294967295 0");
    EXPECT_EQ(eval("tostring(p:isConnected()) .. ' ' .. tostring(p:getConnection())"), "false nil");
    // Two keys of the random device colliding would take 2^128 draws.
    run("p:generateXteaKey() a = table.concat(p:getXteaKey(), ' ') p:generateXteaKey()", 0);
    EXPECT_NE(eval("a"), eval("table.concat(p:getXteaKey(), ' ')"));
}

// A script protocol connects, sends from "onConnect", reads the echo in "onRecv", and hears the
// hang-up in "onError" with the value of the error, after which it is disconnected.
TEST_F(ProtocolTest, ScriptProtocolTalksToAnEchoServer)
{
    run(R"(
        events = {}
        p = Protocol.create()
        function p:onConnect()
            table.insert(events, 'connect')
            local message = OutputMessage.create()
            message:addString('ping')
            self:send(message)
            self:recv()
        end
        function p:onRecv(message)
            table.insert(events, 'recv ' .. message:getString())
        end
        function p:onError(text, value)
            table.insert(events, 'error ' .. value)
        end
    )",
        0);
    run("p:connect('127.0.0.1', " + std::to_string(m_peer.port()) + ")", 0);
    EXPECT_EQ(eval("tostring(p:isConnecting())"), "true");
    // The frame: u16 length 6, then the string's u16 length 4 and its bytes.
    ASSERT_TRUE(runUntil([&] { return m_peer.received().size() == 8; }));
    m_peer.send(m_peer.received());
    ASSERT_TRUE(runUntil([&] { return eval("#events") == "2"; }));
    run("p:recv()", 0);
    m_peer.hangUp();
    ASSERT_TRUE(runUntil([&] { return eval("#events") == "3"; }));
    EXPECT_EQ(eval("table.concat(events, ', ')"), "connect, recv ping, error " + std::to_string(asio::error::eof));
    EXPECT_EQ(eval("tostring(p:isConnected()) .. ' ' .. tostring(p:getConnection())"), "false nil");
    run("p = nil collectgarbage()", 0);
}
