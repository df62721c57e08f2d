/*
 * Checks the ThingType record by itself, without a manager or loaded files. Most tests set the
 * 64-bit flags word or a few fields and read them back through the accessors. The flag tests try a
 * bit alone and then all bits but that one, which pins each accessor to a single bit. The others
 * cover the defaults, the mean price and the source of the animation phase count.
 */
#include "game/assets/ThingType.h"

#include "game/assets/Animator.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A new record is null until told otherwise, and its defaults are not all zero: a reader of the
// width, height or opaque value has to expect -1 on a record that was never filled.
TEST(ThingType, FreshRecordHasTheDefaults)
{
    const ThingType type;
    EXPECT_TRUE(type.isNull());
    EXPECT_EQ(type.getCategory(), ThingCategory::Invalid);
    EXPECT_EQ(type.getWidth(), -1);
    EXPECT_EQ(type.getHeight(), -1);
    EXPECT_EQ(type.getLight().color, 215);
    EXPECT_EQ(type.getLight().intensity, 0);
    EXPECT_EQ(type.getAnimationPhases(), 0);
    EXPECT_EQ(type.getOpaque(), -1);
    EXPECT_EQ(type.getOpacity(), 1.0f);
    EXPECT_EQ(type.getFlags(), 0u);
}

// Each attribute tests the one bit of the table, none for the attributes without one.
TEST(ThingType, AttributesTestTheirTableBits)
{
    struct Case
    {
        int attr;
        int bit; // -1: no bit
    };
    std::vector<Case> cases;
    // Builds the expected table for the values 0 to 255. Attribute numbers and bit numbers part at
    // 9: attribute 9 has bit 10, as bit 9 belongs to attribute 254. From there 20 gives bit 21,
    // while 41 gives bit 40. Values that meet no branch, such as 38, keep -1.
    for (int attr = 0; attr < 256; ++attr) {
        int bit = -1;
        if (attr <= 8)
            bit = attr;
        else if (attr == 9)
            bit = 10;
        else if (attr <= 36)
            bit = attr + 1;
        else if (attr == 37)
            bit = 43;
        else if (attr >= 39 && attr <= 43)
            bit = attr - 1;
        else if (attr == 44)
            bit = 45;
        else if (attr == 251)
            bit = 44;
        else if (attr == 254)
            bit = 9;
        cases.push_back({attr, bit});
    }

    ThingType all;
    all.setFlags(~uint64_t(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        const auto attr = static_cast<ThingAttr>(c.attr);
        // With all bits set, the answer depends only on whether the attribute has a bit at all.
        EXPECT_EQ(all.hasAttr(attr), c.bit >= 0);
        if (c.bit < 0)
            continue;
        ThingType one;
        // The 1 has to be 64 bits wide, since the bits go up to 45 and a shift of a plain int
        // would overflow.
        one.setFlags(uint64_t(1) << c.bit);
        EXPECT_TRUE(one.hasAttr(attr));
        one.setFlags(~(uint64_t(1) << c.bit));
        EXPECT_FALSE(one.hasAttr(attr));
    }
    EXPECT_FALSE(all.hasAttr(ThingAttr::LastAttr));
    EXPECT_FALSE(all.hasAttr(static_cast<ThingAttr>(38)));
    EXPECT_EQ(thingAttrFlag(ThingAttr::Chargeable), uint64_t(1) << 9);
    EXPECT_EQ(thingAttrFlag(ThingAttr::WritableOnce), uint64_t(1) << 10);
    EXPECT_EQ(thingAttrFlag(ThingAttr::TopEffect), uint64_t(1) << 43);
}

TEST(ThingType, FlagAccessorsReadTheirBits)
{
    struct Case
    {
        bool (ThingType::*accessor)() const;
        int bit;
    };
    // These numbers are bits, not attribute values: isTopEffect reads bit 43, which the table
    // above gives to attribute 37. Bit 47 of isAmmo belongs to no attribute there, so hasAttr
    // cannot ask for it.
    const Case cases[] = {
        {&ThingType::isGround, 0},         {&ThingType::isChargeable, 9},   {&ThingType::isWritableOnce, 10},
        {&ThingType::blockProjectile, 15}, {&ThingType::isNotPathable, 16}, {&ThingType::hasLight, 22},
        {&ThingType::isFullGround, 31},    {&ThingType::isMarketable, 34},  {&ThingType::hasWearOut, 38},
        {&ThingType::isPodium, 42},        {&ThingType::isTopEffect, 43},   {&ThingType::isAmmo, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        ThingType type;
        EXPECT_FALSE((type.*c.accessor)());
        type.setFlags(uint64_t(1) << c.bit);
        EXPECT_TRUE((type.*c.accessor)());
        type.setFlags(~(uint64_t(1) << c.bit));
        EXPECT_FALSE((type.*c.accessor)());
    }
}

TEST(ThingType, SetPathableClearsOrSetsTheNotPathableBit)
{
    ThingType type;
    // Bit 0 is the ground flag. It is set first to show that setPathable leaves the other bits
    // alone.
    type.setFlags(1);
    // The stored bit has the opposite sense, so false sets it and true clears it.
    type.setPathable(false);
    EXPECT_TRUE(type.isNotPathable());
    EXPECT_TRUE(type.isGround());
    type.setPathable(true);
    EXPECT_FALSE(type.isNotPathable());
    EXPECT_EQ(type.getFlags(), 1u);
}

TEST(ThingType, MeanPriceIsFixedForCoinsElseTheMeanBuyPrice)
{
    struct Case
    {
        uint16_t id;
        std::vector<uint32_t> buyPrices;
        int price;
    };
    // Ids 3043, 3031 and 3035 have fixed prices that sellers do not change: 7 and 9 still give
    // 100, not 8. Other ids take the mean in whole numbers, so 5 and 6 give 11 / 2 = 5, and no
    // sellers give 0 without a division by zero. 0xFFFFFFFF read as a signed value is -1.
    const Case cases[] = {
        {3043, {}, 10000},
        {3043, {5}, 10000},
        {3031, {}, 1},
        {3035, {7, 9}, 100},
        {100, {}, 0},
        {100, {5, 6}, 5},
        {100, {7}, 7},
        // Summed as signed 32-bit values: two prices of 2^31 wrap to 0.
        {100, {0x80000000u, 0x80000000u}, 0},
        {100, {0xFFFFFFFFu}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ThingType type;
        type.setId(c.id);
        std::vector<NPCData> sellers;
        // The price goes into the fourth member of NPCData, the one the mean is taken from.
        for (uint32_t price : c.buyPrices)
            sellers.push_back(NPCData{"npc", "town", 0, price, 0, ""});
        type.setNpcSaleData(sellers);
        EXPECT_EQ(type.getMeanPrice(), c.price);
    }
}

TEST(ThingType, AnimationPhasesComeFromTheMovingAnimatorWhenThereIsOne)
{
    ThingType type;
    type.setAnimationPhases(5);
    EXPECT_EQ(type.getAnimationPhases(), 5);
    // The second argument alone does not count: its animator has 2 phases, but the answer stays at
    // the 5 set above.
    type.setAnimators(nullptr, std::make_unique<Animator>(std::vector<Animator::PhaseDuration>(2), true, 0, 0));
    EXPECT_EQ(type.getAnimationPhases(), 5);
    // An animator in the first place takes over, so its 3 phases hide the stored count of 5.
    type.setAnimators(std::make_unique<Animator>(std::vector<Animator::PhaseDuration>(3), true, 0, 0), nullptr);
    EXPECT_EQ(type.getAnimationPhases(), 3);
}

} // namespace
