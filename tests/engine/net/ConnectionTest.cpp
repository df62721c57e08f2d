/*
 * Drives Connection over real loopback sockets through connecting, batched writes, exact-count
 * reads, time-outs, refusals and closing, and finally with PacketFrame on top for whole protocol
 * frames. Callbacks run while the test pumps the shared network context through netcontext::poll,
 * runUntil or drain, so a test starts an operation, pumps until a condition holds, and then checks
 * what the callbacks recorded. Where something must happen only once, or not at all, the test
 * drains again after the first result, so that a stray second one has its chance to show up before
 * the count is checked.
 */
#include "engine/core/Exception.h"
#include "engine/net/Connection.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetworkContext.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/PacketFrame.h"
#include "tools/gameserver/FrameReference.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/net/TcpSegments.h"

#include <asio.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace nettest;
using namespace gameserver;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tcp = asio::ip::tcp;

namespace {

// Holds the peer, the connection and the counters that the callbacks write to. The callbacks
// capture the fixture by pointer, so no completion may still be waiting when the fixture goes
// away; TearDown sees to that.
class ConnectionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A test that failed early, or that uses a connection of its own, leaves this pointer
        // null.
        if (m_connection)
            m_connection->close();
        // The order matters: closing ends the pending operations, dropping the reference leaves
        // only those operations to hold the connection, and draining then lets their completions
        // run while the members they refer to still exist.
        m_connection.reset();
        drain();
    }

    // Connects to the peer and records every reported error.
    void connectToPeer()
    {
        // An ASSERT in a helper returns from the helper only, so after a failure here the calling
        // test still goes on.
        m_connection = std::make_shared<Connection>();
        m_connection->setErrorCallback([this](const std::error_code& error) { m_errors.push_back(error); });
        m_connection->connect("127.0.0.1", m_peer.port(), [this] { ++m_connects; });
        // The two ends finish separately: the connect callback can run before the peer has
        // accepted, so both are awaited before a test sends anything.
        ASSERT_TRUE(runUntil([&] { return m_connects == 1 && m_peer.accepted(); }));
    }

    // Declared first and therefore destroyed last, after the connection that talks to it.
    LoopbackPeer m_peer;
    std::shared_ptr<Connection> m_connection;
    std::vector<std::error_code> m_errors;
    int m_connects = 0;
};

} // namespace

// The connected flag is already set when the connect callback runs, while the connecting flag is
// cleared only after it returns. Code in the callback therefore sees both as true, and code
// outside it sees just one of them.
TEST_F(ConnectionTest, ConnectReportsBothFlagsInsideItsCallback)
{
    m_connection = std::make_shared<Connection>();
    bool connectedInside = false;
    bool connectingInside = false;
    m_connection->connect("127.0.0.1", m_peer.port(), [&] {
        connectedInside = m_connection->isConnected();
        connectingInside = m_connection->isConnecting();
        ++m_connects;
    });
    // No pass of the network context has run yet, so the attempt is still open whatever the speed
    // of the loopback.
    EXPECT_TRUE(m_connection->isConnecting());
    EXPECT_FALSE(m_connection->isConnected());
    ASSERT_TRUE(runUntil([&] { return m_connects == 1; }));
    EXPECT_TRUE(connectedInside);
    EXPECT_TRUE(connectingInside);
    EXPECT_FALSE(m_connection->isConnecting());
    EXPECT_TRUE(m_connection->isConnected());
    EXPECT_EQ(m_connection->getIp(), 16777343);
}

// Writes made during one pass of the network context leave in one send, in order; the peer
// counts the data segments it received.
TEST_F(ConnectionTest, WritesOfOnePassLeaveInOneSend)
{
    connectToPeer();
    const Bytes first = bytesOf("first message;");
    const Bytes second = bytesOf("second message");
    m_connection->write(first.data(), first.size());
    m_connection->write(second.data(), second.size());
    netcontext::poll();
    ASSERT_TRUE(runUntil([&] { return m_peer.received().size() == first.size() + second.size(); }));
    EXPECT_EQ(textOf(m_peer.received()), "first message;second message");
    // Both messages are 14 bytes long, and the 28 bytes must arrive as one segment. Two separate
    // sends would give the same text, so only this count tells them apart.
    EXPECT_EQ(m_peer.dataSegmentsIn(), 1u);

    // A write in a later pass is a send of its own, through a pooled buffer.
    const size_t pooled = Connection::pooledOutputStreams();
    // The pool is static and shared by all connections, so buffers from earlier tests may be in
    // it. The test compares with this reading instead of expecting a fixed size.
    EXPECT_GE(pooled, 1u);
    m_connection->write(first.data(), first.size());
    // The write takes its buffer from the pool at once, before the poll that sends it.
    EXPECT_EQ(Connection::pooledOutputStreams(), pooled - 1);
    netcontext::poll();
    ASSERT_TRUE(runUntil([&] { return m_peer.received().size() == 2 * first.size() + second.size(); }));
    EXPECT_EQ(m_peer.dataSegmentsIn(), 2u);
    EXPECT_TRUE(m_errors.empty());
}

// A peer that reads nothing until every flush has been started: the flushes that find the send
// buffer full wait for the one in flight, so every frame arrives whole and in order.
TEST_F(ConnectionTest, FlushesWaitForTheWriteInFlight)
{
    // The peer uses only blocking calls, which need no running context, so this one is never
    // polled and the peer stays idle until the test reads from it.
    asio::io_context peerContext;
    tcp::acceptor acceptor(peerContext, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // Set before the client connects, so that little can pile up on the receiving side while
    // nobody reads.
    acceptor.set_option(asio::socket_base::receive_buffer_size(4096));
    m_connection = std::make_shared<Connection>();
    m_connection->setErrorCallback([this](const std::error_code& error) { m_errors.push_back(error); });
    m_connection->connect("127.0.0.1", acceptor.local_endpoint().port(), [this] { ++m_connects; });
    ASSERT_TRUE(runUntil([&] { return m_connects == 1; }));
    tcp::socket peer(peerContext);
    // Returns without a long wait, because the client's connect has already completed against the
    // listening socket.
    acceptor.accept(peer);

    // Enough 30 KB frames to fill both socket buffers many times over; each goes in a flush of its own.
    constexpr size_t FrameSize = 30000;
    constexpr int Frames = 300;
    Bytes expected;
    for (int i = 0; i < Frames; ++i) {
        Bytes frame(FrameSize);
        // Each frame starts at another point of the 251-value cycle: frames 0, 1 and 2 begin with
        // 0, 131 and 262 % 251 = 11. Neighbouring frames that changed places would therefore fail
        // the comparison.
        for (size_t j = 0; j < FrameSize; ++j)
            frame[j] = static_cast<uint8_t>((static_cast<size_t>(i) * 131 + j) % 251);
        m_connection->write(frame.data(), frame.size());
        // One poll per frame starts a flush for each, instead of gathering all 300 frames into one
        // send.
        netcontext::poll();
        expected.insert(expected.end(), frame.begin(), frame.end());
    }

    Bytes received(expected.size());
    std::error_code readError;
    std::atomic<bool> done = false;
    // The blocking read needs a thread of its own, since this thread has to keep pumping the
    // network context for the waiting flushes to go out. The flag is atomic because both threads
    // use it.
    std::thread reader([&] {
        asio::read(peer, asio::buffer(received), readError);
        done = true;
    });
    const bool allRead = runUntil([&] { return done.load(); });
    if (!allRead)
        peer.close();
    // Joined before any ASSERT can leave the test: destroying a thread that is still joinable ends
    // the whole program. After the join the received bytes can also be read without a lock.
    reader.join();
    ASSERT_TRUE(allRead);
    ASSERT_FALSE(readError) << readError.message();
    for (int i = 0; i < Frames; ++i) {
        const auto at = expected.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * FrameSize);
        ASSERT_TRUE(std::equal(at, at + FrameSize, received.begin() + (at - expected.begin()))) << "frame " << i;
    }
    EXPECT_TRUE(m_errors.empty());
    EXPECT_TRUE(m_connection->isConnected());
}

// Bytes written while connecting are not kept for later. The wait accepts more bytes than "late"
// has, and the drain follows it, so an "early" that was sent after all would show up in the final
// comparison.
TEST_F(ConnectionTest, WritesBeforeTheConnectionIsUpAreDropped)
{
    m_connection = std::make_shared<Connection>();
    const Bytes early = bytesOf("early");
    m_connection->connect("127.0.0.1", m_peer.port(), [&] { ++m_connects; });
    m_connection->write(early.data(), early.size());
    ASSERT_TRUE(runUntil([&] { return m_connects == 1 && m_peer.accepted(); }));
    const Bytes late = bytesOf("late");
    m_connection->write(late.data(), late.size());
    ASSERT_TRUE(runUntil([&] { return m_peer.received().size() >= late.size(); }));
    drain();
    EXPECT_EQ(textOf(m_peer.received()), "late");
}

// No poll comes between the write and the close, so the close itself must see to the bytes still
// in the buffer. A close asked for by the owner is also not reported as an error.
TEST_F(ConnectionTest, WriteThenCloseStillHandsTheBytesToTheSocket)
{
    connectToPeer();
    const Bytes bye = bytesOf("goodbye");
    m_connection->write(bye.data(), bye.size());
    m_connection->close();
    EXPECT_FALSE(m_connection->isConnected());
    ASSERT_TRUE(runUntil([&] { return m_peer.ended(); }));
    EXPECT_EQ(textOf(m_peer.received()), "goodbye");
    EXPECT_TRUE(m_errors.empty());
}

// Each read takes exactly the count asked for; the next read is started from the callback.
TEST_F(ConnectionTest, ReadsExactCounts)
{
    connectToPeer();
    m_peer.send(bytesOf("0123456789"));
    std::vector<std::string> reads;
    m_connection->read(4, [&](uint8_t* bytes, uint16_t count) {
        // The bytes are copied before the next read starts, because that read may move the buffer
        // they lie in.
        reads.emplace_back(reinterpret_cast<char*>(bytes), count);
        m_connection->read(6, [&](uint8_t* more, uint16_t moreCount) {
            reads.emplace_back(reinterpret_cast<char*>(more), moreCount);
        });
    });
    ASSERT_TRUE(runUntil([&] { return reads.size() == 2; }));
    EXPECT_THAT(reads, ElementsAre("0123", "456789"));
    EXPECT_TRUE(m_errors.empty());
}

// A failed connect makes one report, keeps the same error for getError, clears both flags and
// never runs the connect callback.
TEST_F(ConnectionTest, RefusedConnectIsReportedOnce)
{
    uint16_t closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The acceptor is closed at the end of this
        // block, which leaves a port number where nothing listens.
        tcp::acceptor probe(g_ioService, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closedPort = probe.local_endpoint().port();
    }
    m_connection = std::make_shared<Connection>();
    m_connection->setErrorCallback([this](const std::error_code& error) { m_errors.push_back(error); });
    m_connection->connect("127.0.0.1", closedPort, [&] { ++m_connects; });
    ASSERT_TRUE(runUntil([&] { return !m_errors.empty(); }));
    drain();
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], asio::error::make_error_code(asio::error::connection_refused));
    EXPECT_EQ(m_connection->getError(), m_errors[0]);
    EXPECT_EQ(m_connects, 0);
    EXPECT_FALSE(m_connection->isConnected());
    EXPECT_FALSE(m_connection->isConnecting());
}

TEST_F(ConnectionTest, PeerHangingUpIsReportedOnceAsEndOfStream)
{
    connectToPeer();
    int reads = 0;
    // This pending read is what meets the end of the stream. It asked for four bytes and got none,
    // so its callback must not run.
    m_connection->read(4, [&](uint8_t*, uint16_t) { ++reads; });
    m_peer.hangUp();
    ASSERT_TRUE(runUntil([&] { return !m_errors.empty(); }));
    drain();
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], asio::error::make_error_code(asio::error::eof));
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(m_connection->isConnected());

    // With the socket closed there is no remote address to ask for, so getIp logs an error and
    // returns 0.
    LogLines log;
    EXPECT_EQ(m_connection->getIp(), 0);
    EXPECT_THAT(log.take(), ElementsAre("ERROR: Getting remote ip"));
}

TEST_F(ConnectionTest, SilentPeerTimesOutOnce)
{
    m_connection = std::make_shared<Connection>();
    m_connection->setTimeout(std::chrono::milliseconds(50));
    m_connection->setErrorCallback([this](const std::error_code& error) { m_errors.push_back(error); });
    m_connection->connect("127.0.0.1", m_peer.port(), [&] { ++m_connects; });
    ASSERT_TRUE(runUntil([&] { return m_connects == 1; }));
    // Taken before the read arms its timer, so the time-out cannot look shorter than it was.
    const auto start = std::chrono::steady_clock::now();
    m_connection->read(4, [&](uint8_t*, uint16_t) { ADD_FAILURE() << "nothing was sent"; });
    ASSERT_TRUE(runUntil([&] { return !m_errors.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    drain();
    // The time-out closes the connection, and the read it cuts off must not add a report of its
    // own.
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], asio::error::make_error_code(asio::error::timed_out));
    EXPECT_FALSE(m_connection->isConnected());
}

// A read completing in the same pass in which its time-out expired must not be followed by a
// second report: the cancelled wait's late completion does nothing.
TEST_F(ConnectionTest, ReadThatBeatsItsTimeOutReportsNothing)
{
    connectToPeer();
    m_connection->setTimeout(std::chrono::milliseconds(1));
    int reads = 0;
    m_peer.send(bytesOf("abcd"));
    m_connection->read(4, [&](uint8_t*, uint16_t) { ++reads; });
    ASSERT_TRUE(runUntil([&] { return reads == 1 || !m_errors.empty(); }));
    drain();
    // With one millisecond either side can win, and both results are accepted: a finished read
    // with no error, or exactly one error.
    if (reads == 1)
        EXPECT_TRUE(m_errors.empty());
    else
        EXPECT_EQ(m_errors.size(), 1u);
}

TEST_F(ConnectionTest, CloseDuringTheResolveCallsNothing)
{
    auto connection = std::make_shared<Connection>();
    int calls = 0;
    connection->setErrorCallback([&](const std::error_code&) { ++calls; });
    // A host name is used so that there is a resolve to interrupt; the close comes before any poll
    // could finish it.
    connection->connect("localhost", m_peer.port(), [&] { ++calls; });
    connection->close();
    EXPECT_FALSE(connection->isConnecting());
    // A weak pointer shows when the last reference is gone without adding one itself.
    const std::weak_ptr<Connection> watch = connection;
    connection.reset();
    // The pending resolve keeps the connection alive until it completes as aborted.
    ASSERT_TRUE(runUntil([&] { return watch.expired(); }));
    drain();
    EXPECT_EQ(calls, 0);
}

// A receive callback that throws (a reader refusing a short message) is logged; nothing leaves
// the poll of the network context and the connection stays up.
TEST_F(ConnectionTest, ThrowingCallbackDoesNotEscapeThePoll)
{
    connectToPeer();
    m_peer.send(bytesOf("ab"));
    bool called = false;
    m_connection->read(2, [&](uint8_t* bytes, uint16_t count) {
        called = true;
        InputMessage message;
        // The message holds two bytes and getU32 needs four, so the reader throws inside the
        // callback.
        message.setBuffer(std::string(reinterpret_cast<char*>(bytes), count));
        message.getU32();
    });
    LogLines log;
    EXPECT_NO_THROW(runUntil([&] { return called; }));
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: " + std::string(InputMessage::EofReached));
    EXPECT_TRUE(m_connection->isConnected());
    EXPECT_TRUE(m_errors.empty());
}

// Frames read the way a protocol reads them: the length, then the rest, then the next frame.
TEST_F(ConnectionTest, GarbageFramesAreDroppedWithoutACrash)
{
    connectToPeer();
    ClientVersion version(1405);
    PacketFrame frame;
    frame.enableChecksum();
    frame.enableXteaEncryption();
    const xtea::Key key = {1, 2, 3, 4};
    frame.setXteaKey(key[0], key[1], key[2], key[3]);
    InputMessage message;
    std::vector<std::string> delivered;
    int refused = 0;
    // The function calls itself through the captured reference to ask for the next frame, so it
    // has to outlive every read it starts. A refused frame ends the chain, and the test must call
    // receive again to go on.
    std::function<void()> receive = [&] {
        frame.beginRead(message);
        m_connection->read(2, [&](uint8_t* bytes, uint16_t count) {
            // Zero means that the length was refused, and no body read is started for it.
            const uint32_t rest = frame.receiveLength(message, bytes, count);
            if (rest == 0) {
                ++refused;
                return;
            }
            m_connection->read(static_cast<uint16_t>(rest), [&](uint8_t* body, uint16_t bodyCount) {
                if (!frame.receiveBody(message, body, bodyCount)) {
                    ++refused;
                    return;
                }
                delivered.push_back(message.getString());
                receive();
            });
        });
    };

    OutputMessage payload;
    payload.addString("hello");
    const Bytes good =
        referenceServerFrame(1405, {.checksum = true, .xtea = true}, key, bytesOf(payload.getBuffer()), false);
    Bytes corrupted = good;
    // Offset 8 lies behind the two length bytes, so the frame is still read at its full size and
    // is refused only when the body is checked. XOR with a value other than zero is sure to change
    // the byte.
    corrupted[8] ^= 0x55;
    Bytes stream = good;
    stream.insert(stream.end(), corrupted.begin(), corrupted.end());

    LogLines log;
    receive();
    // Both frames go out together, so the second is found only if the reads for the first took
    // exactly its bytes.
    m_peer.send(stream);
    ASSERT_TRUE(runUntil([&] { return refused == 1; }));
    const std::vector<std::string> lines = log.take();
    EXPECT_THAT(delivered, ElementsAre("hello"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("got a network message with invalid checksum"));
    EXPECT_TRUE(m_connection->isConnected());

    // A frame of random bytes, then a length that cannot fit: both are logged, nothing throws.
    Bytes garbage = {0x03, 0x00};
    // The formula gives the same bytes on every run: 11, 48, 85 and so on, cut to eight bits. The
    // body read must use up all 28, or the leftovers would be taken for the next length.
    for (int i = 0; i < 28; ++i)
        garbage.push_back(static_cast<uint8_t>(i * 37 + 11));
    LogLines more;
    receive();
    m_peer.send(garbage);
    ASSERT_TRUE(runUntil([&] { return refused == 2; }));
    receive();
    m_peer.send({0xFF, 0xFF});
    ASSERT_TRUE(runUntil([&] { return refused == 3; }));
    const std::vector<std::string> moreLines = more.take();
    ASSERT_EQ(moreLines.size(), 2u);
    EXPECT_THAT(moreLines[0], HasSubstr("invalid checksum"));
    // The two bytes FF FF give 255 + 255 * 256 = 65535.
    EXPECT_EQ(moreLines[1], "ERROR: invalid packet size = 65535");
    EXPECT_THAT(delivered, ElementsAre("hello"));
    EXPECT_TRUE(m_connection->isConnected());
    EXPECT_TRUE(m_errors.empty());
}

// A second read while one is pending would read into a buffer that it may move; it is refused.
TEST_F(ConnectionTest, OneReadAtATime)
{
    connectToPeer();
    std::vector<std::string> reads;
    const auto keep = [&](uint8_t* bytes, uint16_t count) {
        reads.emplace_back(reinterpret_cast<char*>(bytes), count);
    };
    m_connection->read(2, keep);
    LogLines log;
    // Both reads share one callback, so if this one were accepted its bytes would appear in the
    // same list.
    m_connection->read(4096, keep);
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: " + std::string(Connection::ReadAlreadyPending));
    m_peer.send(bytesOf("abcdef"));
    ASSERT_TRUE(runUntil([&] { return !reads.empty(); }));
    drain();
    // Four of the six bytes sent stay unread, which shows that the refused read was not kept for
    // later. The refusal is only logged; the error callback stays silent and the first read
    // completes as usual.
    EXPECT_THAT(reads, ElementsAre("ab"));
    EXPECT_TRUE(m_errors.empty());
}
