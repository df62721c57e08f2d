#include "engine/net/NetworkContext.h"

#include "engine/net/InputMessage.h"
#include "engine/net/Protocol.h"
#include "tools/gameserver/FrameReference.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/script/LuaFixture.h"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

using namespace nettest;

namespace {

// A protocol that reads on after every frame, as the game's own does, and counts the frames.
class StreamReader : public Protocol
{
public:
    size_t frames = 0;
    int connects = 0;
    std::vector<std::error_code> errors;

protected:
    void onConnect() override
    {
        ++connects;
        recv();
    }
    void onRecv(const InputMessagePtr&) override
    {
        ++frames;
        recv();
    }
    void onError(const std::error_code& error) override { errors.push_back(error); }
};

// A peer on its own thread that writes frames without a pause, many to a write, until it has
// written `total` of them or the connection breaks.
class FloodingPeer
{
public:
    FloodingPeer(const gameserver::Bytes& frame, size_t total)
        : m_acceptor(m_context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)), m_socket(m_context)
    {
        m_thread = std::thread([this, frame, total] {
            std::error_code error;
            m_acceptor.accept(m_socket, error);
            constexpr size_t FramesPerWrite = 4096;
            gameserver::Bytes chunk;
            for (size_t i = 0; i < FramesPerWrite; ++i)
                chunk.insert(chunk.end(), frame.begin(), frame.end());
            for (size_t sent = 0; !error && sent < total; sent += FramesPerWrite)
                asio::write(m_socket, asio::buffer(chunk.data(), std::min(FramesPerWrite, total - sent) * frame.size()),
                            error);
        });
    }
    ~FloodingPeer()
    {
        // Wakes the thread wherever it waits: in the accept or in a write the client never reads.
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        std::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_thread.join();
    }

    uint16_t port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::io_context m_context;
    asio::ip::tcp::acceptor m_acceptor;
    asio::ip::tcp::socket m_socket;
    std::thread m_thread;
};

// The clock of the polls that count handlers only: it never moves.
int64_t frozenClock()
{
    return 0;
}

// The clock of the polls that count time: handlers move it on.
int64_t drivenMicros = 0;
int64_t drivenClock()
{
    return drivenMicros;
}

} // namespace

// Work beyond the budget waits for the next poll, in the order it was queued.
TEST(NetworkContext, OnePollRunsAtMostTheBudgetAndTheRestWaitsInOrder)
{
    constexpr size_t Queued = 2 * netcontext::PollBudget + 5;
    std::vector<size_t> ran;
    for (size_t i = 0; i < Queued; ++i)
        asio::post(g_ioService, [&ran, i] { ran.push_back(i); });

    EXPECT_EQ(netcontext::pollWithClock(frozenClock), netcontext::PollBudget);
    EXPECT_EQ(ran.size(), netcontext::PollBudget);
    EXPECT_EQ(netcontext::pollWithClock(frozenClock), netcontext::PollBudget);
    EXPECT_EQ(netcontext::pollWithClock(frozenClock), 5u);
    EXPECT_EQ(netcontext::pollWithClock(frozenClock), 0u);
    ASSERT_EQ(ran.size(), Queued);
    for (size_t i = 0; i < Queued; ++i)
        EXPECT_EQ(ran[i], i);
}

// Handlers that each take long (a frame of thousands of messages) end the poll once its slice is
// spent, well within the budget; the handler that spends it still runs, and the next poll starts
// a slice of its own. A handler that takes the whole slice alone still runs one to a poll.
TEST(NetworkContext, OnePollStartsNoHandlerAfterItsTimeSlice)
{
    struct Case
    {
        int64_t handlerMicros;
        size_t perPoll;
    };
    for (const Case& c : {Case{1000, 4}, Case{1500, 3}, Case{netcontext::PollSliceMicros, 1}, Case{60000000, 1}}) {
        SCOPED_TRACE(c.handlerMicros);
        drivenMicros = 0;
        size_t ran = 0;
        for (size_t i = 0; i < 2 * c.perPoll + 1; ++i)
            asio::post(g_ioService, [&ran, &c] {
                ++ran;
                drivenMicros += c.handlerMicros;
            });
        EXPECT_EQ(netcontext::pollWithClock(drivenClock), c.perPoll);
        EXPECT_EQ(ran, c.perPoll);
        EXPECT_EQ(netcontext::pollWithClock(drivenClock), c.perPoll);
        EXPECT_EQ(netcontext::pollWithClock(drivenClock), 1u);
        EXPECT_EQ(netcontext::pollWithClock(drivenClock), 0u);
    }
}

// A server that never pauses still leaves the loop its turns: every poll returns after a bounded
// share of the stream rather than once the socket runs dry, and the stream still arrives whole.
class NetworkContextStream : public LuaFixture
{
};

TEST_F(NetworkContextStream, AStreamThatNeverPausesLeavesEveryPollBounded)
{
    ClientVersion version(1098);
    constexpr size_t Frames = 60000;
    const gameserver::Bytes frame =
        gameserver::referenceServerFrame(1098, {}, {}, gameserver::Bytes{0xEF, 12, 30}, false);
    FloodingPeer peer(frame, Frames);
    auto reader = std::make_shared<StreamReader>();
    reader->connect("127.0.0.1", peer.port());

    // Each frame takes at least two handlers: its length, then its body.
    constexpr size_t MostFramesPerPoll = (netcontext::PollBudget + 1) / 2;
    size_t busiest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reader->frames < Frames && reader->errors.empty() && std::chrono::steady_clock::now() < deadline) {
        const size_t before = reader->frames;
        netcontext::poll();
        busiest = std::max(busiest, reader->frames - before);
    }
    EXPECT_EQ(reader->frames, Frames);
    EXPECT_TRUE(reader->errors.empty());
    EXPECT_LE(busiest, MostFramesPerPoll);
    reader->disconnect();
    reader.reset();
    drain();
}
