// The dispatch of server packets on a logged-in session, fed raw bytes: the game start rule, the
// script hook, unhandled opcodes, reading failures with their log line and "packet.log" record, and
// the opcode table's variants by feature.
#include "tests/game/session/ProtocolGameFixture.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <filesystem>

using gameserver::Bytes;
using gameserver::MsgBuilder;

namespace {

using Lines = std::vector<std::string>;

} // namespace

class ProtocolGameDispatch : public ProtocolGameFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameFixture::SetUp();
        connect(1098, m_features);
        m_spy->watchGlobal("g_game", {"onLoginWait", "onLogin", "onEnterGame", "onGMActions", "onServerError"});
    }

    // One packet through the dispatch; answers the warning and error lines it logged.
    Lines dispatch(const Bytes& bytes)
    {
        nettest::LogLines log;
        protocol()->parseMessage(packet(bytes));
        return log.take();
    }

    std::vector<Feature> m_features;
};

TEST_F(ProtocolGameDispatch, AnEmptyPacketDispatchesNothing)
{
    EXPECT_EQ(dispatch({}), Lines{});
    g_dispatcher.poll();
    EXPECT_EQ(events(), Lines{});
    EXPECT_FALSE(g_game.isOnline());
}

// The first opcode above 0x32 starts the game, once per protocol, before its handler; 0x32 does not.
TEST_F(ProtocolGameDispatch, TheFirstWorldOpcodeStartsTheGameOnce)
{
    dispatch(MsgBuilder().u8(0x32).u8(7).string("").build());
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(protocol()->isGameInitialized());

    dispatch(MsgBuilder().u8(0x33).build());
    EXPECT_TRUE(g_game.isOnline());
    dispatch(MsgBuilder().u8(0x0F).u8(0x34).build());
    g_dispatcher.poll();
    EXPECT_EQ(events(), (Lines{"onEnterGame()", "onGameStart()"}));
}

class ProtocolGamePendingDispatch : public ProtocolGameDispatch
{
protected:
    void SetUp() override
    {
        m_features = {Feature::PendingGameEntry};
        ProtocolGameDispatch::SetUp();
    }
};

// With PendingGameEntry only the enter-game message starts the game; the login opcode is the
// pending-game notice, answered with the enter-game request.
TEST_F(ProtocolGamePendingDispatch, OnlyTheEnterGameMessageStartsThePendingGame)
{
    dispatch({0x33});
    dispatch({0x0A});
    EXPECT_FALSE(g_game.isOnline());
    ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 2; }));
    EXPECT_EQ(m_server->messages()[1], Bytes{0x0F});
    dispatch({0x0F});
    EXPECT_TRUE(g_game.isOnline());
    g_dispatcher.poll();
    EXPECT_EQ(events(), (Lines{"onPendingGame()", "onEnterGame()", "onGameStart()"}));
}

// A hook that answers true has read the message: the dispatch goes on where the script left it and
// the previous opcode stays. One that answers false leaves the message to its handler from its
// first field.
TEST_F(ProtocolGameDispatch, TheScriptHookTakesOrLeavesEachMessage)
{
    m_spy->setObjectFunction(protocol(), "onOpcode",
                             "local opcode, msg = ... "
                             "if opcode == 0xAA then msg:getU16() return true end "
                             "if opcode == 0x16 then msg:getU16() return false end");
    EXPECT_EQ(dispatch(MsgBuilder().u8(0xAA).u16(0x0102).withSentinel()), Lines{MsgBuilder::sentinelLine(-1)});
    EXPECT_EQ(dispatch(MsgBuilder().u8(0x16).string("queue").u8(3).withSentinel()),
              Lines{MsgBuilder::sentinelLine(0x16)});
    EXPECT_EQ(events(), Lines{"onLoginWait(queue, 3)"});
}

// The ping is answered, 0x74 has no handler and ends the packet: 0xA0 behind it is never read.
TEST_F(ProtocolGameDispatch, AnUnhandledOpcodeEndsThePacket)
{
    m_spy->watchGlobal("g_game", {"onPing"});
    EXPECT_EQ(dispatch({0x1E, 0x74, 0xA0}),
              Lines{"WARNING: Unhandled opcode 0x74 (116) with 1 unread bytes; previous opcode: 0x1E (30); next "
                    "bytes: A0 "});
    // The answer to the server's ping, then the fight modes of the game start that 0x74 made.
    ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 3; }));
    EXPECT_EQ(m_server->messages()[1], Bytes{0x1E});
    EXPECT_EQ(m_server->messages()[2], (Bytes{0xA0, 2, 0, 1}));
    EXPECT_EQ(events(), Lines{"onPing()"});
}

// The opcode table's variants follow the features: 0x1D and 0x1E swap with LatencyPing.
TEST_F(ProtocolGameDispatch, PingOpcodesFollowTheLatencyFeature)
{
    m_spy->watchGlobal("g_game", {"onPing"});
    g_game.enableFeature(Feature::LatencyPing);
    dispatch({0x1D});
    EXPECT_EQ(events(), Lines{"onPing()"});
    g_game.disableFeature(Feature::LatencyPing);
    dispatch({0x1E});
    EXPECT_EQ(events(), Lines{"onPing()"});
    EXPECT_EQ(ProtocolGame::findHandler(0x74), nullptr);
    EXPECT_EQ(ProtocolGame::findHandler(MsgBuilder::SentinelOpcode), nullptr);
    EXPECT_EQ(ProtocolGame::opcodeTable().size(), 256u);
}

// A message cut short: the message before it keeps its effect, the failure is logged and recorded
// with the current and previous opcodes, and the next packet is read as usual.
TEST_F(ProtocolGameDispatch, ACutMessageIsLoggedAndRecordedAndTheNextPacketIsRead)
{
    const Bytes bytes = MsgBuilder().u8(0x16).string("ab").u8(1).u8(0xED).u8(4).u16(5).u8('x').build();
    const InputMessagePtr msg = packet(bytes);
    nettest::LogLines log;
    protocol()->parseMessage(msg);
    const Lines lines = log.take();
    EXPECT_EQ(events(), Lines{"onLoginWait(ab, 1)"});

    const int unread = msg->getUnreadSize();
    const std::string rest = fmt::format("{:02X} ", bytes.back());
    ASSERT_EQ(unread, 1);
    EXPECT_EQ(lines, Lines{fmt::format("ERROR: ProtocolGame parse message exception (11 bytes, 1 unread at pos {}, last "
                                       "opcode: 0xED (237), prev opcode: 0x16 (22), protocol: 1098): InputMessage eof "
                                       "reached",
                                       msg->getReadPos())});
    EXPECT_EQ(readWriteFile("packet.log"),
              fmt::format("[EXCEPTION] 1 unread bytes at pos: {}, protocol: 1098, current: 0xED (237), prev: 0x16 "
                          "(22), error: InputMessage eof reached\nBytes: {}\n",
                          msg->getReadPos(), rest));
    struct stat info{};
    ASSERT_EQ(::stat((m_dir / "packet.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    dispatch(MsgBuilder().u8(0x16).string("c").u8(2).build());
    EXPECT_EQ(events(), Lines{"onLoginWait(c, 2)"});
}

// A flood of failures never grows "packet.log" past its cap: at the cap it moves to "packet.log.1"
// (replacing the older one), and a dump stops after 256 bytes.
TEST_F(ProtocolGameDispatch, ThePacketLogStaysUnderItsCap)
{
    const std::string old(ProtocolGame::PacketLogCap - 20, 'o');
    m_dir.write("packet.log", old);
    m_dir.write("packet.log.1", "older");
    // An error message whose text runs into 300 unread bytes.
    Bytes cut = MsgBuilder().u8(0xED).u8(1).u16(400).build();
    cut.resize(cut.size() + 300, 0xAB);
    dispatch(cut);
    EXPECT_EQ(readWriteFile("packet.log.1"), old);
    const std::string record = readWriteFile("packet.log");
    EXPECT_TRUE(record.starts_with("[EXCEPTION] 300 unread bytes")) << record.substr(0, 80);
    std::string dump;
    for (int i = 0; i < ProtocolGame::DumpByteLimit; ++i)
        dump += "AB ";
    EXPECT_NE(record.find("\nBytes: " + dump + "... (44 more)\n"), std::string::npos);

    for (int i = 0; i < 2000; ++i)
        dispatch(cut);
    EXPECT_LE(std::filesystem::file_size(m_dir / "packet.log"), ProtocolGame::PacketLogCap);
    EXPECT_LE(std::filesystem::file_size(m_dir / "packet.log.1"), ProtocolGame::PacketLogCap);
}

// A protocol the scripts made has no session player: the login answer still reads and raises.
TEST_F(ProtocolGameDispatch, AProtocolWithoutPlayerReadsTheLoginAnswer)
{
    auto own = std::make_shared<ProtocolGame>();
    nettest::LogLines log;
    // Player id, server beat, can-report-bugs, and the two bytes of versions above 1053 and 1057.
    own->parseMessage(packet(MsgBuilder().u8(0x0A).u32(7).u16(40).u8(1).u8(0).u8(0).withSentinel()));
    EXPECT_EQ(log.take(), Lines{MsgBuilder::sentinelLine(0x0A)});
    EXPECT_EQ(events(), Lines{"onLogin()"});
    EXPECT_EQ(g_game.getServerBeat(), 40);
    EXPECT_TRUE(g_game.canReportBugs());
}

// GM actions: 32 flags below 840, 23 up to 849, 20 from 850.
TEST_F(ProtocolGameDispatch, GmActionsCountByVersion)
{
    for (const auto& [version, count] : std::vector<std::pair<uint16_t, int>>{{839, 32}, {849, 23}, {850, 20}}) {
        SCOPED_TRACE(version);
        // The sentinel starts the game; the version changes only offline.
        g_game.forceLogout();
        g_game.setClientVersion(version);
        auto own = std::make_shared<ProtocolGame>();
        MsgBuilder builder;
        builder.u8(0x0B);
        for (int i = 0; i < count; ++i)
            builder.u8(static_cast<uint8_t>(i));
        nettest::LogLines log;
        own->parseMessage(packet(builder.withSentinel()));
        EXPECT_EQ(log.take(), Lines{MsgBuilder::sentinelLine(0x0B)});
        EXPECT_EQ(g_game.getGMActions().size(), static_cast<size_t>(count));
        const Lines seen = events();
        ASSERT_FALSE(seen.empty());
        EXPECT_TRUE(seen.back().starts_with("onGMActions({0, 1, 2")) << seen.back();
    }
}
