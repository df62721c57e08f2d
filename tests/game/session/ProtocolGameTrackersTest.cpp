// The quest, loot, kill, impact and experience trackers and the party analyzer through the dispatch
// of a logged-in protocol: the layouts by version with the sentinel after each message, the script
// arguments in full, the party analyzer's one-second gate on a driven clock, and messages that end
// early or lie about their counts.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

#include "game/session/ProtocolGame.h"

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameTrackers : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onUpdateQuestTracker", "onQuestTracker", "onLootStats", "onKillTracker", "onImpactTracker",
               "onPartyAnalyzer", "onRuleViolationRemove"});
        protocol()->setMillisSource([this] { return m_now; });
    }

    void TearDown() override
    {
        if (protocol())
            protocol()->setMillisSource({});
        ProtocolGameKeyedFixture::TearDown();
    }

    // One member and the names flag; with the flag set, `names` entries follow.
    static MsgBuilder partyAnalyzer(uint8_t namesFlag, uint8_t names = 0)
    {
        MsgBuilder b;
        b.u8(0x2B).u32(4000000000u).u32(2).u8(3);
        b.u8(1).u32(0x10000001).u8(1).u64(9007199254740993ull).u64(0).u64(0xFFFFFFFFFFFFFFFFull).u64(7);
        b.u8(namesFlag);
        if (namesFlag != 0) {
            b.u8(names);
            for (uint8_t i = 0; i < names; ++i)
                b.u32(0x10000001u + i).string(i == 0 ? "Ann" : "");
        }
        return b;
    }

    static constexpr const char* Member = "{damage=1.844674407371e+19, healing=7, highlight=1, loot=9007199254740992, "
                                          "memberID=268435457, supply=0}";

    void item(MsgBuilder& b, uint16_t id) const
    {
        b.u16(id);
        if (id == stackableItem())
            b.u8(3);
    }

    int64_t m_now = 0;
};

// Kind 0 carries the first id and the first text only from 1410; an entry of kind 1 carries its
// first id only from 1410 but its three texts always (below 1410 too the list's entries keep their
// first text, and the rest of the message reads right). The first id keeps its 16 bits; other
// kinds are one byte and raise nothing. The bytes are written out field by field.
TEST_F(ProtocolGameTrackers, QuestTrackerByVersion)
{
    struct Case
    {
        uint16_t version;
        std::string name;
        MsgBuilder body;
        Lines events;
    };
    const std::vector<Case> cases = {
        {1409, "one mission", std::move(MsgBuilder().u8(0).u16(65535).string("a2").string("a3")),
         Lines{"onUpdateQuestTracker(0, 65535, , a2, a3)"}},
        {1410, "one mission", std::move(MsgBuilder().u8(0).u16(300).u16(65535).string("a1").string("a2").string("a3")),
         Lines{"onUpdateQuestTracker(300, 65535, a1, a2, a3)"}},
        {1409, "the list",
         std::move(MsgBuilder()
                       .u8(1)
                       .u8(9)
                       .u8(2)
                       .u16(1).string("a1").string("a2").string("a3")
                       .u16(2).string("b1").string("b2").string("b3")),
         Lines{"onQuestTracker(9, {{0, 1, a1, a2, a3}, {0, 2, b1, b2, b3}})"}},
        {1410, "the list",
         std::move(MsgBuilder()
                       .u8(1)
                       .u8(9)
                       .u8(2)
                       .u16(300).u16(1).string("a1").string("a2").string("a3")
                       .u16(65535).u16(2).string("b1").string("b2").string("b3")),
         Lines{"onQuestTracker(9, {{300, 1, a1, a2, a3}, {65535, 2, b1, b2, b3}})"}},
        {1409, "an empty list", std::move(MsgBuilder().u8(1).u8(0).u8(0)), Lines{"onQuestTracker(0, {})"}},
        {1410, "kind 2", std::move(MsgBuilder().u8(2)), Lines{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.name, c.version));
        useVersion(c.version);
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD0).bytes(c.body.build()), 0xD0));
        EXPECT_EQ(events(), c.events);
    }
}

// The loot tracker's item by the readers, then its text.
TEST_F(ProtocolGameTrackers, LootTracker)
{
    for (const uint16_t id : {plainItem(), stackableItem()}) {
        SCOPED_TRACE(id);
        MsgBuilder b;
        b.u8(0xCF);
        item(b, id);
        b.string("You looted a coin");
        ASSERT_TRUE(dispatchExact(b, 0xCF));
        EXPECT_EQ(events(),
                  Lines{fmt::format("onLootStats(item {}/{}, You looted a coin)", id, id == plainItem() ? 0 : 3)});
    }
}

// The kill tracker's outfit has no mount; its items follow in wire order, none giving an empty array.
TEST_F(ProtocolGameTrackers, KillTracker)
{
    const std::string creature = keyed({{"type", "5"},
                                        {"auxType", "0"},
                                        {"head", "1"},
                                        {"body", "2"},
                                        {"legs", "3"},
                                        {"feet", "4"}});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD1).string("Rat").u8(5).u8(1).u8(2).u8(3).u8(4).u8(0), 0xD1));
    EXPECT_EQ(events(), Lines{"onKillTracker(Rat, " + creature + ", {})"});

    // A look type of 0 shows an item.
    MsgBuilder b;
    b.u8(0xD1).string("").u8(0).u16(plainItem()).u8(2);
    item(b, stackableItem());
    item(b, plainItem());
    ASSERT_TRUE(dispatchExact(b, 0xD1));
    const std::string shown = keyed({{"type", "0"},
                                     {"auxType", std::to_string(plainItem())},
                                     {"head", "0"},
                                     {"body", "0"},
                                     {"legs", "0"},
                                     {"feet", "0"}});
    EXPECT_EQ(events(), Lines{fmt::format("onKillTracker(, {}, {{item {}/3, item {}/0}})", shown, stackableItem(),
                                          plainItem())});
}

// Kind 1 adds a byte, kind 2 a byte and a text; any other kind is the kind and the value alone.
TEST_F(ProtocolGameTrackers, ImpactTrackerKinds)
{
    struct Case
    {
        uint8_t kind;
        MsgBuilder tail;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {0, MsgBuilder(), "0, "},
        {1, std::move(MsgBuilder().u8(255)), "255, "},
        {2, std::move(MsgBuilder().u8(7).string("fire")), "7, fire"},
        {3, MsgBuilder(), "0, "},
        {255, MsgBuilder(), "0, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xCC).u8(c.kind).u32(4000000000u).bytes(c.tail.build()), 0xCC));
        EXPECT_EQ(events(), Lines{fmt::format("onImpactTracker({}, 4000000000, {})", c.kind, c.rest)});
    }
}

// From 1200 0xAF is the experience tracker, two u64 read and dropped; below it the rule-violation
// notice.
TEST_F(ProtocolGameTrackers, ExperienceTrackerFrom1200)
{
    useVersion(1200);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAF).u64(1).u64(0xFFFFFFFFFFFFFFFFull), 0xAF));
    EXPECT_EQ(events(), Lines{});
    useVersion(1199);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAF).string("Ann"), 0xAF));
    EXPECT_EQ(events(), Lines{"onRuleViolationRemove(Ann)"});
}

// A message passes on 1000 ms or more after the last one passed; one within 999 ms is read whole
// and dropped. 64-bit totals reach the scripts as numbers.
TEST_F(ProtocolGameTrackers, PartyAnalyzerGate)
{
    struct Step
    {
        int64_t at;
        MsgBuilder message;
        Lines events;
    };
    const std::string names = "{{memberID=268435457, memberName=Ann}, {memberID=268435458, memberName=}}";
    const std::vector<Step> steps = {
        {5000, partyAnalyzer(0), Lines{fmt::format("onPartyAnalyzer(4000000000, 2, 3, {{{}}}, {{}})", Member)}},
        {5500, partyAnalyzer(1, 2), Lines{}},
        {5999, partyAnalyzer(0), Lines{}},
        {6000, partyAnalyzer(2, 2), Lines{fmt::format("onPartyAnalyzer(4000000000, 2, 3, {{{}}}, {})", Member, names)}},
        {7000, partyAnalyzer(1, 0), Lines{fmt::format("onPartyAnalyzer(4000000000, 2, 3, {{{}}}, {{}})", Member)}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        m_now = step.at;
        ASSERT_TRUE(dispatchExact(step.message, 0x2B));
        EXPECT_EQ(events(), step.events);
    }
    EXPECT_EQ(protocol()->getLastPartyAnalyzerTime(), 7000);

    // A message cut short passes nothing on and keeps the time of the last one passed.
    m_now = 9000;
    const gameserver::Bytes whole = partyAnalyzer(1, 1).build();
    const Lines log = dispatch(gameserver::Bytes(whole.begin(), whole.end() - 1));
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(isEofFailure(log.front())) << log.front();
    EXPECT_EQ(events(), Lines{});
    EXPECT_EQ(protocol()->getLastPartyAnalyzerTime(), 7000);
}

// The gate counts from the last message passed, not from the clock's start: a session whose first
// message comes within the clock's first second passes it, and the gate holds from there.
TEST_F(ProtocolGameTrackers, PartyAnalyzerPassesTheSessionsFirstMessage)
{
    const std::string passed = fmt::format("onPartyAnalyzer(4000000000, 2, 3, {{{}}}, {{}})", Member);
    const struct
    {
        int64_t at;
        Lines events;
    } steps[] = {{0, Lines{passed}}, {999, Lines{}}, {1000, Lines{passed}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at);
        m_now = step.at;
        ASSERT_TRUE(dispatchExact(partyAnalyzer(0), 0x2B));
        EXPECT_EQ(events(), step.events);
    }
}

// A message cut anywhere raises nothing; counts that promise more than the packet holds end in the
// read error, and the next packet is handled as usual.
TEST_F(ProtocolGameTrackers, ShortAndLyingMessagesRaiseNothing)
{
    useVersion(1410);
    features({});
    MsgBuilder loot;
    loot.u8(0xCF);
    item(loot, stackableItem());
    loot.string("coin");
    MsgBuilder kill;
    kill.u8(0xD1).string("Rat").u8(5).u8(1).u8(2).u8(3).u8(4).u8(1);
    item(kill, stackableItem());
    const std::vector<MsgBuilder> messages = {
        std::move(MsgBuilder().u8(0xD0).u8(0).u16(1).u16(2).string("a").string("b").string("c")),
        std::move(MsgBuilder().u8(0xD0).u8(1).u8(3).u8(1).u16(1).u16(2).string("a").string("b").string("c")),
        loot,
        kill,
        std::move(MsgBuilder().u8(0xCC).u8(2).u32(1).u8(2).string("fire")),
        std::move(MsgBuilder().u8(0xAF).u64(1).u64(2)),
        partyAnalyzer(1, 2),
    };
    for (const MsgBuilder& message : messages) {
        m_now += 1000;
        expectEveryCutFails(message);
    }

    // Each message passes the gate, so that a party analyzer message would reach the scripts.
    m_now += 100000;
    const uint16_t plain = plainItem();
    expectLyingCountsReserveNothing({
        {"tracked missions",
         [](uint16_t n) {
             return std::move(MsgBuilder().u8(0xD0).u8(1).u8(3).u8(uint8_t(n)).u16(1).u16(2).string("a").string("b").string(
                 "c"));
         }},
        {"killed creature's items",
         [plain](uint16_t n) {
             return std::move(MsgBuilder().u8(0xD1).string("Rat").u8(5).u8(1).u8(2).u8(3).u8(4).u8(uint8_t(n)).u16(plain));
         }},
        {"party members",
         [](uint16_t n) {
             return std::move(
                 MsgBuilder().u8(0x2B).u32(1).u32(2).u8(3).u8(uint8_t(n)).u32(1).u8(1).u64(1).u64(2).u64(3).u64(4));
         }},
        {"party member names",
         [](uint16_t n) {
             return std::move(MsgBuilder().u8(0x2B).u32(1).u32(2).u8(3).u8(0).u8(1).u8(uint8_t(n)).u32(1).string("Ann"));
         }},
    });
    EXPECT_EQ(protocol()->getLastPartyAnalyzerTime(), 0);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xCC).u8(0).u32(1), 0xCC));
    EXPECT_EQ(events(), Lines{"onImpactTracker(0, 1, 0, )"});
}
