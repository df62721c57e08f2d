// The trade windows and the outfit window through the dispatch of a logged-in protocol: the layouts
// of each client version band and feature, the values the scripts receive, and hostile lengths.
#include "game/world/AttachedEffect.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

using gameserver::Bytes;
using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameTrade : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        watch({"onOwnTrade", "onCounterTrade", "onOpenNpcTrade", "onPlayerGoods", "onOpenOutfitWindow"});
    }
};

// Both offers share one layout; the name is capitalised only under CapitalizeCreatureNames.
TEST_F(ProtocolGameTrade, OwnAndCounterOffers)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x7D).string("sir knight").u8(0), 0x7D));
    EXPECT_EQ(events(), Lines{"onOwnTrade(sir knight, {})"});

    const auto offer = MsgBuilder().u8(0x7E).string("sir knight").u8(2).u16(stackableItem()).u8(5).u16(plainItem());
    ASSERT_TRUE(dispatchExact(offer, 0x7E));
    EXPECT_EQ(events(),
              Lines{fmt::format("onCounterTrade(sir knight, {{item {}/5, item {}/0}})", stackableItem(), plainItem())});

    features({Feature::CapitalizeCreatureNames});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x7D).string("sir knight of  the east").u8(0), 0x7D));
    EXPECT_EQ(events(), Lines{"onOwnTrade(Sir Knight Of  The East, {})"});
}

// The NPC goods: the NPC name under NpcTradeName, a u16 and a text above 1280, a u8 count below 900.
TEST_F(ProtocolGameTrade, NpcTradeLayouts)
{
    struct Case
    {
        uint16_t version;
        std::vector<Feature> features;
    };
    const std::vector<Case> cases = {
        {899, {}}, {900, {}}, {1280, {}}, {1281, {}}, {1098, {Feature::NpcTradeName}}, {1300, {Feature::NpcTradeName}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        features(c.features);
        MsgBuilder b;
        b.u8(0x7A);
        if (g_game.getFeature(Feature::NpcTradeName))
            b.string("Ann");
        if (c.version > 1280)
            b.u16(3).string("gold");
        if (c.version < 900)
            b.u8(2);
        else
            b.u16(2);
        b.u16(stackableItem()).u8(4).string("coins").u32(10).u32(20).u32(4000000000u);
        b.u16(plainItem()).u8(0).string("chair").u32(0).u32(1).u32(2);
        ASSERT_TRUE(dispatchExact(b, 0x7A));
        EXPECT_EQ(events(),
                  Lines{fmt::format(
                      "onOpenNpcTrade({{{{item {}/4, coins, 10, 20, 4000000000}}, {{item {}/0, chair, 0, 1, 2}}}})",
                      stackableItem(), plainItem())});
    }
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x7A).string("Ann").u16(0).string("").u16(0), 0x7A));
    EXPECT_EQ(events(), Lines{"onOpenNpcTrade({})"});
}

// The money: u32 up to 972, u64 from 973, from the balances of resources 0 and 1 above 1280; the
// count: u8 up to 1333, u16 from 1334; each amount u16 only under TradeAmountU16.
TEST_F(ProtocolGameTrade, PlayerGoodsLayouts)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    player->setResourceBalance(Qmr::ResourceTypes_t::Resource0, 1000);
    player->setResourceBalance(Qmr::ResourceTypes_t::Resource1, 234);
    struct Case
    {
        uint16_t version;
        bool wideAmount;
        std::string money;
    };
    const std::vector<Case> cases = {{972, false, "4000000000"}, {973, false, "5000000000"}, {1280, true, "5000000000"},
                                     {1281, false, "1234"},      {1333, true, "1234"},       {1334, false, "1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        features(c.wideAmount ? std::vector<Feature>{Feature::TradeAmountU16} : std::vector<Feature>{});
        MsgBuilder b;
        b.u8(0x7B);
        if (c.version <= 972)
            b.u32(4000000000u);
        else if (c.version <= 1280)
            b.u64(5000000000ull);
        if (c.version <= 1333)
            b.u8(2);
        else
            b.u16(2);
        for (const int amount : {7, 200}) {
            b.u16(stackableItem());
            if (c.wideAmount)
                b.u16(static_cast<uint16_t>(amount * 10));
            else
                b.u8(static_cast<uint8_t>(amount));
        }
        ASSERT_TRUE(dispatchExact(b, 0x7B));
        const int factor = c.wideAmount ? 10 : 1;
        EXPECT_EQ(events(), Lines{fmt::format("onPlayerGoods({0}, {{{{item {3}/0, {1}}}, {{item {3}/0, {2}}}}})",
                                              c.money, 7 * factor, 200 * factor, stackableItem())});
    }
}

// From 1334 the count is a u16: all 300 goods arrive.
TEST_F(ProtocolGameTrade, MoreThan255PlayerGoods)
{
    useVersion(1334);
    features({});
    run("function g_game.onPlayerGoods(money, goods) __goods = goods end", 0);
    MsgBuilder b;
    b.u8(0x7B).u16(300);
    for (int i = 0; i < 300; ++i)
        b.u16(static_cast<uint16_t>(plainItem() + i)).u8(static_cast<uint8_t>(i));
    ASSERT_TRUE(dispatchExact(b, 0x7B));
    EXPECT_EQ(eval("#__goods .. ' ' .. __goods[300][1]:getId() - __goods[1][1]:getId() .. ' ' .. __goods[300][2]"),
              "300 299 43");
}

class ProtocolGameOutfitWindow : public ProtocolGameTrade
{
protected:
    // The current outfit block: look type 1 with its colours, the mount under OutfitMount (with its
    // colours above 1280 when it is not 0) and the extras under OutfitExtras.
    static void currentOutfit(MsgBuilder& b, uint16_t mount = 0)
    {
        if (g_game.getFeature(Feature::OutfitLookTypeU16))
            b.u16(1);
        else
            b.u8(1);
        b.u8(1).u8(2).u8(3).u8(4);
        if (g_game.getFeature(Feature::OutfitAddonsByte))
            b.u8(0);
        if (g_game.getFeature(Feature::OutfitMount)) {
            b.u16(mount);
            if (g_game.getClientVersion() > 1280 && mount != 0)
                b.u8(0).u8(0).u8(0).u8(0);
        }
        if (g_game.getFeature(Feature::OutfitExtras))
            b.u16(0).u16(0).u16(0).string("");
    }

    // Keeps the event's creatures and lists in the globals __creature, __outfits, __mount, __mounts.
    void keepArguments()
    {
        run("function g_game.onOpenOutfitWindow(creature, outfits, mount, mounts) __creature = creature "
            "__outfits = outfits __mount = mount __mounts = mounts end",
            0);
    }
};

// Without OutfitWindowList the list is a range of look types: 3..9 gives seven, 10..5 none (and
// the mount list follows). The range ends at the creature catalogue's last look type (the fixture
// has outfits 1 to 10), with one warning for the range cut: 9..65535 gives 9 and 10, 11..20 none.
TEST_F(ProtocolGameOutfitWindow, LookTypeRanges)
{
    useVersion(1100);
    features({});
    MsgBuilder b;
    b.u8(0xC8);
    currentOutfit(b);
    b.u8(3).u8(9);
    ASSERT_TRUE(dispatchExact(b, 0xC8));
    EXPECT_EQ(events(), Lines{"onOpenOutfitWindow(Creature, {{3, , 0, 0}, {4, , 0, 0}, {5, , 0, 0}, {6, , 0, 0}, "
                              "{7, , 0, 0}, {8, , 0, 0}, {9, , 0, 0}}, nil, {}, {}, {}, {}, {}, {})"});
    EXPECT_EQ(m_log, Lines{});

    features({Feature::OutfitMount});
    MsgBuilder empty;
    empty.u8(0xC8);
    currentOutfit(empty, 7);
    empty.u8(10).u8(5).u8(1).u16(7).string("horse");
    ASSERT_TRUE(dispatchExact(empty, 0xC8));
    EXPECT_EQ(events(), Lines{"onOpenOutfitWindow(Creature, {}, Creature, {{7, horse, 0}}, {}, {}, {}, {}, {})"});
    EXPECT_EQ(m_log, Lines{});

    features({Feature::OutfitLookTypeU16});
    const struct
    {
        uint16_t first;
        uint16_t last;
        const char* outfits;
    } cut[] = {{9, 65535, "{{9, , 0, 0}, {10, , 0, 0}}"}, {11, 20, "{}"}};
    for (const auto& c : cut) {
        SCOPED_TRACE(c.first);
        MsgBuilder top;
        top.u8(0xC8);
        currentOutfit(top);
        top.u16(c.first).u16(c.last);
        ASSERT_TRUE(dispatchExact(top, 0xC8));
        EXPECT_EQ(
            events(),
            Lines{fmt::format("onOpenOutfitWindow(Creature, {}, nil, {{}}, {{}}, {{}}, {{}}, {{}}, {{}})", c.outfits)});
        EXPECT_EQ(m_log, Lines{"WARNING: " + fmt::format(fmt::runtime(ProtocolGame::OutfitRangeCut), c.first, c.last,
                                                         gameserver::ThingFixture::OutfitCount)});
    }
}

// Above 1280: four spare bytes when the current outfit has no mount (the outfit reader took the
// colours of a mount), a u16, u16 counts, kinds with the u32 of kind 1, and three spare bytes
// with or without familiars.
TEST_F(ProtocolGameOutfitWindow, ListsAbove1280)
{
    useVersion(1300);
    for (const uint16_t mount : {0, 7}) {
        SCOPED_TRACE(mount);
        features({Feature::OutfitWindowList, Feature::OutfitMount, Feature::OutfitLookTypeU16});
        MsgBuilder b;
        b.u8(0xC8);
        currentOutfit(b, mount);
        if (mount == 0)
            b.u8(9).u8(9).u8(9).u8(9);
        b.u16(0);
        b.u16(2).u16(128).string("citizen").u8(3).u8(1).u32(999).u16(129).string("hunter").u8(0).u8(0);
        b.u16(1).u16(7).string("horse").u8(1).u32(5);
        b.u8(0).u8(0).u8(0);
        ASSERT_TRUE(dispatchExact(b, 0xC8));
        EXPECT_EQ(events(), Lines{"onOpenOutfitWindow(Creature, {{128, citizen, 3, 1}, {129, hunter, 0, 0}}, Creature, "
                                  "{{7, horse, 1}}, {}, {}, {}, {}, {})"});
    }

    features({Feature::OutfitWindowList, Feature::Familiars, Feature::OutfitExtras});
    MsgBuilder b;
    b.u8(0xC8);
    currentOutfit(b);
    b.u8(0).u8(0).u8(0).u8(0).u16(0);
    b.u16(0);
    b.u16(2).u16(3).string("cat").u8(1).u32(8).u16(4).string("owl").u8(0);
    b.u8(0).u8(0).u8(0);
    b.u8(1).u16(11).string("wings").u8(0).u8(2).u16(21).string("glow").u16(22).string("spark").u8(1).u16(31).string(
        "outline");
    ASSERT_TRUE(dispatchExact(b, 0xC8));
    EXPECT_EQ(events(), Lines{"onOpenOutfitWindow(Creature, {}, nil, {}, {{3, cat}, {4, owl}}, {{11, wings}}, {}, "
                              "{{21, glow}, {22, spark}}, {{31, outline}})"});
}

// Up to 1280 the counts are u8 and no kind follows an entry.
TEST_F(ProtocolGameOutfitWindow, ListsUpTo1280)
{
    useVersion(1280);
    features({Feature::OutfitWindowList, Feature::OutfitMount});
    MsgBuilder b;
    b.u8(0xC8);
    currentOutfit(b, 7);
    b.u8(1).u16(128).string("citizen").u8(2);
    b.u8(1).u16(7).string("horse");
    ASSERT_TRUE(dispatchExact(b, 0xC8));
    EXPECT_EQ(events(), Lines{"onOpenOutfitWindow(Creature, {{128, citizen, 2, 0}}, Creature, {{7, horse, 0}}, {}, {}, "
                              "{}, {}, {})"});
}

// The previews face south; the outfit one wears the current outfit and copies of the player's
// attached effects, the mount one shows the mount's look type alone.
TEST_F(ProtocolGameOutfitWindow, PreviewCreatures)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    for (const uint16_t id : {5, 6}) {
        auto effect = std::make_shared<AttachedEffect>();
        effect->setId(id);
        player->attachEffect(effect);
    }
    keepArguments();
    features({Feature::OutfitMount});
    MsgBuilder b;
    b.u8(0xC8);
    currentOutfit(b, 7);
    b.u8(1).u8(1).u8(0);
    ASSERT_TRUE(dispatchExact(b, 0xC8));

    EXPECT_EQ(eval("__creature:getOutfit().type .. ' ' .. __creature:getOutfit().body .. ' ' .. "
                   "__creature:getOutfit().mount .. ' ' .. __creature:getDirection()"),
              "1 2 7 2");
    EXPECT_EQ(eval("__mount:getOutfit().type .. ' ' .. __mount:getOutfit().body .. ' ' .. __mount:getOutfit().mount .. "
                   "' ' .. __mount:getDirection()"),
              "7 0 0 2");
    const std::string copies = "local mine = g_game.getLocalPlayer():getAttachedEffects() "
                               "local theirs = __creature:getAttachedEffects() "
                               "return #theirs .. ' ' .. theirs[1]:getId() .. ' ' .. theirs[2]:getId() .. ' ' .. "
                               "tostring(theirs[1] ~= mine[1] and theirs[2] ~= mine[2])";
    ASSERT_EQ(run(copies, 1), 1);
    EXPECT_EQ(g_lua.popString(), "2 5 6 true");
    run("__creature:clearAttachedEffects()", 0);
    EXPECT_EQ(player->getAttachedEffects().size(), 2u);
}

// Every trade and outfit-window message cut short at every length fails with the read error and
// raises nothing.
TEST_F(ProtocolGameOutfitWindow, TruncatedMessagesRaiseNothing)
{
    useVersion(1300);
    features({Feature::OutfitWindowList, Feature::OutfitMount, Feature::Familiars, Feature::OutfitExtras,
              Feature::NpcTradeName, Feature::TradeAmountU16});
    MsgBuilder outfit;
    outfit.u8(0xC8);
    currentOutfit(outfit, 0);
    outfit.u8(0).u8(0).u8(0).u8(0).u16(0);
    outfit.u16(1).u16(128).string("citizen").u8(0).u8(1).u32(1);
    outfit.u16(1).u16(7).string("horse").u8(0);
    outfit.u16(1).u16(3).string("cat").u8(0);
    outfit.u8(0).u8(0).u8(0);
    outfit.u8(1).u16(1).string("w").u8(0).u8(0).u8(1).u16(2).string("s");
    const std::vector<MsgBuilder> messages = {
        outfit,
        MsgBuilder().u8(0x7D).string("Ann").u8(1).u16(stackableItem()).u8(2),
        MsgBuilder().u8(0x7E).string("Ann").u8(1).u16(plainItem()),
        MsgBuilder()
            .u8(0x7A)
            .string("Ann")
            .u16(1)
            .string("gold")
            .u16(1)
            .u16(plainItem())
            .u8(0)
            .string("c")
            .u32(1)
            .u32(2)
            .u32(3),
        MsgBuilder().u8(0x7B).u8(1).u16(plainItem()).u16(4),
    };
    for (const MsgBuilder& message : messages) {
        const Bytes& whole = message.build();
        ASSERT_TRUE(dispatchExact(message, whole[0]));
        ASSERT_EQ(events().size(), 1u);
        for (size_t length = 1; length < whole.size(); ++length) {
            SCOPED_TRACE(fmt::format("opcode 0x{:02X} cut to {} bytes", whole[0], length));
            const auto lines = dispatch(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(isEofFailure(lines.back())) << lines.back();
            EXPECT_EQ(events(), Lines{});
        }
    }
}

// A peer that lies about the counts cannot make the client hold more than the packet carries: a
// u16 count of 65535 with nothing behind it fails at once, and a whole range of look types is
// bounded by the creature catalogue (look types 0 to 10 here), not by the 65536 numbers there are.
TEST_F(ProtocolGameOutfitWindow, LyingCountsStayBounded)
{
    useVersion(1300);
    features({Feature::OutfitWindowList, Feature::OutfitLookTypeU16});
    const std::vector<Bytes> lies = {
        MsgBuilder().u8(0x7A).u16(0).string("").u16(65535).build(),
        MsgBuilder().u8(0x7B).u16(65535).build(),
        [&] {
            MsgBuilder b;
            b.u8(0xC8);
            currentOutfit(b);
            b.u8(0).u8(0).u8(0).u8(0).u16(0).u16(65535);
            return b.build();
        }(),
    };
    for (const Bytes& lie : lies) {
        SCOPED_TRACE(static_cast<int>(lie[0]));
        const auto lines = dispatch(lie);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(isEofFailure(lines.back())) << lines.back();
        EXPECT_EQ(events(), Lines{});
    }

    useVersion(1100);
    features({Feature::OutfitLookTypeU16});
    keepArguments();
    MsgBuilder range;
    range.u8(0xC8);
    currentOutfit(range);
    range.u16(0).u16(65535);
    ASSERT_TRUE(dispatchExact(range, 0xC8));
    EXPECT_EQ(eval("#__outfits .. ' ' .. __outfits[1][1] .. ' ' .. __outfits[#__outfits][1]"), "11 0 10");
}
