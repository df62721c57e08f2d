#include "game/map/Tile.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPool.h"
#include "game/map/MapView.h"
#include "game/world/Effect.h"
#include "game/world/FrameRateEconomy.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/base/TestProfile.h"
#include "tests/game/world/CreatureDrawFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace creaturedraw;

const Point At(100, 50);
const Position Here(100, 100, 7);

// The session of the tile drawing: version 1098 (the map holds the local player the test makes).
struct DrawSession
{
    TestProfile profile{1098};
};

// Tiles and their things drawn into the real FOREGROUND_MAP pool, with the frame-rate switches of
// the application at their start values afterwards.
class X11TileDrawing : public CreatureDrawTest
{
protected:
    void SetUp() override
    {
        CreatureDrawTest::SetUp();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<Effect, Thing>();
        g_lua.registerClass<Tile, AttachableObject>();
        // The MAP pool keeps its batches in the order they were added.
        g_drawPool.get(DrawPoolType::Map)->getFrameBuffer()->resize(Size(TargetWidth, TargetHeight));
    }

    std::vector<Entry> mapFrame(const std::function<void()>& draw) { return frame(draw, 1000, 1.0f, DrawPoolType::Map); }
    void TearDown() override
    {
        g_map.setLocalPlayer(nullptr);
        g_app.setDrawEffectOnTop(false);
        g_app.optimize(true);
        g_app.forceEffectOptimization(true);
        g_app.setMaxFps(0);
        FrameRateEconomy::setFpsOverride(std::nullopt);
        CreatureDrawTest::TearDown();
    }

    static ItemPtr item(uint16_t id) { return Item::create(id); }
    static EffectPtr effect(uint16_t id = 1)
    {
        auto made = std::make_shared<Effect>();
        made->setId(id);
        return made;
    }

    // The draw order `thing` gets from drawThing: five markers stand in orders 0 to 4, so the
    // thing's batch follows the marker of its own order. The pool's order afterwards goes to
    // `orderAfter`.
    int drawOrderOf(const ThingPtr& thing)
    {
        const std::vector<Entry> entries = frame([&] {
            for (int order = 0; order < 5; ++order) {
                g_drawPool.setDrawOrder(DrawOrder(order));
                g_drawPool.addFilledRect(Rect(order, 0, 1, 1), Color(uint8_t(order + 1), 0, 0, 255));
            }
            g_drawPool.setDrawOrder(DrawOrder::First);
            uint8_t elevation = 0;
            Tile::drawThing(*thing, At, ThingDrawPass::Sprites, elevation, nullptr);
            orderAfter = g_drawPool.current()->getDrawOrder();
        });
        for (size_t i = 0; i < entries.size(); ++i) {
            const Color& colour = entries[i].color;
            const bool marker = colour.r() >= 1 && colour.r() <= 5 && colour.g() == 0 && colour.b() == 0;
            if (!marker)
                return int(i) - 1;
        }
        return -1;
    }

    TilePtr tile(const Position& position = Here) { return std::make_shared<Tile>(position); }

    DrawSession drawSession;
    DrawOrder orderAfter = DrawOrder::Last;
};

TEST_F(X11TileDrawing, EachThingGetsTheDrawOrderOfItsKind)
{
    struct Case
    {
        const char* name;
        ThingPtr thing;
        bool effectsOnTop;
        bool optimize;
        uint16_t fps, maxFps;
        int order;
    };
    const ThingPtr monster = creature(outfit(Simple));
    const Case cases[] = {
        {"one-square ground", item(Ground), false, false, 0, 0, 0},
        {"two-by-two ground", item(WideGround), false, false, 0, 0, 2},
        {"one-square border", item(Border), false, false, 0, 0, 1},
        {"common item", item(Plain), false, false, 0, 0, 2},
        {"creature", monster, false, false, 0, 0, 2},
        {"effect", effect(), false, false, 0, 0, 2},
        {"effect on top", effect(), true, false, 0, 0, 3},
        {"effect while saving frames", effect(), false, true, 50, 60, 3},
        {"effect at a high rate", effect(), false, true, 58, 60, 2},
        {"effect above the maximum rate", effect(), false, true, 50, 40, 2},
        // The whole maximum counts, not its low byte (300 would read as 44).
        {"effect under a large maximum", effect(), false, true, 50, 300, 3},
        {"item while saving frames", item(Plain), true, true, 50, 60, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_app.setDrawEffectOnTop(c.effectsOnTop);
        g_app.optimize(c.optimize);
        g_app.setMaxFps(c.maxFps);
        FrameRateEconomy::setFpsOverride(c.fps);
        EXPECT_EQ(drawOrderOf(c.thing), c.order);
        EXPECT_EQ(orderAfter, DrawOrder::First);
    }
}

// Each elevated item lifts what follows by its elevation, up to "max-elevation" (24), scaled by the
// pool; in light mode neither the counter nor the draw order changes.
TEST_F(X11TileDrawing, ElevationLiftsLaterThingsUpToItsCap)
{
    std::vector<int> counters;
    std::vector<Entry> entries = frame(
        [&] {
            uint8_t elevation = 0;
            for (int i = 0; i < 4; ++i) {
                Tile::drawThing(*item(Raised), At, ThingDrawPass::Sprites, elevation, nullptr);
                counters.push_back(elevation);
            }
            Tile::drawThing(*item(Plain), At, ThingDrawPass::Sprites, elevation, nullptr);
        },
        1000, 2.0f);
    EXPECT_EQ(counters, (std::vector<int>{8, 16, 24, 24}));
    // Raised shows 16 rows (from row 16), Plain 8 (from row 24); at scale 2 each lift doubles.
    EXPECT_EQ(allRects(entries), (std::vector<Rect>{Rect(100, 82, 64, 32), Rect(84, 66, 64, 32), Rect(68, 50, 64, 32),
                                                    Rect(52, 34, 64, 32), Rect(52, 50, 64, 16)}));

    uint8_t elevation = 8;
    entries = frame([&] {
        g_drawPool.setDrawOrder(DrawOrder::Second);
        Tile::drawThing(*item(Raised), At, ThingDrawPass::Lights, elevation, nullptr);
        orderAfter = g_drawPool.current()->getDrawOrder();
        g_drawPool.setDrawOrder(DrawOrder::First);
    });
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(elevation, 8);
    EXPECT_EQ(orderAfter, DrawOrder::Second);
}

// The stacked creatures share the elevation counter from the argument; a walking one is drawn from
// the tile its step belongs to, offset from its own square by the sprite size and lifted by its
// blended elevation.
TEST_F(X11TileDrawing, CreaturesOfTheStackAndThoseWalkingAcross)
{
    const TilePtr square = tile();
    const CreaturePtr first = creature(outfit(Simple));
    const CreaturePtr second = creature(outfit(Steed));
    square->addThing(first, -1);
    square->addThing(second, -1);
    const CreaturePtr passing = creature(outfit(Simple));
    passing->setPosition(Position(101, 100, 7));
    square->getWalkingCreatures().push_back(passing);

    const std::vector<Rect> rects = allRects(mapFrame([&] { square->drawCreature(At, ThingDrawPass::Sprites, 8, nullptr); }));
    // The first and second at 8 pixels up (the steed with its own 8-pixel displacement), then the
    // one walking across a square to the east.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], Rect(92, 46, 32, 28));
    EXPECT_EQ(rects[1], Rect(84, 58, 32, 8));
    EXPECT_EQ(rects[2], Rect(132, 54, 32, 28));

    square->getWalkingCreatures().clear();
}

// The user's own character that pre-walked from A to B is drawn on B, by B's last step, and skipped
// on A whose stack still holds it.
TEST_F(X11TileDrawing, APreWalkedPlayerIsDrawnWhereItWalkedTo)
{
    const TilePtr from = tile(Here);
    const TilePtr to = tile(Position(101, 100, 7));
    auto player = std::make_shared<LocalPlayer>();
    player->setHealthPercent(100);
    player->setOutfit(outfit(Simple), false);
    player->setPosition(Here);
    from->addThing(player, -1);
    g_map.setLocalPlayer(player);

    EXPECT_EQ(allRects(frame([&] { from->drawCreature(At, ThingDrawPass::Sprites, 0, player.get()); })).size(), 1u);
    EXPECT_TRUE(frame([&] { to->drawCreature(At, ThingDrawPass::Sprites, 0, player.get()); }).empty());

    player->preWalk(Qmr::Direction::East);
    player->terminateWalk();
    ASSERT_FALSE(player->isWalking());
    ASSERT_EQ(player->getPosition(), to->getPosition());
    EXPECT_TRUE(frame([&] { from->drawCreature(At, ThingDrawPass::Sprites, 0, player.get()); }).empty());
    EXPECT_EQ(allRects(frame([&] { to->drawCreature(At, ThingDrawPass::Sprites, 0, player.get()); })), (std::vector<Rect>{Rect(100, 54, 32, 28)}));
}

// The top pass draws the effects first, then the on-top things, without the elevation of the
// elevated item under them.
TEST_F(X11TileDrawing, TheTopPassDrawsEffectsThenOnTopThingsWithoutElevation)
{
    // Neither thinned nor staggered: both effects stay listed and due.
    g_app.forceEffectOptimization(false);
    g_app.optimize(false);
    const TilePtr square = tile();
    square->addThing(item(Raised), -1);
    square->addThing(item(OnTop), -1);
    square->addThing(effect(1), -1);
    square->addThing(effect(2), -1);
    ASSERT_TRUE(square->hasEffects());

    const std::vector<Rect> rects = allRects(mapFrame([&] { square->drawTop(At); }));
    // The effects (the later one listed first, 16 rows, then 8 rows), then the on-top item (all 32
    // rows), none lifted.
    EXPECT_EQ(rects, (std::vector<Rect>{Rect(100, 66, 32, 16), Rect(100, 74, 32, 8), Rect(100, 50, 32, 32)}));
}

} // namespace
