#include "game/map/Tile.h"

#include "engine/app/GraphicalApplication.h"
#include "game/world/Effect.h"
#include "game/world/FrameRateEconomy.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/world/EffectFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Effects 1 (one square, five phases of 75 ms: 375 ms, repeat threshold 75 ms) and 2 (two by two
// squares, five phases) on a tile, with the forced effect thinning off or on.
class TileEffects : public EffectCatalogue<CatalogueFixture>
{
protected:
    void SetUp() override
    {
        EffectCatalogue::SetUp();
        datfixtures::Record large = effectRecord(5);
        large.groups[0].width = 2;
        large.groups[0].height = 2;
        large.groups[0].sprites = std::vector<uint32_t>(4 * 5, 1);
        load({effectRecord(5), large}, {});
        FrameRateEconomy::setFpsOverride(60);
        g_app.setMaxFps(60);
        g_app.forceEffectOptimization(false);
    }
    void TearDown() override
    {
        g_app.forceEffectOptimization(true);
        g_app.setMaxFps(0);
        FrameRateEconomy::setFpsOverride(std::nullopt);
        EffectCatalogue::TearDown();
    }

    EffectPtr addAt(int64_t millis, uint32_t id)
    {
        at(millis);
        auto made = std::make_shared<Effect>();
        made->setId(id);
        tile->addThing(made, 0);
        return made;
    }
    std::vector<EffectPtr> listed() const { return tile->getEffects() ? *tile->getEffects() : std::vector<EffectPtr>(); }

    TilePtr tile = std::make_shared<Tile>(Position(100, 100, 7));
};

// The same effect again within the threshold is dropped; later it goes in front, starting when
// a third of the first one's time has passed.
TEST_F(TileEffects, RepeatedEffectIsDroppedOrStaggered)
{
    const EffectPtr first = addAt(0, 1);
    EXPECT_EQ(first->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(first->getDuration(), 375);

    const EffectPtr early = addAt(75, 1);
    EXPECT_EQ(listed(), std::vector<EffectPtr>{first});
    EXPECT_EQ(early->getPosition(), Position());
    EXPECT_EQ(early->getDuration(), 0);

    const EffectPtr second = addAt(76, 1);
    EXPECT_EQ(listed(), (std::vector<EffectPtr>{second, first}));
    EXPECT_EQ(second->getDrawDelay(), 125 - 76);

    // Another id does not interact; the start delay never goes below 0.
    const EffectPtr other = addAt(80, 2);
    EXPECT_EQ(other->getDrawDelay(), 0);
    const EffectPtr third = addAt(300, 1);
    EXPECT_EQ(third->getDrawDelay(), 0);
    EXPECT_EQ(listed().size(), 4u);
}

// With thinning on, a larger effect stops the smaller one under it from drawing; a smaller effect
// over a larger one waits the larger one's time divided by 1.5, less its age.
TEST_F(TileEffects, ThinningHidesSmallerEffectsUnderLargerOnes)
{
    g_app.forceEffectOptimization(true);
    const EffectPtr small = addAt(0, 1);
    const EffectPtr large = addAt(100, 2);
    EXPECT_FALSE(small->isDrawable());
    EXPECT_TRUE(large->isDrawable());
    EXPECT_EQ(large->getDrawDelay(), 0);
    EXPECT_EQ(listed(), (std::vector<EffectPtr>{large, small}));

    const EffectPtr over = addAt(200, 1);
    EXPECT_TRUE(large->isDrawable());
    EXPECT_EQ(over->getDrawDelay(), 250 - 100);
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(TileEffects, EffectRemovalAnswersWhetherItWasListed)
{
    const EffectPtr made = addAt(0, 1);
    const uint32_t flags = tile->getFlags();
    EXPECT_TRUE(tile->removeThing(made));
    EXPECT_FALSE(tile->removeThing(made));
    EXPECT_EQ(tile->getFlags(), flags);
    EXPECT_TRUE(listed().empty());

    auto stranger = std::make_shared<Effect>();
    stranger->setId(1);
    EXPECT_FALSE(std::make_shared<Tile>(Position(1, 1, 7))->removeThing(stranger));
}

} // namespace
