// The daily rewards, the reward wall, the reward history and the blessings dialog through the
// dispatch of a logged-in protocol: each layout's branches with the sentinel after the message, the
// tables the scripts receive key by key, and messages that end early or lie about their counts.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameRewards : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onDailyReward", "onOpenRewardWall", "onRewardHistory", "onUpdateBlessDialog"});
    }

    static std::string day(uint8_t mode, uint8_t toSelect, const std::string& selectable, const std::string& bundles)
    {
        return keyed({{"redeemMode", std::to_string(mode)},
                      {"itemsToSelect", std::to_string(toSelect)},
                      {"selectableItems", selectable},
                      {"bundleItems", bundles}});
    }

    static std::string rewards(const std::string& days, const std::string& free, const std::string& premium,
                               const std::string& bonuses, const std::string& dragons)
    {
        return "onDailyReward(" +
               keyed({{"days", days},
                      {"freeRewards", free},
                      {"premiumRewards", premium},
                      {"bonuses", bonuses},
                      {"maxUnlockableDragons", dragons}}) +
               ")";
    }
};

// Each day layout as the free reward of a one-day message whose premium reward is a day of mode 0;
// the sentinel shows that each takes exactly its bytes.
TEST_F(ProtocolGameRewards, DayLayouts)
{
    struct Case
    {
        std::string name;
        MsgBuilder bytes;
        std::string table;
    };
    const std::string empty = day(0, 0, "{}", "{}");
    const std::vector<Case> cases = {
        {"redeem mode 0 is one byte", std::move(MsgBuilder().u8(0)), empty},
        {"redeem mode 1 lists the selectable items",
         std::move(MsgBuilder().u8(1).u8(3).u8(2).u16(100).string("Potion").u32(4000000000u).u16(101).string("").u32(0)),
         day(1, 3, "{{itemId=100, name=Potion, weight=4000000000}, {itemId=101, name=, weight=0}}", "{}")},
        {"redeem mode 1 without items", std::move(MsgBuilder().u8(1).u8(2).u8(0)), day(1, 2, "{}", "{}")},
        {"bundle type 1 reads all its fields",
         std::move(MsgBuilder().u8(2).u8(1).u8(1).u16(300).string("Rune").u8(5)),
         day(2, 0, "{}", "{{bundleType=1, count=5, itemId=300, name=Rune}}")},
        {"bundle type 2 is two bytes", std::move(MsgBuilder().u8(2).u8(1).u8(2).u8(7)),
         day(2, 0, "{}", "{{bundleType=2, count=7, itemId=0, name=Prey Wildcards}}")},
        {"bundle type 3 is three bytes", std::move(MsgBuilder().u8(2).u8(1).u8(3).u16(65535)),
         day(2, 0, "{}", "{{bundleType=3, count=0, itemId=65535, name=XP Boost}}")},
        // The entry after a full one starts fresh.
        {"bundle type 9 is one byte",
         std::move(MsgBuilder().u8(2).u8(2).u8(1).u16(300).string("Rune").u8(5).u8(9)),
         day(2, 0, "{}", "{{bundleType=1, count=5, itemId=300, name=Rune}, {bundleType=9, count=0, itemId=0, name=}}")},
        {"no bundles", std::move(MsgBuilder().u8(2).u8(0)), day(2, 0, "{}", "{}")},
        {"an unknown redeem mode is one byte", std::move(MsgBuilder().u8(7)), day(7, 0, "{}", "{}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBuilder b;
        b.u8(0xE4).u8(1).bytes(c.bytes.build()).u8(0).u8(0).u8(4);
        ASSERT_TRUE(dispatchExact(b, 0xE4));
        EXPECT_EQ(events(), Lines{rewards("1", "{" + c.table + "}", "{" + empty + "}", "{}", "4")});
    }
}

// Free and premium days alternate on the wire; the bonuses follow them.
TEST_F(ProtocolGameRewards, DaysAlternateAndBonusesFollow)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xE4).u8(0).u8(0).u8(0), 0xE4));
    EXPECT_EQ(events(), Lines{rewards("0", "{}", "{}", "{}", "0")});

    MsgBuilder b;
    b.u8(0xE4).u8(2);
    b.u8(0);                  // day 1 free
    b.u8(2).u8(1).u8(2).u8(1); // day 1 premium
    b.u8(1).u8(1).u8(0);      // day 2 free
    b.u8(5);                  // day 2 premium
    b.u8(2).string("Double XP").u8(1).string("").u8(255).u8(255);
    ASSERT_TRUE(dispatchExact(b, 0xE4));
    EXPECT_EQ(events(), Lines{rewards("2", "{" + day(0, 0, "{}", "{}") + ", " + day(1, 1, "{}", "{}") + "}",
                                      "{" + day(2, 0, "{}", "{{bundleType=2, count=1, itemId=0, name=Prey Wildcards}}") +
                                          ", " + day(5, 0, "{}", "{}") + "}",
                                      "{{id=1, name=Double XP}, {id=255, name=}}", "255")});
}

// Both branches of the reward wall: with d set, a u16 only when e is set and g 0; with d 0 a
// skipped byte, g and f, and an empty text.
TEST_F(ProtocolGameRewards, RewardWallBranches)
{
    struct Case
    {
        std::string name;
        MsgBuilder tail;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"d 1, e 0", std::move(MsgBuilder().u8(1).string("Claim").u8(0)), "1, Claim, 0, 0"},
        {"d 2, e 3", std::move(MsgBuilder().u8(2).string("Claim").u8(3).u16(65535)), "2, Claim, 65535, 0"},
        {"d 0", std::move(MsgBuilder().u8(0).u8(0xEE).u32(4000000000u).u16(77)), "0, , 77, 4000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgBuilder b;
        b.u8(0xE2).u8(9).u32(4000000001u).u8(200).bytes(c.tail.build()).u16(1234);
        ASSERT_TRUE(dispatchExact(b, 0xE2));
        EXPECT_EQ(events(), Lines{"onOpenRewardWall(9, 4000000001, 200, " + c.event + ", 1234)"});
    }
}

// History entries are arrays of four with the flag as a boolean; no entries give an empty array.
TEST_F(ProtocolGameRewards, RewardHistoryEntries)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xE5).u8(0), 0xE5));
    EXPECT_EQ(events(), Lines{"onRewardHistory({})"});

    MsgBuilder b;
    b.u8(0xE5).u8(3);
    b.u32(4000000000u).u8(0).string("Claimed").u16(1);
    b.u32(2).u8(1).string("").u16(65535);
    b.u32(3).u8(2).string("Streak").u16(0);
    ASSERT_TRUE(dispatchExact(b, 0xE5));
    EXPECT_EQ(events(), Lines{"onRewardHistory({{4000000000, false, Claimed, 1}, {2, true, , 65535}, "
                              "{3, true, Streak, 0}})"});
}

// The blessings dialog passes its nine single values whatever the lists hold.
TEST_F(ProtocolGameRewards, BlessDialog)
{
    const auto dialog = [](const std::string& total, const std::string& blesses, const std::string& logs) {
        return "onUpdateBlessDialog(" +
               keyed({{"totalBless", total},
                      {"blesses", blesses},
                      {"premium", "1"},
                      {"promotion", "2"},
                      {"pvpMinXpLoss", "3"},
                      {"pvpMaxXpLoss", "4"},
                      {"pveExpLoss", "5"},
                      {"equipPvpLoss", "6"},
                      {"equipPveLoss", "7"},
                      {"skull", "8"},
                      {"aol", "255"},
                      {"logs", logs}}) +
               ")";
    };
    const auto singles = [](MsgBuilder& b) {
        for (const uint8_t value : {1, 2, 3, 4, 5, 6, 7, 8, 255})
            b.u8(value);
    };
    MsgBuilder none;
    none.u8(0x9B).u8(0);
    singles(none);
    none.u8(0);
    ASSERT_TRUE(dispatchExact(none, 0x9B));
    EXPECT_EQ(events(), Lines{dialog("0", "{}", "{}")});

    MsgBuilder full;
    full.u8(0x9B).u8(2).u16(1).u8(2).u8(3).u16(65535).u8(0).u8(1);
    singles(full);
    full.u8(1).u32(4000000000u).u8(9).string("Bought Blessing One");
    ASSERT_TRUE(dispatchExact(full, 0x9B));
    EXPECT_EQ(events(), Lines{dialog("2",
                                     "{{blessBitwise=1, playerBlessCount=2, store=3}, "
                                     "{blessBitwise=65535, playerBlessCount=0, store=1}}",
                                     "{{colorMessage=9, historyMessage=Bought Blessing One, timestamp=4000000000}}")});
}

// A message cut anywhere raises nothing; counts that promise more than the packet holds end in the
// read error, and the next packet is handled as usual.
TEST_F(ProtocolGameRewards, ShortAndLyingMessagesRaiseNothing)
{
    MsgBuilder reward;
    reward.u8(0xE4).u8(1).u8(1).u8(1).u8(1).u16(5).string("a").u32(6).u8(2).u8(2).u8(1).u16(7).string("b").u8(8).u8(3).u16(
        9);
    reward.u8(1).string("bonus").u8(2).u8(3);
    MsgBuilder bless;
    bless.u8(0x9B).u8(1).u16(1).u8(2).u8(3);
    for (int i = 0; i < 9; ++i)
        bless.u8(0);
    bless.u8(1).u32(1).u8(2).string("log");
    for (const MsgBuilder& message :
         {reward, std::move(MsgBuilder().u8(0xE2).u8(1).u32(2).u8(3).u8(1).string("s").u8(1).u16(4).u16(5)),
          std::move(MsgBuilder().u8(0xE2).u8(1).u32(2).u8(3).u8(0).u8(0).u32(4).u16(5).u16(6)),
          std::move(MsgBuilder().u8(0xE5).u8(1).u32(1).u8(1).string("x").u16(2)), bless})
        expectEveryCutFails(message);

    const auto nineBytes = [](MsgBuilder& b) -> MsgBuilder& {
        for (int i = 0; i < 9; ++i)
            b.u8(0);
        return b;
    };
    expectLyingCountsReserveNothing({
        {"days", [](uint16_t n) { return std::move(MsgBuilder().u8(0xE4).u8(uint8_t(n)).u8(0).u8(0)); }},
        {"selectable items",
         [](uint16_t n) {
             return std::move(MsgBuilder().u8(0xE4).u8(1).u8(1).u8(0).u8(uint8_t(n)).u16(1).string("a").u32(1));
         }},
        {"bundles", [](uint16_t n) { return std::move(MsgBuilder().u8(0xE4).u8(1).u8(2).u8(uint8_t(n)).u8(9)); }},
        {"bonuses",
         [](uint16_t n) { return std::move(MsgBuilder().u8(0xE4).u8(0).u8(uint8_t(n)).string("bonus").u8(1)); }},
        {"history entries",
         [](uint16_t n) { return std::move(MsgBuilder().u8(0xE5).u8(uint8_t(n)).u32(1).u8(1).string("x").u16(2)); }},
        {"blessings", [](uint16_t n) { return std::move(MsgBuilder().u8(0x9B).u8(uint8_t(n)).u16(1).u8(2).u8(3)); }},
        {"blessing logs",
         [nineBytes](uint16_t n) {
             MsgBuilder b;
             nineBytes(b.u8(0x9B).u8(0)).u8(uint8_t(n)).u32(1).u8(2).string("log");
             return b;
         }},
    });
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xE5).u8(0), 0xE5));
    EXPECT_EQ(events(), Lines{"onRewardHistory({})"});
}
