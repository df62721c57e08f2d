// The bosstiary's messages through the dispatch of a logged-in protocol: the boss entries by client
// version, the slots with and without their data, the cooldowns, each followed by the sentinel and
// checked key by key; messages cut short or with counts that promise more than they hold.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

#include <functional>

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

namespace {

class ProtocolGameBosstiary : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onParseSendBosstiary", "onParseBosstiarySlots", "onBossCooldown"});
    }

    static MsgBuilder slotsHeader()
    {
        return std::move(MsgBuilder().u8(0x62).u32(4000000000u).u32(2000).u16(25).u16(30));
    }

    // A slot's data and its table.
    static Bytes slotData(uint8_t race)
    {
        return MsgBuilder().u8(race).u32(4000000000u).u16(250).u8(10).u8(2).u32(50000).u8(1).build();
    }
    static std::string slotDataKeys(uint8_t race)
    {
        return keyed({{"bossRace", std::to_string(race)},
                      {"killCount", "4000000000"},
                      {"lootBonus", "250"},
                      {"killBonus", "10"},
                      {"bossRaceRepeat", "2"},
                      {"removePrice", "50000"},
                      {"inactive", "1"}});
    }

    static Keys headerKeys()
    {
        return {{"playerPoints", "4000000000"},
                {"totalPointsNextBonus", "2000"},
                {"currentBonus", "25"},
                {"nextBonus", "30"}};
    }
};

// Each entry is ten bytes up to 1319 (no tracker flag) and eleven from 1320.
TEST_F(ProtocolGameBosstiary, InfoEntriesByVersion)
{
    struct Case
    {
        uint16_t version;
        size_t entrySize;
        std::string flags[2];
    };
    for (const Case& c : {Case{1319, 10, {"0", "0"}}, Case{1320, 11, {"1", "0"}}}) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        MsgBuilder first;
        first.u32(4000000000u).u8(1).u32(7).u8(0xEE);
        MsgBuilder second;
        second.u32(2).u8(2).u32(0).u8(0xEE);
        if (c.version > 1319) {
            first.u8(1);
            second.u8(0);
        }
        ASSERT_EQ(first.build().size(), c.entrySize);
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x73).u16(2).bytes(first.build()).bytes(second.build()), 0x73));
        EXPECT_EQ(events(), Lines{fmt::format("onParseSendBosstiary({{{{category=1, isTrackerActived={}, kills=7, "
                                              "raceId=4000000000}}, {{category=2, isTrackerActived={}, kills=0, "
                                              "raceId=2}}}})",
                                              c.flags[0], c.flags[1])});
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x73).u16(0), 0x73));
        EXPECT_EQ(events(), Lines{"onParseSendBosstiary({})"});
    }
}

// A slot carries its data only when it is unlocked and names a boss; the unlocked bosses follow
// only their flag.
TEST_F(ProtocolGameBosstiary, SlotsCarryDataOnlyWhenUnlockedWithABoss)
{
    struct Case
    {
        std::string name;
        Bytes slots;
        size_t size;
        Keys keys;
    };
    const std::vector<Case> cases = {
        {"all locked, no unlocked bosses",
         MsgBuilder().u8(0).u32(0).u8(0).u32(0).u8(0).u32(0).u8(0).build(),
         28,
         {{"isSlotOneUnlocked", "false"},
          {"bossIdSlotOne", "0"},
          {"isSlotTwoUnlocked", "false"},
          {"bossIdSlotTwo", "0"},
          {"isTodaySlotUnlocked", "false"},
          {"boostedBossId", "0"},
          {"bossesUnlocked", "false"},
          {"bossesUnlockedData", "{}"}}},
        {"unlocked without a boss, locked with one, the day's slot with data, no unlocked bosses listed",
         MsgBuilder().u8(1).u32(0).u8(0).u32(77).u8(1).u32(88).bytes(slotData(3)).u8(1).u16(0).build(),
         28 + 14 + 2,
         {{"isSlotOneUnlocked", "true"},
          {"bossIdSlotOne", "0"},
          {"isSlotTwoUnlocked", "false"},
          {"bossIdSlotTwo", "77"},
          {"isTodaySlotUnlocked", "true"},
          {"boostedBossId", "88"},
          {"todaySlotData", slotDataKeys(3)},
          {"bossesUnlocked", "true"},
          {"bossesUnlockedData", "{}"}}},
        {"both slots with data, any non-zero flag unlocks, two unlocked bosses",
         MsgBuilder()
             .u8(2)
             .u32(5)
             .bytes(slotData(1))
             .u8(1)
             .u32(4000000000u)
             .bytes(slotData(2))
             .u8(0)
             .u32(0)
             .u8(9)
             .u16(2)
             .u32(5)
             .u8(1)
             .u32(4000000000u)
             .u8(2)
             .build(),
         28 + 14 + 14 + 2 + 10,
         {{"isSlotOneUnlocked", "true"},
          {"bossIdSlotOne", "5"},
          {"slotOneData", slotDataKeys(1)},
          {"isSlotTwoUnlocked", "true"},
          {"bossIdSlotTwo", "4000000000"},
          {"slotTwoData", slotDataKeys(2)},
          {"isTodaySlotUnlocked", "false"},
          {"boostedBossId", "0"},
          {"bossesUnlocked", "true"},
          {"bossesUnlockedData", "{{bossId=5, bossRace=1}, {bossId=4000000000, bossRace=2}}"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBuilder b = slotsHeader();
        b.bytes(c.slots);
        // The opcode is not part of the message's length.
        ASSERT_EQ(b.build().size(), c.size + 1);
        ASSERT_TRUE(dispatchExact(b, 0x62));
        Keys keys = headerKeys();
        keys.insert(c.keys.begin(), c.keys.end());
        EXPECT_EQ(events(), Lines{"onParseBosstiarySlots(" + keyed(keys) + ")"});
    }
}

// No cooldowns give an empty array; a cooldown time is a number, exact at 2^53.
TEST_F(ProtocolGameBosstiary, Cooldowns)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xBD).u16(0), 0xBD));
    EXPECT_EQ(events(), Lines{"onBossCooldown({})"});
    ASSERT_TRUE(
        dispatchExact(MsgBuilder().u8(0xBD).u16(2).u32(4000000000u).u64(9007199254740992ull).u32(1).u64(0), 0xBD));
    EXPECT_EQ(events(), Lines{"onBossCooldown({{bossRaceId=4000000000, cooldownTime=9007199254740992}, "
                              "{bossRaceId=1, cooldownTime=0}})"});
}

// Every message cut at every length fails with the end-of-message error and raises nothing; the
// protocol reads on afterwards.
TEST_F(ProtocolGameBosstiary, TruncatedMessagesRaiseNothing)
{
    const std::vector<Bytes> messages = {
        MsgBuilder().u8(0x73).u16(2).u32(1).u8(1).u32(2).u8(0).u8(1).u32(3).u8(2).u32(4).u8(0).u8(0).build(),
        slotsHeader()
            .u8(1)
            .u32(5)
            .bytes(slotData(1))
            .u8(0)
            .u32(0)
            .u8(1)
            .u32(6)
            .bytes(slotData(2))
            .u8(1)
            .u16(1)
            .u32(5)
            .u8(1)
            .build(),
        MsgBuilder().u8(0xBD).u16(2).u32(1).u64(2).u32(3).u64(4).build(),
    };
    useVersion(1320);
    for (const Bytes& message : messages) {
        SCOPED_TRACE(message.front());
        for (size_t length = 1; length < message.size(); ++length) {
            SCOPED_TRACE(length);
            const Lines lines = dispatch(Bytes(message.begin(), message.begin() + static_cast<long>(length)));
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(isEofFailure(lines.front())) << lines.front();
            EXPECT_EQ(events(), Lines{});
        }
        ASSERT_TRUE(dispatchExact(MsgBuilder().bytes(message), message.front()));
        EXPECT_EQ(events().size(), 1u);
    }
}

// A count of 65535 over two entries fails like the honest count of three, with no more memory
// asked for than that one: nothing is reserved for entries the message does not hold.
TEST_F(ProtocolGameBosstiary, LyingCountsReserveNothing)
{
    const std::vector<std::pair<std::string, std::function<Bytes(uint16_t)>>> cases = {
        {"bosses",
         [](uint16_t count) {
             return MsgBuilder()
                 .u8(0x73)
                 .u16(count)
                 .u32(1)
                 .u8(1)
                 .u32(2)
                 .u8(0)
                 .u8(1)
                 .u32(3)
                 .u8(2)
                 .u32(4)
                 .u8(0)
                 .u8(0)
                 .build();
         }},
        {"unlocked bosses",
         [](uint16_t count) {
             return slotsHeader()
                 .u8(0)
                 .u32(0)
                 .u8(0)
                 .u32(0)
                 .u8(0)
                 .u32(0)
                 .u8(1)
                 .u16(count)
                 .u32(5)
                 .u8(1)
                 .u32(6)
                 .u8(2)
                 .build();
         }},
        {"cooldowns",
         [](uint16_t count) { return MsgBuilder().u8(0xBD).u16(count).u32(1).u64(2).u32(3).u64(4).build(); }},
    };
    useVersion(1320);
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // The first failure of a run sets up what later ones reuse.
        bytesAllocatedBy(message(3));
        const uint64_t honest = bytesAllocatedBy(message(3));
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
        const uint64_t lying = bytesAllocatedBy(message(65535));
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
        EXPECT_EQ(events(), Lines{});
        // 65535 entries of the smallest record here would be half a megabyte.
        EXPECT_LE(lying, honest + 16 * 1024) << "honest " << honest << ", lying " << lying;
    }
}

} // namespace
