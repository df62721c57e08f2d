// The bestiary's messages through the dispatch of a logged-in protocol: the layouts by client
// version and current level, each followed by the sentinel, and the tables the scripts receive key
// by key; messages cut short or with counts that promise more than they hold.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

#include <functional>

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

namespace {

class ProtocolGameBestiary : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onParseBestiaryRaces", "onParseBestiaryOverview", "onUpdateBestiaryMonsterData",
               "onUpdateBestiaryCharmsData", "onParseCyclopediaTracker"});
    }

    // One creature's page up to the groups of the higher levels: `loot` with its count byte and,
    // from level 3 on, `combat` with its count byte.
    static MsgBuilder monsterData(uint16_t version, uint8_t level, const Bytes& loot, const Bytes& combat)
    {
        MsgBuilder b;
        b.u8(0xD7).u16(42).string("Birds").u8(level);
        if (version > 1339)
            b.u16(7).u16(8);
        b.u32(100000).u16(25).u16(250).u16(500).u8(2).u8(1);
        b.bytes(loot);
        if (level > 1)
            b.u16(15).u8(1).u8(0xEE).u32(4000000000u).u32(20).u16(110).u16(5).number(2, 12.5);
        if (level > 2)
            b.bytes(combat).u16(0xBA5E).string("Harbour");
        return b;
    }

    // The keys of that page as the scripts receive them.
    static Keys monsterKeys(uint16_t version, uint8_t level, const std::string& loot, const std::string& combat)
    {
        const bool mastery = version > 1339;
        Keys keys = {{"id", "42"},
                     {"class", "Birds"},
                     {"currentLevel", std::to_string(level)},
                     {"AnimusMasteryBonus", mastery ? "7" : "0"},
                     {"AnimusMasteryPoints", mastery ? "8" : "0"},
                     {"killCounter", "100000"},
                     {"thirdDifficulty", "25"},
                     {"secondUnlock", "250"},
                     {"lastProgressKillCount", "500"},
                     {"difficulty", "2"},
                     {"ocorrence", "1"},
                     {"loot", loot}};
        if (level > 1) {
            keys.insert({{"charmValue", "15"},
                         {"attackMode", "1"},
                         {"maxHealth", "4000000000"},
                         {"experience", "20"},
                         {"speed", "110"},
                         {"armor", "5"},
                         {"mitigation", "12.5"}});
        }
        if (level > 2) {
            keys.insert({{"combat", combat}, {"location", "Harbour"}});
        }
        return keys;
    }

    static Bytes coinLoot() { return MsgBuilder().u8(1).u16(3031).u8(1).u8(0).string("gold coin").u8(100).build(); }
    static constexpr const char* CoinLootKeys =
        "{{amount=100, diffculty=1, itemId=3031, name=gold coin, specialEvent=0}}";
};

// "race" is the entry's position held in a byte; an empty list gives an empty array.
TEST_F(ProtocolGameBestiary, RacesAreNumberedByPosition)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD5).u16(0), 0xD5));
    EXPECT_EQ(events(), Lines{"onParseBestiaryRaces({})"});

    MsgBuilder b;
    b.u8(0xD5).u16(3).string("Amphibic").u16(10).u16(2).string("Birds").u16(65535).u16(0).string("").u16(0).u16(0);
    ASSERT_TRUE(dispatchExact(b, 0xD5));
    EXPECT_EQ(events(), Lines{"onParseBestiaryRaces({{bestClass=Amphibic, count=10, race=0, unlockedCount=2}, "
                              "{bestClass=Birds, count=65535, race=1, unlockedCount=0}, "
                              "{bestClass=, count=0, race=2, unlockedCount=0}})"});

    // The 257th class is race 0 again.
    MsgBuilder many;
    many.u8(0xD5).u16(257);
    std::string expected;
    for (int i = 0; i < 257; ++i) {
        many.string("c").u16(static_cast<uint16_t>(i)).u16(1);
        expected +=
            fmt::format("{}{{bestClass=c, count={}, race={}, unlockedCount=1}}", i == 0 ? "" : ", ", i, i % 256);
    }
    ASSERT_TRUE(dispatchExact(many, 0xD5));
    EXPECT_EQ(events(), Lines{"onParseBestiaryRaces({" + expected + "})"});
}

// An entry's occurrence follows a current level other than 0; from 1340 each entry and the
// message carry the animus mastery values.
TEST_F(ProtocolGameBestiary, OverviewEntriesByVersionAndLevel)
{
    struct Case
    {
        uint16_t version;
        Bytes unseen;
        Bytes seen;
        size_t unseenSize;
        size_t seenSize;
        Bytes tail;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1339,
         MsgBuilder().u16(11).u8(0).build(),
         MsgBuilder().u16(12).u8(1).u8(4).build(),
         3,
         4,
         {},
         "onParseBestiaryOverview(Birds, {{creatureAnimusMasteryBonus=0, currentLevel=0, id=11, occurrence=0}, "
         "{creatureAnimusMasteryBonus=0, currentLevel=1, id=12, occurrence=4}}, 0)"},
        {1340, MsgBuilder().u16(11).u8(0).u16(300).build(), MsgBuilder().u16(12).u8(1).u8(4).u16(301).build(), 5, 6,
         MsgBuilder().u16(65535).build(),
         "onParseBestiaryOverview(Birds, {{creatureAnimusMasteryBonus=300, currentLevel=0, id=11, occurrence=0}, "
         "{creatureAnimusMasteryBonus=301, currentLevel=1, id=12, occurrence=4}}, 65535)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        ASSERT_EQ(c.unseen.size(), c.unseenSize);
        ASSERT_EQ(c.seen.size(), c.seenSize);
        ASSERT_TRUE(dispatchExact(
            MsgBuilder().u8(0xD6).string("Birds").u16(2).bytes(c.unseen).bytes(c.seen).bytes(c.tail), 0xD6));
        EXPECT_EQ(events(), Lines{c.expected});

        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD6).string("").u16(0).bytes(c.tail), 0xD6));
        EXPECT_EQ(events(), Lines{fmt::format("onParseBestiaryOverview(, {{}}, {})", c.version > 1339 ? 65535 : 0)});
    }
}

// Level 1 gives the twelve keys from "id" to "loot", level 2 adds the seven from "charmValue" to
// "mitigation", level 3 "combat" and "location"; the trailing flag block of level 4 is read up to
// 1409 in both its forms and not from 1410.
TEST_F(ProtocolGameBestiary, MonsterDataKeysByLevelAndVersion)
{
    struct Case
    {
        uint16_t version;
        uint8_t level;
        Bytes flagBlock;
        size_t keyCount;
    };
    const std::vector<Case> cases = {
        {1340, 1, {}, 12},
        {1340, 2, {}, 19},
        {1340, 3, {}, 21},
        {1339, 1, {}, 12},
        {1339, 3, {}, 21},
        {1409, 3, {}, 21},
        {1409, 4, MsgBuilder().u8(1).u8(3).u32(9).build(), 21},
        {1409, 4, MsgBuilder().u8(0).u8(3).build(), 21},
        {1410, 4, {}, 21},
        {1410, 255, {}, 21},
    };
    const Bytes combat = MsgBuilder().u8(1).u8(4).u16(100).build();
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("version {} level {} flag block of {} bytes", c.version, c.level, c.flagBlock.size()));
        useVersion(c.version);
        ASSERT_TRUE(dispatchExact(monsterData(c.version, c.level, coinLoot(), combat).bytes(c.flagBlock), 0xD7));
        const Keys keys = monsterKeys(c.version, c.level, CoinLootKeys, "{5=100}");
        ASSERT_EQ(keys.size(), c.keyCount);
        EXPECT_EQ(events(), Lines{"onUpdateBestiaryMonsterData(" + keyed(keys) + ")"});
    }
}

// The combat map is keyed by key + 1, a key sent twice keeps its later value, none is an empty
// table.
TEST_F(ProtocolGameBestiary, MonsterDataCombatKeyedFromOne)
{
    struct Case
    {
        Bytes combat;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {MsgBuilder().u8(3).u8(0).u16(50).u8(3).u16(70).u8(0).u16(60).build(), "{1=60, 4=70}"},
        {MsgBuilder().u8(0).build(), "{}"},
        {MsgBuilder().u8(2).u8(255).u16(1).u8(1).u16(65535).build(), "{2=65535, 256=1}"},
    };
    useVersion(1340);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ASSERT_TRUE(dispatchExact(monsterData(1340, 3, coinLoot(), c.combat), 0xD7));
        EXPECT_EQ(events(),
                  Lines{"onUpdateBestiaryMonsterData(" + keyed(monsterKeys(1340, 3, CoinLootKeys, c.expected)) + ")"});
    }
}

// A loot entry with item id 0 is four bytes: no name, no amount, also after an entry that had them.
TEST_F(ProtocolGameBestiary, HiddenLootEntryHasNoNameOrAmount)
{
    const Bytes hidden = MsgBuilder().u16(0).u8(4).u8(1).build();
    ASSERT_EQ(hidden.size(), 4u);
    MsgBuilder loot;
    loot.u8(3).u16(3031).u8(1).u8(0).string("gold coin").u8(100).bytes(hidden);
    loot.u16(3035).u8(2).u8(1).string("platinum coin").u8(5);
    useVersion(1340);
    ASSERT_TRUE(dispatchExact(monsterData(1340, 1, loot.build(), {}), 0xD7));
    EXPECT_EQ(events(), Lines{"onUpdateBestiaryMonsterData(" +
                              keyed(monsterKeys(1340, 1,
                                                "{{amount=100, diffculty=1, itemId=3031, name=gold coin, "
                                                "specialEvent=0}, {amount=0, diffculty=4, itemId=0, name=, "
                                                "specialEvent=1}, {amount=5, diffculty=2, itemId=3035, "
                                                "name=platinum coin, specialEvent=1}}",
                                                "")) +
                              ")"});
}

// Up to 1409 a charm carries its texts and price; an unlocked one its assigned flag, a locked one
// (any flag but 1) a spare byte. From 1410 the points are 0, a locked charm is three bytes, an
// unlocked one nine, and a finished monster keeps the low 16 bits of its four bytes.
TEST_F(ProtocolGameBestiary, CharmsInBothLayouts)
{
    const auto charm = [](const std::string& id, const std::string& name, const std::string& description,
                          const std::string& price, bool unlocked, bool assigned, const std::string& race,
                          const std::string& cost, const std::string& tier) {
        return keyed({{"id", id},
                      {"name", name},
                      {"description", description},
                      {"unlockPrice", price},
                      {"unlocked", unlocked ? "true" : "false"},
                      {"asignedStatus", assigned ? "true" : "false"},
                      {"raceId", race},
                      {"removeRuneCost", cost},
                      {"availableCharmSlots", "0"},
                      {"tier", tier}});
    };

    useVersion(1409);
    MsgBuilder described;
    described.u8(0xD8).u32(4000000000u).u8(3);
    described.u8(1).string("Charm One").string("Hurts").u8(0xEE).u16(600).u8(1).u8(0);
    described.u8(2).string("Charm Two").string("Burns").u8(0xEE).u16(700).u8(1).u8(1).u16(35).u32(90000);
    described.u8(3).string("Charm Three").string("").u8(0xEE).u16(800).u8(2).u8(0xEE);
    described.u8(0xEE).u16(2).u16(35).u16(65535);
    ASSERT_TRUE(dispatchExact(described, 0xD8));
    EXPECT_EQ(
        events(),
        Lines{"onUpdateBestiaryCharmsData(" +
              keyed({{"points", "4000000000"},
                     {"charms", "{" + charm("1", "Charm One", "Hurts", "600", true, false, "0", "0", "1") + ", " +
                                    charm("2", "Charm Two", "Burns", "700", true, true, "35", "90000", "1") + ", " +
                                    charm("3", "Charm Three", "", "800", false, false, "0", "0", "0") + "}"},
                     {"finishedMonsters", "{35, 65535}"}}) +
              ")"});

    useVersion(1410);
    const Bytes locked = MsgBuilder().u8(1).u8(2).u8(0).build();
    const Bytes unlocked = MsgBuilder().u8(2).u8(3).u8(1).u16(35).u32(90000).build();
    ASSERT_EQ(locked.size(), 3u);
    ASSERT_EQ(unlocked.size(), 9u);
    MsgBuilder tiered;
    tiered.u8(0xD8).u64(0xFFFFFFFFFFFFFFFFull).u8(2).bytes(locked).bytes(unlocked);
    tiered.u8(0xEE).u16(3).u32(70000).u32(35).u32(0xFFFFFFFFu);
    ASSERT_TRUE(dispatchExact(tiered, 0xD8));
    EXPECT_EQ(events(), Lines{"onUpdateBestiaryCharmsData(" +
                              keyed({{"points", "0"},
                                     {"charms", "{" + charm("1", "", "", "0", false, false, "0", "0", "2") + ", " +
                                                    charm("2", "", "", "0", true, true, "35", "90000", "3") + "}"},
                                     {"finishedMonsters", "{4464, 35, 65535}"}}) +
                              ")"});

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD8).u64(0).u8(0).u8(0).u16(0), 0xD8));
    EXPECT_EQ(events(), Lines{"onUpdateBestiaryCharmsData({charms={}, finishedMonsters={}, points=0})"});
}

// Up to 1319 the first byte is the entry count and the kind is 0; from 1320 the kind comes first.
TEST_F(ProtocolGameBestiary, TrackerKindFrom1320)
{
    const Bytes entries = MsgBuilder()
                              .u8(2)
                              .u16(35)
                              .u32(4000000000u)
                              .u16(1)
                              .u16(2)
                              .u16(3)
                              .u8(4)
                              .u16(65535)
                              .u32(0)
                              .u16(0)
                              .u16(0)
                              .u16(0)
                              .u8(255)
                              .build();
    const std::string expected = "{{35, 4000000000, 1, 2, 3, 4}, {65535, 0, 0, 0, 0, 255}}";

    useVersion(1319);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB9).bytes(entries), 0xB9));
    EXPECT_EQ(events(), Lines{"onParseCyclopediaTracker(0, " + expected + ")"});

    useVersion(1320);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB9).u8(1).bytes(entries), 0xB9));
    EXPECT_EQ(events(), Lines{"onParseCyclopediaTracker(1, " + expected + ")"});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB9).u8(7).u8(0), 0xB9));
    EXPECT_EQ(events(), Lines{"onParseCyclopediaTracker(7, {})"});
}

// Every message cut at every length fails with the end-of-message error and raises nothing; the
// protocol reads on afterwards.
TEST_F(ProtocolGameBestiary, TruncatedMessagesRaiseNothing)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        Bytes message;
    };
    const std::vector<Case> cases = {
        {"races", 1340, MsgBuilder().u8(0xD5).u16(2).string("A").u16(1).u16(2).string("B").u16(3).u16(4).build()},
        {"overview", 1340,
         MsgBuilder().u8(0xD6).string("B").u16(2).u16(1).u8(0).u16(2).u16(3).u8(1).u8(1).u16(2).u16(9).build()},
        {"monster data", 1409,
         monsterData(1409, 4, coinLoot(), MsgBuilder().u8(1).u8(0).u16(5).build()).u8(1).u8(2).u32(3).build()},
        {"described charms", 1409,
         MsgBuilder()
             .u8(0xD8)
             .u32(5)
             .u8(2)
             .u8(1)
             .string("W")
             .string("H")
             .u8(0)
             .u16(6)
             .u8(1)
             .u8(1)
             .u16(2)
             .u32(3)
             .u8(2)
             .string("P")
             .string("")
             .u8(0)
             .u16(8)
             .u8(0)
             .u8(0)
             .u8(0)
             .u16(1)
             .u16(35)
             .build()},
        {"tiered charms", 1410,
         MsgBuilder()
             .u8(0xD8)
             .u64(1)
             .u8(2)
             .u8(1)
             .u8(1)
             .u8(1)
             .u16(2)
             .u32(3)
             .u8(2)
             .u8(0)
             .u8(0)
             .u8(0)
             .u16(1)
             .u32(70000)
             .build()},
        {"tracker", 1320, MsgBuilder().u8(0xB9).u8(1).u8(1).u16(35).u32(1).u16(1).u16(2).u16(3).u8(4).build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        for (size_t length = 1; length < c.message.size(); ++length) {
            SCOPED_TRACE(length);
            const Lines lines = dispatch(Bytes(c.message.begin(), c.message.begin() + static_cast<long>(length)));
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(isEofFailure(lines.front())) << lines.front();
            EXPECT_EQ(events(), Lines{});
        }
        ASSERT_TRUE(dispatchExact(MsgBuilder().bytes(c.message), c.message.front()));
        EXPECT_EQ(events().size(), 1u);
    }
}

// A count of 65535 over two entries fails like the honest count of three, with no more memory
// asked for than that one: nothing is reserved for entries the message does not hold.
TEST_F(ProtocolGameBestiary, LyingCountsReserveNothing)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        std::function<Bytes(uint16_t count)> message;
    };
    const std::vector<Case> cases = {
        {"races", 1340,
         [](uint16_t count) {
             return MsgBuilder().u8(0xD5).u16(count).string("A").u16(1).u16(2).string("B").u16(3).u16(4).build();
         }},
        {"overview", 1340,
         [](uint16_t count) {
             return MsgBuilder().u8(0xD6).string("B").u16(count).u16(1).u8(0).u16(2).u16(3).u8(1).u8(1).u16(2).build();
         }},
        {"finished monsters", 1409,
         [](uint16_t count) { return MsgBuilder().u8(0xD8).u32(5).u8(0).u8(0).u16(count).u16(1).u16(2).build(); }},
        {"finished monsters in four bytes", 1410,
         [](uint16_t count) { return MsgBuilder().u8(0xD8).u64(5).u8(0).u8(0).u16(count).u32(1).u32(2).build(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        // The first failure of a run sets up what later ones reuse.
        bytesAllocatedBy(c.message(3));
        const uint64_t honest = bytesAllocatedBy(c.message(3));
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
        const uint64_t lying = bytesAllocatedBy(c.message(65535));
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
        EXPECT_EQ(events(), Lines{});
        // 65535 entries of even two bytes each would be 128 KiB.
        EXPECT_LE(lying, honest + 16 * 1024) << "honest " << honest << ", lying " << lying;
    }
}

} // namespace
