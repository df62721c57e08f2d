// Whole-program tests of the real executable against a game server that misbehaves: it logs in to
// the fake server of tools/gameserver, which then streams messages without a pause.
#include "game/assets/GameConst.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/FrameReference.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace program_test;
using gameserver::Bytes;

namespace {

constexpr uint16_t Version = 1098;

// Logs in with the test's key and says the first world time, every 25th tick of a 10 ms cycle and
// the exit. @...@ stand for the test's values.
constexpr const char* SessionScript = R"lua(
g_crypt.rsaSetPublicKey('@MODULUS@', '@EXPONENT@')
g_game.setProtocolVersion(@VERSION@)
g_game.setClientVersion(@VERSION@)
g_game.enableFeature(@RSA_XTEA_LOGIN@)
g_game.enableFeature(@PACKET_CHECKSUM@)
local times = 0
function g_game.onChangeWorldTime(hour, minute)
  times = times + 1
  if times == 1 then say('world time ' .. hour .. ':' .. minute) end
end
local ticks = 0
ticker = function()
  ticks = ticks + 1
  if ticks % 25 == 0 then say('tick ' .. ticks) end
end
g_dispatcher.cycleEvent(ticker, 10)
g_app.onExit = function() say('exit after ' .. times .. ' world times') end
g_game.loginWorld('1', 'secret', 'World', '127.0.0.1', @PORT@, 'Hero', '', '', '')
)lua";

std::string replaced(std::string text, const std::string& token, const std::string& value)
{
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Writes frames from a thread of its own, thousands to a write, until it has written them the
// number of times asked for (then the tail once) or is destroyed or the connection breaks. The
// test thread no longer serves the server meanwhile, so the socket has one user.
class Flood
{
public:
    explicit Flood(gameserver::FakeGameServer& server) : m_server(server) {}
    ~Flood()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // `writes` of 4096 frames each, none meaning without end.
    void start(const Bytes& frame, std::optional<int> writes = std::nullopt, Bytes tail = {})
    {
        Bytes chunk;
        for (int i = 0; i < 4096; ++i)
            chunk.insert(chunk.end(), frame.begin(), frame.end());
        m_thread = std::thread([this, chunk, writes, tail = std::move(tail)] {
            try {
                for (int written = 0; !m_stop && (!writes || written < *writes); ++written)
                    m_server.sendRaw(chunk);
                if (!m_stop && !tail.empty())
                    m_server.sendRaw(tail);
            } catch (const std::system_error&) {
                // The client has gone.
            }
        });
    }

private:
    gameserver::FakeGameServer& m_server;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// The program logged in to the fake server, which frames like the client (checksum and XTEA).
class HostileSession
{
public:
    HostileSession() : m_server(m_context, setup(), &m_key), m_flood(m_server)
    {
        writeGameSetup(m_dir);
        std::string script = std::string(SayFunction) + SessionScript;
        const std::pair<std::string, std::string> values[] = {
            {"@MODULUS@", m_key.modulusDecimal()},
            {"@EXPONENT@", m_key.exponentDecimal()},
            {"@VERSION@", std::to_string(Version)},
            {"@RSA_XTEA_LOGIN@", std::to_string(int(Qmr::GameFeature::RsaXteaLogin))},
            {"@PACKET_CHECKSUM@", std::to_string(int(Qmr::GameFeature::PacketChecksum))},
            {"@PORT@", std::to_string(m_server.port())},
        };
        for (const auto& [token, value] : values)
            script = replaced(script, token, value);
        m_dir.write("init.lua", script);
        m_child.emplace(programPath(), std::vector<std::string>{}, m_dir.path());
    }
    ~HostileSession()
    {
        // The program goes first: the flood then ends on the broken connection.
        m_child.reset();
    }

    // Serves the connection until the login message has arrived.
    bool loggedIn()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (m_server.messages().empty() && std::chrono::steady_clock::now() < deadline) {
            m_context.restart();
            m_context.poll();
            m_child->readFor(std::chrono::milliseconds(2));
        }
        return !m_server.messages().empty() && m_server.isXteaOn();
    }

    Bytes frame(const Bytes& payload) const
    {
        return gameserver::referenceServerFrame(Version, m_server.switches(), m_server.xteaKey(), payload, false);
    }

    Flood& flood() { return m_flood; }
    testing_support::SpawnedProcess& child() { return *m_child; }

private:
    static gameserver::ServerSetup setup()
    {
        gameserver::ServerSetup setup;
        setup.clientVersion = Version;
        setup.checksum = true;
        setup.rsaXtea = true;
        return setup;
    }

    testing_support::TempDir m_dir;
    gameserver::LoginKey m_key;
    asio::io_context m_context;
    gameserver::FakeGameServer m_server;
    Flood m_flood;
    std::optional<testing_support::SpawnedProcess> m_child;
};

const Bytes WorldTime{0xEF, 12, 30};

} // namespace

// Cheap valid messages at full speed kept the network poll from ever returning: no timer ran and
// a SIGTERM waited for the stream to end. Under the stream the timers keep running and the
// signal ends the program cleanly.
TEST(HostileServerProgram, AServerThatNeverPausesLeavesTimersRunningAndTheSignalAnswered)
{
    HostileSession session;
    testing_support::SpawnedProcess& child = session.child();
    ASSERT_TRUE(session.loggedIn()) << child.output();

    session.flood().start(session.frame(WorldTime));
    ASSERT_TRUE(child.waitForOutput("world time 12:30\n")) << child.output();
    // Timers run while the stream goes on: ticks are said after the first world time.
    const size_t streaming = child.output().find("world time 12:30\n");
    const auto tickDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (child.output().find("tick ", streaming) == std::string::npos &&
           std::chrono::steady_clock::now() < tickDeadline)
        child.readFor(std::chrono::milliseconds(100));
    ASSERT_NE(child.output().find("tick ", streaming), std::string::npos) << child.output();

    ASSERT_TRUE(child.signal(SIGTERM));
    // Far above what the answer takes; the stream alone held it for 50 s.
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(15)), 0) << child.output();
    EXPECT_TRUE(appearInOrder(child.output(), {"world time 12:30\n", "exit after "})) << child.output();
}

// A flood of one failure wrote every traced line: 7 MB of bad moves made 661 MB of log. The
// program writes a few of them a second and counts the rest into summaries; none goes uncounted.
TEST(HostileServerProgram, AFloodOfBadMovesIsSummarisedInTheLog)
{
    HostileSession session;
    testing_support::SpawnedProcess& child = session.child();
    ASSERT_TRUE(session.loggedIn()) << child.output();

    // A move from a tile the client does not know, 5 x 4096 times, then a world time.
    const Bytes badMove{0x6D, 100, 0, 100, 0, 7, 1, 101, 0, 100, 0, 7};
    constexpr int Writes = 5;
    constexpr uint64_t Moves = Writes * 4096;
    session.flood().start(session.frame(badMove), Writes, session.frame(WorldTime));
    const auto tail = [&] {
        return child.output().substr(child.output().size() - std::min<size_t>(child.output().size(), 3000));
    };
    ASSERT_TRUE(child.waitForOutput("world time 12:30\n", std::chrono::seconds(120))) << tail();
    ASSERT_TRUE(child.signal(SIGTERM));
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(15)), 0) << tail();

    const std::string& output = child.output();
    const std::string line = "ERROR: ProtocolGame::parseCreatureMove: no creature found to move";
    const uint64_t traced = count(output, line + "\nC++ stack traceback:");
    uint64_t summarised = 0;
    const std::string summary = line + " ... repeated ";
    for (size_t at = output.find(summary); at != std::string::npos; at = output.find(summary, at + 1))
        summarised += std::stoull(output.substr(at + summary.size(), 20));
    EXPECT_EQ(traced + summarised, Moves) << traced << " traced";
    EXPECT_LE(traced, Moves / 10);
}
