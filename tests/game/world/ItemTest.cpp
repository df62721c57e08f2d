#include "game/world/Item.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "game/base/PositionFormat.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/world/AttachedEffect.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace itemcatalogue;

constexpr uint16_t Plain = 100, Coins = 101, SmallStack = 102, Fluid = 103, SmallSplash = 104, Wall = 105, Floors = 106,
                   Hanging = 107, NoPatterns = 108, NoPatternFluid = 109, Animated = 110, Expiring = 111;

// The item catalogue of these tests over a temporary resource root, a driven clock and the test's
// session.
class Items : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_lua.init();
        // Effects attached to the items raise their script events on their own class.
        g_lua.registerClass<AttachedEffect>();
        g_things.init();
        g_clock.setMicros(0);
    }
    void TearDown() override
    {
        g_sprites.unload();
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        g_clock.setMicros(0);
        CatalogueFixture::TearDown();
    }

    void loadItems()
    {
        load(m_dir, {
                        item({}),                                         // 100 plain
                        item({Stackable}, 4, 2),                          // 101 coins
                        item({Stackable}, 2, 2),                          // 102 stackable, other grid
                        item({FluidContainer}, 4, 2),                     // 103 fluid container
                        item({Splash}, 2, 1),                             // 104 splash of two patterns
                        item({}, 2, 2),                                   // 105 wall decoration
                        item({}, 2, 2, 3),                                // 106 three floors of patterns
                        item({Hangable}, 3),                              // 107 hangable
                        item({}, 0, 0, 0),                                // 108 no patterns at all
                        item({FluidContainer}, 0, 0, 0),                  // 109 fluid without patterns
                        item({}, 1, 1, 1, 3),                             // 110 three phases
                        item({WearOut, ClockExpire, Expire, ExpireStop}), // 111 expiring
                    });
    }

    static std::tuple<int, int, int> patterns(const ItemPtr& item)
    {
        return {item->getXPattern(), item->getYPattern(), item->getZPattern()};
    }

    TestSession session;
};

TEST_F(Items, CreateKeepsOnlyIdsInsideTheCatalogue)
{
    loadItems();
    struct Case
    {
        int id;
        uint32_t expected;
    };
    // 65636 is taken as a 16-bit number, which is 100.
    const Case cases[] = {{100, 100}, {111, 111}, {0, 0}, {112, 0}, {5000, 0}, {-1, 0}, {65636, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ItemPtr item = Item::create(c.id);
        EXPECT_EQ(item->getId(), c.expected);
        EXPECT_TRUE(item->isItem());
        EXPECT_EQ(patterns(item), std::make_tuple(0, 0, 0));
        EXPECT_EQ(item->getCountOrSubType(), 0);
        EXPECT_EQ(item->getColor(), Color::white);
    }
    const ItemPtr item = Item::create(Plain);
    item->setId(Coins);
    EXPECT_EQ(item->getId(), Coins);
    item->setId(70000);
    EXPECT_EQ(item->getId(), 0u);
}

// Once the catalogue no longer holds the id, every question about the type is answered as for a
// thing without one, after an error line each time it is asked.
TEST_F(Items, AnIdTheCatalogueLostLogsEachTimeItIsAsked)
{
    loadItems();
    const ItemPtr item = Item::create(Coins);
    item->setCount(7);
    g_things.terminate();
    g_things.init();
    LogCapture log;
    EXPECT_EQ(item->getThingType(), nullptr);
    EXPECT_EQ(item->getCount(), 1);
    EXPECT_FALSE(item->hasExpire());
    EXPECT_EQ(item->calculateAnimationPhase(), 0);
    EXPECT_EQ(countOccurrences(log.take(), "ERROR: invalid thing type client id 101 in category 0\n"), 4u);
}

// The type an item answers with is the catalogue's of its id as it is now: after a new id, in a
// clone, and after the catalogue was loaded again with other records in the same slots.
TEST_F(Items, TheTypeFollowsTheIdAndAReloadedCatalogue)
{
    loadItems();
    const ItemPtr thing = Item::create(Plain);
    EXPECT_EQ(thing->getThingType(), g_things.getRawThingType(Plain, ThingCategory::Item));
    thing->setId(Coins);
    EXPECT_EQ(thing->getThingType(), g_things.getRawThingType(Coins, ThingCategory::Item));
    EXPECT_TRUE(thing->isStackable());
    const ItemPtr copy = thing->clone();
    EXPECT_EQ(copy->getThingType(), thing->getThingType());

    load(m_dir, {item({}), item({}, 2, 2)});
    for (const ItemPtr& reloaded : {thing, copy}) {
        EXPECT_EQ(reloaded->getThingType(), g_things.getRawThingType(Coins, ThingCategory::Item));
        EXPECT_FALSE(reloaded->isStackable());
        EXPECT_EQ(reloaded->getThingType()->getNumPatternX(), 2);
    }
}

TEST_F(Items, CoinCountsPickTheirPlaceInTheFourByTwoGrid)
{
    loadItems();
    struct Case
    {
        int count;
        int x, y;
    };
    const Case cases[] = {{0, 0, 0},  {1, 0, 0},  {4, 3, 0},  {5, 0, 1},  {9, 0, 1},  {10, 1, 1},
                          {24, 1, 1}, {25, 2, 1}, {49, 2, 1}, {50, 3, 1}, {100, 3, 1}};
    const ItemPtr coins = Item::create(Coins);
    coins->setPosition(Position(101, 203, 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        coins->setCount(c.count);
        EXPECT_EQ(patterns(coins), std::make_tuple(c.x, c.y, 0));
        EXPECT_EQ(coins->getCount(), c.count);
    }
    // Another grid falls through to the position rule: 101 mod 2, 203 mod 2.
    const ItemPtr small = Item::create(SmallStack);
    small->setPosition(Position(101, 202, 7));
    small->setCount(50);
    EXPECT_EQ(patterns(small), std::make_tuple(1, 0, 0));
    // A count is a stackable item's only.
    const ItemPtr plain = Item::create(Plain);
    plain->setCount(50);
    EXPECT_EQ(plain->getCount(), 1);
    EXPECT_EQ(plain->getCountOrSubType(), 50);
}

TEST_F(Items, FluidsPickTheirPatternWithAndWithoutTheColourTable)
{
    loadItems();
    struct Case
    {
        uint16_t id;
        int subType;
        bool table;
        int x, y;
    };
    const Case cases[] = {
        // Kind 2 is colour 7 in the table: x 3 mod 4, y 1 mod 2.
        {Fluid, 2, true, 3, 1},
        {Fluid, 2, false, 2, 0},
        {Fluid, 21, true, 0, 0},
        {Fluid, 21, false, 1, 1},
        {Fluid, 0, true, 0, 0},
        {Fluid, 19, true, 2, 0},
        {Fluid, 20, true, 1, 0},
        // A splash follows the same rule; its single row takes y mod 1.
        {SmallSplash, 2, true, 1, 0},
        {SmallSplash, 5, false, 1, 0},
        // Types without patterns count them as one.
        {NoPatternFluid, 2, true, 0, 0},
        {NoPatternFluid, 7, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("item {} subtype {} table {}", c.id, c.subType, c.table));
        session.profile.set(Qmr::GameFeature::FluidColorTable, c.table);
        const ItemPtr fluid = Item::create(c.id);
        fluid->setPosition(Position(101, 203, 7));
        fluid->setCount(c.subType);
        EXPECT_EQ(patterns(fluid), std::make_tuple(c.x, c.y, 0));
        EXPECT_EQ(fluid->getSubType(), c.subType);
    }
}

TEST_F(Items, OtherItemsTakeTheirPatternFromTheirPosition)
{
    loadItems();
    struct Case
    {
        uint16_t id;
        Position position;
        int x, y, z;
    };
    const Case cases[] = {
        {Wall, Position(101, 203, 7), 1, 1, 0},
        {Wall, Position(100, 203, 7), 0, 1, 0},
        {Floors, Position(101, 202, 7), 1, 0, 1},
        {Floors, Position(101, 202, 8), 1, 0, 2},
        // In a container x is 65535.
        {Floors, Position(65535, 64 + 3, 2), 1, 1, 2},
        // Pattern counts of 0 count as 1 instead of dividing by zero.
        {NoPatterns, Position(101, 203, 7), 0, 0, 0},
        // A hangable item has no tile to hang on: its patterns stay 0.
        {Hanging, Position(101, 203, 7), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("item {} at {}", c.id, c.position));
        const ItemPtr item = Item::create(c.id);
        item->setPosition(c.position);
        EXPECT_EQ(patterns(item), std::make_tuple(c.x, c.y, c.z));
        // A count does not change the position rule; setting the same position keeps the patterns.
        item->setCount(3);
        EXPECT_EQ(patterns(item), std::make_tuple(c.x, c.y, c.z));
        item->setPosition(c.position);
        EXPECT_EQ(patterns(item), std::make_tuple(c.x, c.y, c.z));
    }
    // The null type of id 0 has no patterns either.
    const ItemPtr none = Item::create(0);
    none->setPosition(Position(101, 203, 7));
    none->setCount(4);
    EXPECT_EQ(patterns(none), std::make_tuple(0, 0, 0));
}

TEST_F(Items, TheWallHooksOfTheTilePickTheHangingPattern)
{
    struct Case
    {
        bool south, east;
        int patternsX;
        int x;
    };
    const Case cases[] = {{true, false, 2, 1}, {true, false, 1, 0},  {false, true, 2, 0}, {false, true, 3, 2},
                          {true, true, 3, 1},  {false, false, 3, 0}, {true, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("south {} east {} of {} patterns", c.south, c.east, c.patternsX));
        EXPECT_EQ(Item::hangingPattern(c.south, c.east, c.patternsX), c.x);
    }
}

TEST_F(Items, SubTypesOfPlainItemsFollowTheClientVersion)
{
    loadItems();
    struct Case
    {
        uint16_t version;
        uint16_t id;
        int count;
        int subType;
    };
    const Case cases[] = {{860, Plain, 5, 1}, {862, Plain, 5, 1}, {863, Plain, 5, 0}, {870, Plain, 5, 0},
                          {860, Fluid, 5, 5}, {870, Fluid, 0, 0}, {870, Coins, 9, 0}, {860, SmallSplash, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("item {} at version {}", c.id, c.version));
        session.profile.setClientVersion(c.version);
        const ItemPtr item = Item::create(c.id);
        item->setCount(c.count);
        EXPECT_EQ(item->getSubType(), c.subType);
    }
}

TEST_F(Items, ExpiryFlagsComeFromTheType)
{
    loadItems();
    const ItemPtr expiring = Item::create(Expiring);
    EXPECT_TRUE(expiring->hasWearOut());
    EXPECT_TRUE(expiring->hasClockExpire());
    EXPECT_TRUE(expiring->hasExpire());
    EXPECT_TRUE(expiring->hasExpireStop());
    const ItemPtr plain = Item::create(Plain);
    EXPECT_FALSE(plain->hasWearOut());
    EXPECT_FALSE(plain->hasClockExpire());
    EXPECT_FALSE(plain->hasExpire());
    EXPECT_FALSE(plain->hasExpireStop());
}

// Items without an animator step through their phases with the clock, every item of the type alike.
TEST_F(Items, AnimationFollowsTheClockInStepsOfTheItemTicks)
{
    loadItems();
    const ItemPtr first = Item::create(Animated), second = Item::create(Animated);
    struct Case
    {
        int64_t millis;
        int phase;
    };
    const Case cases[] = {{0, 0}, {499, 0}, {500, 1}, {1499, 2}, {1500, 0}, {2100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millis);
        g_clock.setMicros(c.millis * 1000);
        EXPECT_EQ(first->calculateAnimationPhase(), c.phase);
        EXPECT_EQ(second->calculateAnimationPhase(), c.phase);
    }
    first->setAnimate(false);
    EXPECT_EQ(first->calculateAnimationPhase(), 0);
    g_clock.setMicros(500'000);
    EXPECT_EQ(Item::create(Plain)->calculateAnimationPhase(), 0);
}

// With timed phases the type's own animator decides: 150 ms into phases of 100 ms it shows phase 1,
// where the clock steps of 500 ms would still show 0.
TEST_F(Items, AnAnimatedTypeWithAnAnimatorUsesItsPhase)
{
    session.profile.set(Qmr::GameFeature::TimedAnimationPhases);
    datfixtures::Record timed = item({}, 1, 1, 1, 3);
    timed.groups[0].animation.durations = {{100, 100}, {100, 100}, {100, 100}};
    datfixtures::Layout layout;
    layout.timedAnimationPhases = true;
    load(m_dir, {timed}, layout);
    const ItemPtr item = Item::create(100);
    ASSERT_NE(item->getThingType()->getIdleAnimator(), nullptr);
    g_clock.setMicros(150'000);
    EXPECT_EQ(item->calculateAnimationPhase(), 1);
}

TEST_F(Items, AClonesCopiesEveryFieldAndListsTheSameAttachments)
{
    loadItems();
    const ItemPtr source = Item::create(Coins);
    source->setPosition(Position(65535, 64 + 2, 3));
    source->setStackPos(4);
    source->setCount(25);
    source->setTier(3);
    source->setCharges(12);
    source->setDurationTime(9000);
    source->setTooltip("shiny");
    source->setColor(Color(10, 20, 30, 200));
    source->setMarkedColor(Color::red);
    source->setHighlightColor(Color::blue);
    source->setAnimate(false);
    source->setDrawable(false);
    source->setScaleFactor(2.0f, 1000);
    g_clock.setMicros(500'000);

    const auto effect = std::make_shared<AttachedEffect>();
    effect->setHideOwner(true);
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    source->attachEffect(effect);

    const ItemPtr copy = source->clone();
    ASSERT_NE(copy, source);
    EXPECT_EQ(copy->getId(), uint32_t(Coins));
    EXPECT_EQ(copy->getPosition(), source->getPosition());
    EXPECT_EQ(copy->getStackPos(), 3);
    EXPECT_EQ(patterns(copy), std::make_tuple(2, 1, 0));
    EXPECT_EQ(copy->getCount(), 25);
    EXPECT_EQ(copy->getTier(), 3);
    EXPECT_EQ(copy->getCharges(), 12u);
    EXPECT_EQ(copy->getDurationTime(), 9000u);
    EXPECT_EQ(copy->getTooltip(), "shiny");
    EXPECT_EQ(copy->getColor(), Color(10, 20, 30, 200));
    EXPECT_EQ(copy->getMarkedColor(), Color::red);
    EXPECT_EQ(copy->getHighlightColor(), Color::blue);
    EXPECT_FALSE(copy->canAnimate());
    EXPECT_FALSE(copy->isDrawable());
    // The scale timer is copied, not restarted: half-way there, as the source is.
    EXPECT_FLOAT_EQ(copy->getScaleFactor(), 1.0f);

    EXPECT_EQ(copy->getAttachedEffects(), source->getAttachedEffects());
    EXPECT_EQ(copy->getOwnerHiddenCount(), 1);
    // The record is the clone's own: detaching from the clone leaves the source's list alone.
    EXPECT_TRUE(copy->detachEffect(effect));
    EXPECT_EQ(source->getAttachedEffects().size(), 1u);
    EXPECT_EQ(copy->getOwnerHiddenCount(), 0);
    source->clearAttachedEffects(true);
    g_dispatcher.poll();
}

} // namespace
