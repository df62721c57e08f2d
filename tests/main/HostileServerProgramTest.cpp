// Whole-program tests of the real executable against a game server that misbehaves: it logs in to
// the fake server of tools/gameserver, which then streams messages without a pause.
#include "tests/main/HostileSession.h"

#include "game/session/ProtocolGame.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Floods of error lines that differ from line to line: map descriptions whose tiles hold more things
// than "max-things" (a traced line with its position for every extra entry, 17-19 MB a
// description, and the logic thread stalled writing them), and frames whose reads fail, each line
// with other bytes. The output and the log stay small, the first line is written as it stands, a
// message after the flood is handled within seconds, and SIGTERM sent while the flood goes on is
// answered within 2 s.
TEST(HostileServerProgram, FloodsOfChangingErrorLinesStayBoundedAndTheProgramAnswers)
{
    using Clock = std::chrono::steady_clock;
    struct Case
    {
        const char* name;
        // Writes before the message that follows the flood.
        uint64_t writes;
        std::function<Bytes(const HostileSession&, uint64_t)> write;
        std::string firstLine;
    };
    const Case cases[] = {
        {"crowded map descriptions", 10,
         [](const HostileSession& session, uint64_t) { return session.frame(crowdedMapDescription()); },
         "ERROR: ProtocolGame::setTileDescription: too many things, pos=92,94,7, stackpos=11\nC++ stack traceback:"},
        {"failing reads", 40,
         [](const HostileSession& session, uint64_t write) { return badReads(session, write * BadReadsPerWrite); },
         "ERROR: ProtocolGame parse message exception (112 bytes, 100 unread at pos 12, last opcode: 0xED (237), "
         "prev opcode: 0x-1 (-1), protocol: 1098): InputMessage eof reached\nNext unread bytes: "
         "00 01 00 00 00 00 00 00 00 01 02 03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileSession session(true, "g_logger.setLogFile('client.log')");
        testing_support::SpawnedProcess& child = session.child();
        ASSERT_TRUE(session.loggedIn()) << child.output();
        ASSERT_TRUE(session.enterScene()) << child.output();
        const size_t before = child.output().size();

        // The flood, the world time, and the flood again until the program has gone.
        std::atomic<Clock::rep> tailHandedOver{0};
        session.flood().stream([&, write = uint64_t(0)]() mutable -> Bytes {
            if (write++ != c.writes)
                return c.write(session, write);
            tailHandedOver = Clock::now().time_since_epoch().count();
            return session.frame(WorldTime);
        });
        const auto tail = [&] {
            return child.output().substr(child.output().size() - std::min<size_t>(child.output().size(), 3000));
        };
        ASSERT_TRUE(child.waitForOutput("world time 12:30\n", std::chrono::seconds(60))) << tail();
        const Clock::duration handledAfter = Clock::now().time_since_epoch() - Clock::duration(tailHandedOver.load());
        EXPECT_LT(handledAfter, std::chrono::seconds(5));

        ASSERT_TRUE(child.signal(SIGTERM));
        const Clock::time_point signalled = Clock::now();
        EXPECT_EQ(child.waitForExit(std::chrono::seconds(30)), 0) << tail();
        EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(2));

        const std::string output = child.output().substr(before);
        EXPECT_NE(output.find(c.firstLine), std::string::npos) << output.substr(0, 3000);
        EXPECT_LT(output.size(), 256u * 1024);
        const std::string log = session.dir().read("client.log");
        EXPECT_NE(log.find(c.firstLine), std::string::npos);
        EXPECT_LT(log.size(), 512u * 1024);
    }
}

// Outfit windows in the range form, first look type 0 and last 65535: each made 65,536 outfits,
// a script table each, and 1,000 of them in one 11 KB frame kept the session 22 s behind. The range
// ends at the creature catalogue's last look type (the scene's 2), with a warning: the handler of
// a module, registered as game modules do, gets look types 0 to 2 in each window, and all of them
// are handled within a second or two.
TEST(HostileServerProgram, OutfitRangeWindowsCostWhatTheCatalogueCanShow)
{
    using Clock = std::chrono::steady_clock;
    const std::string module = "Module\n"
                               "  name: outfits\n"
                               "  autoload: true\n"
                               "  sandboxed: true\n"
                               "  scripts: [outfits]\n";
    const std::string handler = "local windows, outfits = 0, 0\n"
                                "function g_game.onOpenOutfitWindow(creature, list)\n"
                                "  windows = windows + 1\n"
                                "  outfits = outfits + #list\n"
                                "  if windows == 1000 then\n"
                                "    io.stdout:write('windows ', windows, ' outfits ', outfits, ' from ', list[1][1],\n"
                                "      ' to ', list[#list][1], '\\n')\n"
                                "    io.stdout:flush()\n"
                                "  end\n"
                                "end\n";
    HostileSession session(true,
                           fmt::format("g_game.enableFeature({})\n"
                                       "g_modules.discoverModules()\n"
                                       "g_modules.autoLoadModules(9999)\n",
                                       int(Qmr::GameFeature::OutfitLookTypeU16)),
                           {{"outfits/outfits.qmmod", module}, {"outfits/outfits.lua", handler}});
    testing_support::SpawnedProcess& child = session.child();
    ASSERT_TRUE(session.loggedIn()) << child.output();
    ASSERT_TRUE(session.enterScene()) << child.output();

    // 0xC8 with the current outfit (the player's look type and four colours), then first 0 and
    // last 65535.
    Bytes windows;
    for (int i = 0; i < 1000; ++i) {
        const Bytes window{0xC8, gameserver::WorldScene::PlayerLookType, 0, 1, 2, 3, 4, 0, 0, 0xFF, 0xFF};
        windows.insert(windows.end(), window.begin(), window.end());
    }
    std::atomic<Clock::rep> handedOver{0};
    session.flood().stream([&, write = 0]() mutable -> Bytes {
        if (write++ == 0) {
            handedOver = Clock::now().time_since_epoch().count();
            return session.frame(windows);
        }
        return write == 2 ? session.frame(WorldTime) : Bytes();
    });
    const std::string report = "windows 1000 outfits 3000 from 0 to 2\n";
    ASSERT_TRUE(child.waitForOutput("world time 12:30\n", std::chrono::seconds(60))) << child.output();
    const Clock::duration handledAfter = Clock::now().time_since_epoch() - Clock::duration(handedOver.load());
    const std::string& output = child.output();
    EXPECT_TRUE(appearInOrder(output, {report, "world time 12:30\n"})) << output.substr(0, 3000);
    EXPECT_LT(handledAfter, std::chrono::seconds(2));
    EXPECT_NE(output.find("WARNING: " + fmt::format(fmt::runtime(ProtocolGame::OutfitRangeCut), 0, 65535, 2) + "\n"),
              std::string::npos)
        << output.substr(0, 3000);
    std::printf("1,000 range windows handled %.3f s after they were handed over\n",
                std::chrono::duration<double>(handledAfter).count());

    ASSERT_TRUE(child.signal(SIGTERM));
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(15)), 0)
        << output.substr(output.size() - std::min<size_t>(output.size(), 3000));
}
