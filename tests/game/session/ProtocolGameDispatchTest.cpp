// The dispatch of server packets on a logged-in session, fed raw bytes: the game start rule, the
// script hook, unhandled opcodes, reading failures with their log line and "packet.log" record, and
// the opcode table: all 256 opcodes against the protocol's table, each variant on both sides of its
// condition.
#include "engine/core/Clock.h"
#include "engine/core/LogFloodFilter.h"
#include "engine/core/Logger.h"
#include "game/session/PacketLog.h"
#include "tests/game/session/ProtocolGameFixture.h"
#include "tests/support/LogCapture.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    const std::string old(PacketLog::Cap - 20, 'o');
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
    EXPECT_LE(std::filesystem::file_size(m_dir / "packet.log"), PacketLog::Cap);
    EXPECT_LE(std::filesystem::file_size(m_dir / "packet.log.1"), PacketLog::Cap);
}

// Each failure's line carries the bytes that follow, so no two are alike as texts: the level's
// budget bounds them whatever they say. With floods bounded, the budget's burst of lines is written
// as the dispatch words them (no handler had finished: the previous opcode reads -1), then one
// summary counts the rest; "packet.log" still records every failure.
TEST_F(ProtocolGameDispatch, AFloodOfFailuresWritesABurstOfLinesAndOneSummary)
{
    struct Case
    {
        const char* name;
        uint8_t opcode;
        // The first line, for the packet of number 0.
        std::string first;
        std::string summary;
    };
    const std::string heldBack = fmt::format("... {} more lines held back", 1000 - LogFloodFilter::Burst);
    const Case cases[] = {
        {"failing read", 0xED,
         "ERROR: ProtocolGame parse message exception (104 bytes, 100 unread at pos 12, last opcode: 0xED (237), "
         "prev opcode: 0x-1 (-1), protocol: 1098): InputMessage eof reached",
         "ERROR: " + heldBack},
        {"unhandled opcode", 0x74,
         "WARNING: Unhandled opcode 0x74 (116) with 103 unread bytes; previous opcode: 0x-1 (-1); next bytes: 01 "
         "90 01 00 00 00 00 00 00 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 ",
         "WARNING: " + heldBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        {
            const testing_support::BoundedLogs bounds(90'000'000);
            ::testing::internal::CaptureStdout();
            for (uint64_t i = 0; i < 1000; ++i) {
                // An error text that claims 400 bytes and carries 100, this packet's number first.
                MsgBuilder b;
                b.u8(c.opcode).u8(1).u16(400).u64(i);
                for (int byte = 0; byte < 92; ++byte)
                    b.u8(uint8_t(i + byte));
                protocol()->parseMessage(packet(b.build()));
            }
            g_clock.setMicros(91'000'000);
            g_logger.flushRepeats();
            output = ::testing::internal::GetCapturedStdout();
        }
        // The read failure's line goes on with its dump on lines of its own.
        const std::string level = c.first.substr(0, c.first.find(' ') + 1);
        std::vector<std::string> lines;
        std::istringstream written(output);
        for (std::string line; std::getline(written, line);)
            if (line.starts_with(level))
                lines.push_back(line);
        ASSERT_EQ(lines.size(), size_t(LogFloodFilter::Burst + 1)) << output.size() << " bytes written";
        EXPECT_EQ(lines[0], c.first);
        const std::string kind = c.first.substr(0, c.first.find('('));
        for (size_t i = 1; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with(kind)) << lines[i];
        EXPECT_EQ(lines.back(), c.summary);
    }
    const std::string record = readWriteFile("packet.log");
    EXPECT_EQ(std::count(record.begin(), record.end(), '['), 1000);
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

namespace {

// The protocol's opcode table, typed from the protocol's own description: per opcode the member
// that handles it, or two members and the condition that chooses between them. The inline messages
// are named by the members that read them; the pending-game and ping opcodes by the members that
// call Game::processPendingGame, Game::processPing and Game::processPingBack.
struct OpcodeCondition
{
    enum class Kind
    {
        Always,
        WithFeature,
        BelowVersion
    };
    Kind kind = Kind::Always;
    Qmr::GameFeature feature{};
    uint16_t version = 0;
};

OpcodeCondition with(Qmr::GameFeature feature)
{
    return {.kind = OpcodeCondition::Kind::WithFeature, .feature = feature};
}

OpcodeCondition below(uint16_t version)
{
    return {.kind = OpcodeCondition::Kind::BelowVersion, .version = version};
}

OpcodeCondition upTo(uint16_t version)
{
    return below(static_cast<uint16_t>(version + 1));
}

struct OpcodeRow
{
    uint8_t opcode;
    std::string_view handler;
    // While the condition holds `handler` serves, otherwise `otherwise`.
    OpcodeCondition condition{};
    std::string_view otherwise{};
};

using F = Qmr::GameFeature;

const std::vector<OpcodeRow>& handledOpcodes()
{
    static const std::vector<OpcodeRow> rows = {
        {0x0A, "parsePendingGame", with(F::PendingGameEntry), "parseLogin"},
        {0x0B, "parseGMActions"},
        {0x0F, "parseEnterGame"},
        {0x11, "parseUpdateNeeded"},
        {0x14, "parseLoginError"},
        {0x15, "parseLoginAdvice"},
        {0x16, "parseLoginWait"},
        {0x17, "parseLogin"},
        {0x18, "parseSessionEnd"},
        {0x19, "skipMessage19"},
        {0x1A, "parseBugReportFlag"},
        {0x1D, "parsePing", with(F::LatencyPing), "parsePingBack"},
        {0x1E, "parsePingBack", with(F::LatencyPing), "parsePing"},
        {0x1F, "parseChallenge"},
        {0x28, "parseDeath"},
        {0x29, "parseSupplyStash"},
        {0x2A, "skipMessage2A"},
        {0x2B, "parsePartyAnalyzer"},
        {0x32, "parseExtendedOpcode"},
        {0x33, "parseMapChangeAwareRange"},
        {0x34, "parseAttachedEffect"},
        {0x35, "parseDetachEffect"},
        {0x36, "parseCreatureShader"},
        {0x37, "parseMapShader"},
        {0x38, "parseCreatureTyping"},
        {0x43, "parseFeatures"},
        {0x4B, "parseFloorDescription"},
        {0x5D, "parseImbuementDurations"},
        {0x5E, "parsePassiveCooldown"},
        {0x61, "skipMessage61"},
        {0x62, "parseBosstiarySlots"},
        {0x63, "skipMessage63"},
        {0x64, "parseMapDescription"},
        {0x65, "parseMapMoveNorth"},
        {0x66, "parseMapMoveEast"},
        {0x67, "parseMapMoveSouth"},
        {0x68, "parseMapMoveWest"},
        {0x69, "parseUpdateTile"},
        {0x6A, "parseTileAddThing"},
        {0x6B, "parseTileTransformThing"},
        {0x6C, "parseTileRemoveThing"},
        {0x6D, "parseCreatureMove"},
        {0x6E, "parseOpenContainer"},
        {0x6F, "parseCloseContainer"},
        {0x70, "parseContainerAddItem"},
        {0x71, "parseContainerUpdateItem"},
        {0x72, "parseContainerRemoveItem"},
        {0x73, "parseBosstiaryInfo"},
        {0x75, "parseTakeScreenshot"},
        {0x76, "parseCyclopediaItemDetail"},
        {0x78, "parseAddInventoryItem"},
        {0x79, "parseEmptyInventorySlot"},
        {0x7A, "parseOpenNpcTrade"},
        {0x7B, "parsePlayerGoods"},
        {0x7C, "parseCloseNpcTrade"},
        {0x7D, "parseOwnTrade"},
        {0x7E, "parseCounterTrade"},
        {0x7F, "parseCloseTrade"},
        {0x82, "parseWorldLight"},
        {0x83, "parseMagicEffect"},
        {0x84, "parseAnimatedText", below(1320), "parseRemoveMagicEffect"},
        {0x85, "skipMessage85", with(F::Opcode133Dropped), "parseDistanceMissile"},
        {0x86, "parseCreatureMark", upTo(1280), "skipMessage86"},
        {0x87, "parseTrappers", upTo(1280), "parseOpenForge"},
        {0x89, "parseCloseForgeWindows"},
        {0x8B, "parseCreatureData"},
        {0x8C, "parseCreatureHealth"},
        {0x8D, "parseCreatureLight"},
        {0x8E, "parseCreatureOutfit"},
        {0x8F, "parseCreatureSpeed"},
        {0x90, "parseCreatureSkulls"},
        {0x91, "parseCreatureShields"},
        {0x92, "parseCreatureUnpass"},
        {0x93, "parseCreaturesMark"},
        {0x94, "parsePlayerHelpers"},
        {0x95, "parseCreatureType"},
        {0x96, "parseEditText"},
        {0x97, "parseEditList"},
        {0x98, "skipMessage98"},
        {0x9B, "parseBlessDialog"},
        {0x9C, "parseBlessings"},
        {0x9D, "skipMessage9D"},
        {0x9E, "skipMessage9E"},
        {0x9F, "parsePlayerInfo"},
        {0xA0, "parsePlayerStats"},
        {0xA1, "parsePlayerSkills"},
        {0xA2, "parsePlayerStates"},
        {0xA3, "parseCancelTarget"},
        {0xA4, "parseSpellCooldown"},
        {0xA5, "parseSpellGroupCooldown"},
        {0xA6, "parseMultiUseCooldown"},
        {0xA7, "parsePlayerModes"},
        {0xA8, "skipMessageA8"},
        {0xA9, "parseRestingAreaState"},
        {0xAA, "parseTalk"},
        {0xAB, "parseChannelList"},
        {0xAC, "parseOpenChannel"},
        {0xAD, "parseOpenPrivateChannel"},
        {0xAE, "parseRuleViolationChannel"},
        {0xAF, "parseRuleViolationRemove", below(1200), "parseExperienceTracker"},
        {0xB0, "parseRuleViolationCancel"},
        {0xB1, "parseRuleViolationLock", below(1310), "parseHighscores"},
        {0xB2, "parseOpenOwnPrivateChannel"},
        {0xB3, "parseCloseChannel"},
        {0xB4, "parseTextMessage"},
        {0xB5, "parseCancelWalk"},
        {0xB6, "parseWalkWait"},
        {0xB7, "parseUnjustifiedStats"},
        {0xB8, "parseOpenPvpSituations"},
        {0xB9, "parseBestiaryTracker"},
        {0xBA, "skipMessageBA"},
        {0xBB, "parseTaskHuntingData"},
        {0xBD, "parseBosstiaryCooldownTimer"},
        {0xBE, "parseFloorChangeUp"},
        {0xBF, "parseFloorChangeDown"},
        {0xC0, "parseLootContainers"},
        {0xC3, "skipMessageC3"},
        {0xC6, "skipMessageC6"},
        {0xC7, "parseCyclopediaHouseList"},
        {0xC8, "parseOpenOutfitWindow"},
        {0xCC, "parseUpdateImpactTracker"},
        {0xCD, "skipMessageCD"},
        {0xCE, "parseSupplyTracker"},
        {0xCF, "parseUpdateLootTracker"},
        {0xD0, "parseQuestTracker"},
        {0xD1, "parseKillTracker"},
        {0xD2, "parseVipAdd"},
        {0xD3, "parseVipState"},
        {0xD4, "parseVipLogout"},
        {0xD5, "parseBestiaryRaces"},
        {0xD6, "parseBestiaryOverview"},
        {0xD7, "parseBestiaryMonsterData"},
        {0xD8, "parseBestiaryCharmsData"},
        {0xD9, "skipMessageD9"},
        {0xDA, "parseCyclopediaCharacterInfo"},
        {0xDC, "parseTutorialHint"},
        {0xDD, "parseAutomapFlag"},
        {0xDE, "parseDailyRewardCollectionState"},
        {0xDF, "parseCoinBalance"},
        {0xE0, "parseStoreError"},
        {0xE1, "skipMessageE1"},
        {0xE2, "parseOpenRewardWall"},
        {0xE4, "parseDailyReward"},
        {0xE5, "parseRewardHistory"},
        {0xE6, "parsePreyFreeRerolls"},
        {0xE7, "parsePreyTimeLeft"},
        {0xE8, "parsePreyData"},
        {0xE9, "parsePreyRerollPrice"},
        {0xEA, "parseShowDescription"},
        {0xEB, "parseImbuementWindow"},
        {0xEC, "parseCloseImbuementWindow"},
        {0xED, "parseError"},
        {0xEE, "parseResourceBalance"},
        {0xEF, "parseWorldTime"},
        {0xF0, "parseQuestLog"},
        {0xF1, "parseQuestLine"},
        {0xF2, "parseCoinBalanceUpdating"},
        {0xF3, "parseChannelEvent"},
        {0xF4, "parseItemInfo"},
        {0xF5, "parsePlayerInventory"},
        {0xF6, "parseMarketEnterOld", upTo(1280), "parseMarketEnter"},
        {0xF8, "parseMarketDetail"},
        {0xF9, "parseMarketBrowse"},
        {0xFA, "parseModalDialog"},
        {0xFB, "parseStore"},
        {0xFC, "parseStoreOffers"},
        {0xFD, "parseStoreTransactionHistory"},
        {0xFE, "parseCompleteStorePurchase"},
    };
    return rows;
}

// The opcodes without a handler, as ranges with both ends inclusive.
const std::vector<std::pair<uint8_t, uint8_t>>& unhandledOpcodes()
{
    static const std::vector<std::pair<uint8_t, uint8_t>> ranges = {
        {0x00, 0x09}, {0x0C, 0x0C}, {0x0D, 0x0D}, {0x0E, 0x0E}, {0x10, 0x10}, {0x12, 0x12}, {0x13, 0x13}, {0x1B, 0x1B},
        {0x1C, 0x1C}, {0x20, 0x27}, {0x2C, 0x31}, {0x39, 0x42}, {0x44, 0x4A}, {0x4C, 0x5C}, {0x5F, 0x5F}, {0x60, 0x60},
        {0x74, 0x74}, {0x77, 0x77}, {0x80, 0x80}, {0x81, 0x81}, {0x88, 0x88}, {0x8A, 0x8A}, {0x99, 0x99}, {0x9A, 0x9A},
        {0xBC, 0xBC}, {0xC1, 0xC1}, {0xC2, 0xC2}, {0xC4, 0xC4}, {0xC5, 0xC5}, {0xC9, 0xC9}, {0xCA, 0xCA}, {0xCB, 0xCB},
        {0xDB, 0xDB}, {0xE3, 0xE3}, {0xF7, 0xF7}, {0xFF, 0xFF},
    };
    return ranges;
}

// One probe of the table: a client version and the features switched on.
struct OpcodeProbe
{
    uint16_t version;
    std::vector<Qmr::GameFeature> features;
    bool allFeatures = false;
};

std::string describe(const OpcodeProbe& probe)
{
    if (probe.allFeatures)
        return fmt::format("version {}, every feature", probe.version);
    std::string text = fmt::format("version {}, features {{", probe.version);
    for (const Qmr::GameFeature feature : probe.features)
        text += fmt::format(" {}", static_cast<int>(feature));
    return text + " }";
}

std::string_view expectedHandler(const OpcodeRow& row, const OpcodeProbe& probe)
{
    switch (row.condition.kind) {
    case OpcodeCondition::Kind::Always:
        return row.handler;
    case OpcodeCondition::Kind::WithFeature: {
        const bool on =
            probe.allFeatures || std::ranges::find(probe.features, row.condition.feature) != probe.features.end();
        return on ? row.handler : row.otherwise;
    }
    case OpcodeCondition::Kind::BelowVersion:
        return probe.version < row.condition.version ? row.handler : row.otherwise;
    }
    return {};
}

// The name the table records for a member, or "(none)".
std::string_view nameOf(ProtocolGame::OpcodeHandler::Reader member)
{
    if (!member)
        return "(none)";
    for (const ProtocolGame::OpcodeEntry& entry : ProtocolGame::opcodeTable()) {
        for (const ProtocolGame::OpcodeHandler& variant : entry) {
            if (variant.handler == member)
                return variant.name;
        }
    }
    return "(not in the table)";
}

} // namespace

// No session: the versions and features change only offline.
class ProtocolGameOpcodeTable : public ProtocolGameFixture
{
protected:
    static constexpr uint16_t LastVersion = 1500;

    static void apply(const OpcodeProbe& probe)
    {
        // A change of the client version clears the features.
        g_game.setClientVersion(probe.version);
        for (int feature = 0; feature < 128; ++feature)
            g_game.setFeature(static_cast<Qmr::GameFeature>(feature), probe.allFeatures);
        for (const Qmr::GameFeature feature : probe.features)
            g_game.enableFeature(feature);
    }

    // Both sides of every version threshold and every feature the table names, alone, with none and
    // with all 128 switches on, at the oldest and the newest versions too.
    static std::vector<OpcodeProbe> probes()
    {
        std::vector<uint16_t> versions = {0, Game::FirstSupportedVersion, 1098, LastVersion};
        std::vector<Qmr::GameFeature> features;
        for (const OpcodeRow& row : handledOpcodes()) {
            if (row.condition.kind == OpcodeCondition::Kind::BelowVersion) {
                versions.push_back(static_cast<uint16_t>(row.condition.version - 1));
                versions.push_back(row.condition.version);
            } else if (row.condition.kind == OpcodeCondition::Kind::WithFeature &&
                       std::ranges::find(features, row.condition.feature) == features.end()) {
                features.push_back(row.condition.feature);
            }
        }
        std::ranges::sort(versions);
        versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
        std::vector<OpcodeProbe> result;
        for (const uint16_t version : versions) {
            result.push_back({version, {}});
            result.push_back({version, {}, true});
            result.push_back({version, features});
            for (const Qmr::GameFeature feature : features)
                result.push_back({version, {feature}});
        }
        return result;
    }
};

// The typed table itself: 168 handled opcodes in order and 88 without a handler, together each
// opcode exactly once, and every condition with a handler on each side.
TEST_F(ProtocolGameOpcodeTable, TheExpectedTableCoversEveryOpcodeOnce)
{
    std::array<int, 256> seen{};
    int previous = -1;
    for (const OpcodeRow& row : handledOpcodes()) {
        SCOPED_TRACE(fmt::format("0x{:02X}", row.opcode));
        EXPECT_GT(row.opcode, previous);
        previous = row.opcode;
        ++seen[row.opcode];
        EXPECT_FALSE(row.handler.empty());
        EXPECT_EQ(row.otherwise.empty(), row.condition.kind == OpcodeCondition::Kind::Always);
    }
    int unhandled = 0;
    for (const auto& [first, last] : unhandledOpcodes()) {
        for (int opcode = first; opcode <= last; ++opcode, ++unhandled)
            ++seen[opcode];
    }
    EXPECT_EQ(handledOpcodes().size(), 168u);
    EXPECT_EQ(unhandled, 88);
    for (int opcode = 0; opcode < 256; ++opcode)
        EXPECT_EQ(seen[opcode], 1) << fmt::format("0x{:02X}", opcode);
}

// All 256 opcodes under every probe: a handled opcode resolves to the handler its condition picks,
// on both sides of its threshold, and the others to none. Unconditional opcodes must not move with
// the version or the features.
TEST_F(ProtocolGameOpcodeTable, EveryOpcodeResolvesAsTheProtocolDescribes)
{
    std::array<const OpcodeRow*, 256> rows{};
    for (const OpcodeRow& row : handledOpcodes())
        rows[row.opcode] = &row;

    // One line per mismatch, all of them.
    std::string mismatches;
    for (const OpcodeProbe& probe : probes()) {
        apply(probe);
        for (int opcode = 0; opcode < 256; ++opcode) {
            const std::string_view expected = rows[opcode] ? expectedHandler(*rows[opcode], probe) : "(none)";
            const std::string_view actual = nameOf(ProtocolGame::findHandler(static_cast<uint8_t>(opcode)));
            if (actual != expected)
                mismatches +=
                    fmt::format("\n0x{:02X} at {}: {} instead of {}", opcode, describe(probe), actual, expected);
        }
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches;
}
