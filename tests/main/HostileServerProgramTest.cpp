// Whole-program tests of the real executable against a game server that misbehaves: it logs in to
// the fake server of tools/gameserver, which then streams messages without a pause.
#include "tests/main/HostileSession.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

using namespace program_test;
using gameserver::Bytes;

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
