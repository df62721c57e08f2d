#include "game/world/Creature.h"

#include "engine/graphics/Painter.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "game/assets/Animator.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/world/CreatureDrawFixture.h"
#include "tests/game/world/CreatureFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace creaturedraw;

const Point At(100, 50);

using X11CreatureDrawing = CreatureDrawTest;

TEST_F(X11CreatureDrawing, DeadAndInvisibleMonstersDrawNothingAnInvisiblePlayerDoes)
{
    Outfit invisible;
    invisible.setCategory(ThingCategory::Effect);
    invisible.setAuxType(13);
    struct Case
    {
        const char* name;
        CreaturePtr creature;
        DrawContent content;
        size_t quads;
    };
    const CreaturePtr dead = creature(outfit(Simple));
    dead->setHealthPercent(0);
    const Case cases[] = {
        {"living monster", creature(outfit(Simple)), DrawContent::Sprites, 1},
        {"dead monster", dead, DrawContent::Sprites, 0},
        {"invisible monster", creature(invisible), DrawContent::Sprites, 0},
        {"invisible player", creature<Player>(invisible), DrawContent::Sprites, 1},
        {"drawing off", creature(outfit(Simple)), DrawContent::LightOnly, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(allRects(frame([&] { c.creature->draw(At, c.content); })).size(), c.quads);
    }
}

// Row y > 0 is an addon, drawn only when bit y - 1 of the outfit's addons is set; the rows are told
// apart by the heights of their sprites (28, 32 and 16 rows).
TEST_F(X11CreatureDrawing, AddonsChooseTheYPatternsDrawn)
{
    struct Case
    {
        uint8_t addons;
        std::vector<int> heights;
    };
    const Case cases[] = {{0, {28}}, {1, {28, 32}}, {2, {28, 16}}, {3, {28, 32, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.addons));
        const CreaturePtr dressed = creature(outfit(Dressed, c.addons));
        dressed->setDrawOutfitColor(false);
        std::vector<int> heights;
        for (const Rect& rect : allRects(frame([&] { dressed->draw(At); }))) {
            EXPECT_EQ(rect.left(), At.x);
            heights.push_back(rect.height());
        }
        EXPECT_EQ(heights, c.heights);
    }
}

// With a mask layer the four colours follow the plain frame in the multiplying mode, head to feet
// (the yellow, red, green and blue slots); the mode is normal again afterwards.
TEST_F(X11CreatureDrawing, ColourLayersMultiplyHeadBodyLegsAndFeet)
{
    Outfit look = outfit(Dressed);
    look.setHead(10);
    look.setBody(20);
    look.setLegs(30);
    look.setFeet(40);
    const CreaturePtr dressed = creature(look);
    const std::vector<Entry> entries = frame([&] {
        dressed->draw(At);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4), Color::green);
    });
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].color, Color::white);
    EXPECT_EQ(entries[0].mode, CompositionMode::Normal);
    const Color colours[] = {look.getHeadColor(), look.getBodyColor(), look.getLegsColor(), look.getFeetColor()};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[size_t(i) + 1].color, colours[i]);
        EXPECT_EQ(entries[size_t(i) + 1].mode, CompositionMode::Multiply);
        // Each colour paints its own band of the mask.
        EXPECT_EQ(entries[size_t(i) + 1].rects, (std::vector<Rect>{Rect(100, 50 + 8 * i, 32, 8)}));
    }
    EXPECT_EQ(entries[5].mode, CompositionMode::Normal);

    // One layer has no masks; the switch turns them off for a layered outfit.
    EXPECT_EQ(frame([&] { creature(outfit(Simple))->draw(At); }).size(), 1u);
    dressed->setDrawOutfitColor(false);
    EXPECT_EQ(frame([&] { dressed->draw(At); }).size(), 1u);
}

// The mark draws the body a second time as a silhouette of the replace-colour program in the
// pulsing mark colour, without the attached effects on top of it.
TEST_F(X11CreatureDrawing, AMarkedCreatureDrawsItsSilhouetteWithoutTopEffects)
{
    const CreaturePtr marked = creature(outfit(Simple));
    const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategory::Effect);
    ASSERT_NE(effect, nullptr);
    effect->setOnTop(true);
    marked->attachEffect(effect);
    g_dispatcher.poll();
    marked->setMarkedColor(Color::red);

    const std::vector<Entry> entries = frame([&] { marked->draw(At); }, 1000);
    // The body, the effect above it (its own 8 rows), then the silhouette alone and nothing after.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].shader, nullptr);
    EXPECT_EQ(entries[0].rects, (std::vector<Rect>{Rect(100, 54, 32, 28)}));
    EXPECT_EQ(entries[1].shader, nullptr);
    EXPECT_EQ(entries[1].rects.size(), 1u);
    EXPECT_EQ(entries[1].rects[0].height(), 8);
    EXPECT_EQ(entries[2].shader, g_painter->getReplaceColorShader().get());
    EXPECT_EQ(entries[2].rects, (std::vector<Rect>{Rect(100, 54, 32, 28)}));
    EXPECT_EQ(entries[2].color.r(), 255);
    EXPECT_NEAR(entries[2].color.aF(), 0.6f, 0.005f);
    EXPECT_EQ(shaderAfter, nullptr);
}

// The timed square is a 28-pixel outline 2 pixels inside the 32-pixel static one; both scale with
// the pool, their lines twice the scale wide.
TEST_F(X11CreatureDrawing, TimedAndStaticSquaresFollowTheScale)
{
    struct Case
    {
        float scale;
        Rect timed, fixed;
    };
    const Case cases[] = {{1.0f, Rect(102, 52, 28, 28), Rect(100, 50, 32, 32)},
                          {2.0f, Rect(104, 54, 56, 56), Rect(100, 50, 64, 64)},
                          {0.25f, Rect(100, 50, 7, 7), Rect(100, 50, 8, 8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const CreaturePtr squared = creature(outfit(Simple));
        squared->addTimedSquare(5);
        squared->showStaticSquare(Color::green);
        const std::vector<Entry> entries = frame([&] { squared->draw(At); }, 1000, c.scale);
        ASSERT_EQ(entries.size(), 3u);
        const auto outline = [](const Entry& entry) {
            Rect box = entry.rects.front();
            for (const Rect& rect : entry.rects)
                box = box.united(rect);
            return box;
        };
        EXPECT_EQ(entries[0].color, squared->getTimedSquareColor());
        EXPECT_EQ(outline(entries[0]), c.timed);
        EXPECT_EQ(entries[1].color, Color::green);
        EXPECT_EQ(outline(entries[1]), c.fixed);
    }
}

// The mount comes first, moved up and left by its displacement (and drawn with it); the rider
// follows from there with its own displacement, in its mounted z pattern (the full sprite).
TEST_F(X11CreatureDrawing, TheMountIsDrawnFirstAndTheRiderSitsOnIt)
{
    const CreaturePtr rider = creature(outfit(Dressed, 0, Steed));
    rider->setDrawOutfitColor(false);
    ASSERT_EQ(rider->getZPattern(), 1);
    EXPECT_EQ(allRects(frame([&] { rider->draw(At); })),
              (std::vector<Rect>{Rect(84, 58, 32, 8), Rect(92, 42, 32, 32)}));
}

// A jump lifts the creature by its rounded offset; without one the bounce lifts it by the wave
// |period / 2 - t mod period| / period x height plus the least height, both scaled.
TEST_F(X11CreatureDrawing, JumpAndBounceLiftTheBody)
{
    struct Case
    {
        int64_t millis;
        float scale;
        int lift;
    };
    const Case cases[] = {{1000, 1.0f, 7}, {1500, 1.0f, 2}, {1250, 1.0f, 4}, {1000, 2.0f, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.millis << " at " << c.scale);
        const CreaturePtr bouncing = creature(outfit(Simple));
        bouncing->setBounce(2, 10, 1000);
        const std::vector<Rect> rects = allRects(frame([&] { bouncing->draw(At); }, c.millis, c.scale));
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].topLeft(), Point(100 - c.lift, 50 + int(4 * c.scale) - c.lift));
    }

    const CreaturePtr jumping = creature(outfit(Simple));
    jumping->setBounce(2, 10, 1000);
    setMillis(0);
    jumping->jump(20, 1000);
    setMillis(250);
    jumping->updateJump();
    ASSERT_EQ(jumping->getJumpOffset().y, 15.0f);
    EXPECT_EQ(allRects(frame([&] { jumping->draw(At); }, 250)), (std::vector<Rect>{Rect(85, 39, 32, 28)}));
}

// The thing's growth is added to the zoom and the creature keeps its anchor: grown to 2 at scale 1
// it is drawn at scale 2, moved up and left by half a square; the pool's scale comes back.
TEST_F(X11CreatureDrawing, ThingGrowthIsAddedToTheZoom)
{
    const CreaturePtr grown = creature(outfit(Simple));
    grown->setScaleFactor(2.0f);
    EXPECT_EQ(allRects(frame([&] { grown->draw(At); })), (std::vector<Rect>{Rect(84, 42, 64, 56)}));
    EXPECT_EQ(scaleAfter, 1.0f);
    // At scale 2 the growth makes 3.
    EXPECT_EQ(allRects(frame([&] { grown->draw(At); }, 1000, 2.0f)), (std::vector<Rect>{Rect(84, 46, 96, 84)}));
    EXPECT_EQ(scaleAfter, 2.0f);

    // Growing over a second: halfway it is still its own size.
    setMillis(1000);
    grown->setScaleFactor(2.0f, 1000);
    EXPECT_EQ(allRects(frame([&] { grown->draw(At); }, 1500)), (std::vector<Rect>{Rect(100, 54, 32, 28)}));
}

// A shader that works on the whole figure gets it composed in a frame buffer of two squares a
// side, the figure centred by its measured height (28 rows), which the type keeps.
TEST_F(X11CreatureDrawing, AFrameBufferShaderComposesTheFigureFirst)
{
    const auto program = std::make_shared<PainterShaderProgram>(true);
    g_shaders.putShader("outline", program);
    const CreaturePtr shaded = creature(outfit(Simple));
    shaded->setShader("outline");
    ThingType* type = shaded->getThingType();
    ASSERT_EQ(type->getExactHeightCache(), 0);

    // Until the texture exists the shader goes to the layer, which composes only its own frame:
    // centred in the 64 x 64 buffer by its size.
    std::vector<Entry> entries = frame([&] { shaded->draw(At); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rects, (std::vector<Rect>{Rect(16, 18, 32, 28)}));
    EXPECT_EQ(type->getExactHeightCache(), 0);

    entries = frame([&] { shaded->draw(At); });
    EXPECT_EQ(type->getExactHeightCache(), 28);
    ASSERT_EQ(entries.size(), 1u);
    // Inside the 64 x 64 buffer, at (64 - 28) / 2 = 18 plus the sprite's 4 clear rows.
    EXPECT_EQ(entries[0].shader, nullptr);
    EXPECT_EQ(entries[0].rects, (std::vector<Rect>{Rect(18, 22, 32, 28)}));
    EXPECT_EQ(shaderAfter, nullptr);
}

// The user's own character keeps intensity 2 where the world is dark or below the sea floor, and a
// light of its own there takes colour 215 when its colour lies beyond the palette's 215.
TEST_F(X11CreatureDrawing, TheOwnPlayerKeepsAGlimmerInTheDark)
{
    g_lua.registerClass<LocalPlayer, Player>();
    const auto view = std::make_shared<LightView>(Size(-1, -1));
    g_mainDispatcher.poll();
    view->resize(Size(8, 8), 32);
    view->setDark(true);
    struct Case
    {
        const char* name;
        bool own;
        uint8_t world;
        uint8_t z;
        Light light;
        int intensity; // 0: no source
        int colour;
    };
    const Case cases[] = {
        {"underground", true, 255, 8, {0, 215}, 2, 215},
        {"dark world", true, 40, 7, {0, 215}, 2, 215},
        {"bright surface", true, 255, 7, {0, 215}, 0, 0},
        {"another player underground", false, 255, 8, {0, 215}, 0, 0},
        {"own colour 220", true, 40, 7, {3, 220}, 3, 215},
        {"own colour 100", true, 40, 7, {3, 100}, 3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_map.setLight(Light{c.world, 215});
        const CreaturePtr player = c.own ? CreaturePtr(creature<LocalPlayer>(outfit(Simple)))
                                         : CreaturePtr(creature<Player>(outfit(Simple)));
        player->setPosition(Position(100, 100, c.z));
        player->setLight(c.light);
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            view->reset();
            player->drawLight(At, view.get());
        });
        if (c.intensity == 0) {
            EXPECT_EQ(view->getLightSourcesCount(), 0u);
            continue;
        }
        ASSERT_EQ(view->getLightSourcesCount(), 1u);
        EXPECT_EQ(view->getLightSources()[0].pos, Point(116, 66));
        EXPECT_EQ(view->getLightSources()[0].light.intensity, c.intensity);
        EXPECT_EQ(view->getLightSources()[0].light.color, c.colour);
    }
    g_map.setLight(Light{});
}

// Frames of the look over time, without drawing: always-animated types step through their phases
// once a second, a type without phases stays on 0 and more than 1000 phases step every millisecond.
TEST_F(CreatureTest, AnimationPhasesOfAlwaysAnimatedLooks)
{
    std::vector<ThingTypePtr>& outfits = g_things.thingTypes(ThingCategory::Creature);
    struct Case
    {
        int phases;
        bool animator;
        int64_t millis;
        uint16_t phase;
    };
    const Case cases[] = {{4, false, 0, 0},     {4, false, 250, 1},      {4, false, 1999, 3}, {3, false, 333, 1},
                          {3, false, 999, 0},   {0, false, 700, 0},      {1, false, 700, 0},  {1200, true, 1100, 1100},
                          {1200, true, 1250, 50}, {200, true, 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.phases << " phases at " << c.millis);
        auto type = std::make_shared<ThingType>();
        type->setId(1);
        type->setCategory(ThingCategory::Creature);
        type->setNull(false);
        type->setFlag(ThingFlag::AnimateAlways);
        if (c.animator)
            type->setAnimators(std::make_unique<Animator>(
                                   std::vector<Animator::PhaseDuration>(size_t(c.phases), {100, 100}), false, 0, 0),
                               nullptr);
        else
            type->setAnimationPhases(uint8_t(c.phases));
        outfits[1] = type;
        const auto monster = std::make_shared<Monster>();
        monster->setOutfit(lookOf(1), false);
        at(c.millis);
        EXPECT_EQ(monster->getCurrentAnimationPhase(), c.phase);
        monster->setAnimate(false);
        EXPECT_EQ(monster->getCurrentAnimationPhase(), 0);
    }
}

// The exact size is at least the sprite size and kept until the outfit changes.
TEST_F(X11CreatureDrawing, TheExactSizeIsCachedUntilTheOutfitChanges)
{
    const CreaturePtr sized = creature(outfit(Simple));
    EXPECT_EQ(sized->getExactSize(), 32);
    EXPECT_EQ(sized->getExactSizeCache(), 32);
    sized->setExactSizeCache(50);
    EXPECT_EQ(sized->getExactSize(), 50);
    sized->setOutfit(outfit(Dressed), false);
    EXPECT_EQ(sized->getExactSize(), 32);
}

} // namespace
