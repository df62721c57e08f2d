// A lit scene of a game that is online, prepared frame after frame by the logic loop's own step
// (GraphicalApplication::prepareFrame): the LIGHT, FOREGROUND and FOREGROUND_MAP jobs run on the
// worker pool while this thread, standing in for the logic thread, prepares MAP. The map, the
// light pass and an item and a creature widget draw the same items, creatures, effects and
// attached effects and the same per-type animators. Under the thread sanitizer (the tsan preset,
// as the CI runs it) these tests are the check that the drawers only read what one owner advanced.
#include "game/ui/UICreature.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/Painter.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingAttr.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/session/Client.h"
#include "game/session/Game.h"
#include "game/ui/UIItem.h"
#include "game/ui/UIMap.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Effect.h"
#include "game/world/Item.h"
#include "game/world/Monster.h"
#include "tests/game/ui/GameWidgetFixture.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint16_t Ground = 100;
// Four phases of 50 ms, with light: on the map and in the item widget at once.
constexpr uint16_t Torch = 101;
constexpr uint16_t Look = 1;
// Four phases of 50 ms, with light: the map's effects and the attached effects.
constexpr uint16_t Glow = 1;
constexpr int PhaseMillis = 50;
constexpr int Phases = 4;
constexpr int CycleMillis = PhaseMillis * Phases;

const Position Camera{100, 100, 7};
const Position MonsterPosition{102, 101, 7};

// The raw attribute byte of a version 1098 file.
datfixtures::Attribute attr(ThingAttr attribute, const std::string& payload = "")
{
    const auto number = static_cast<uint8_t>(attribute);
    return {static_cast<uint8_t>(number < 16 ? number : number + 1), payload};
}

datfixtures::Record animated(std::vector<datfixtures::Attribute> attributes, uint8_t patternX, uint32_t firstSprite)
{
    datfixtures::Record record;
    record.attributes = std::move(attributes);
    datfixtures::FrameGroup& group = record.groups.front();
    group.patternX = patternX;
    group.phases = Phases;
    group.animation.durations.assign(Phases, {PhaseMillis, PhaseMillis});
    for (int phase = 0; phase < Phases; ++phase)
        for (int x = 0; x < patternX; ++x)
            group.sprites.push_back(firstSprite + uint32_t(phase));
    return record;
}

std::string sprite(const sprfixtures::Rgba& colour, int clearRows)
{
    return sprfixtures::runs(
        {{uint16_t(clearRows * 32), std::vector<sprfixtures::Rgba>(size_t(32 * (32 - clearRows)), colour)}});
}

class X11OnlineFrame : public GameWidgetDrawTest
{
protected:
    void SetUp() override
    {
        GameWidgetDrawTest::SetUp();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {255, 255, 255, 255}));
        m_dir.write("things/frame.dat", dat());
        m_dir.write("things/frame.spr", spr());
        g_things.init();
        g_map.init();
        g_game.init();
        g_game.setProtocolVersion(1098);
        g_game.setClientVersion(1098);
        g_game.enableFeature(Qmr::GameFeature::TimedAnimationPhases);
        ASSERT_TRUE(g_things.loadDat("/things/frame"));
        ASSERT_TRUE(g_sprites.loadSpr("/things/frame"));
        ASSERT_NE(g_things.getThingType(Torch, ThingCategory::Item)->getIdleAnimator(), nullptr);
        ASSERT_NE(g_things.getThingType(Glow, ThingCategory::Effect)->getIdleAnimator(), nullptr);
        openTarget(Size(640, 480));
        g_mainDispatcher.poll();
        const UIWidgetPtr& root = g_ui.getRootWidget();
        root->setRect(Rect(0, 0, 640, 480));

        map = std::dynamic_pointer_cast<UIMap>(
            g_ui.loadUIFromString("UIMap\n  id: gameMapPanel\n  size: 482 354\n  draw-lights: true\n", root));
        ASSERT_NE(map, nullptr);
        map->setRect(Rect(0, 0, 482, 354));
        g_map.setCentralPosition(Camera);
        map->setCameraPosition(Camera);
        // A dark world: the LIGHT pool is prepared every frame.
        g_map.setLight(Light(40, 215));
        buildScene();

        itemWidget = std::dynamic_pointer_cast<UIItem>(g_ui.loadUIFromString("UIItem\n  id: torch\n", root));
        ASSERT_NE(itemWidget, nullptr);
        itemWidget->setRect(Rect(500, 10, 40, 40));
        itemWidget->setItem(torch);
        creatureWidget =
            std::dynamic_pointer_cast<UICreature>(g_ui.loadUIFromString("UICreature\n  id: portrait\n", root));
        ASSERT_NE(creatureWidget, nullptr);
        creatureWidget->setRect(Rect(500, 60, 64, 64));
        creatureWidget->setCreature(monster);

        g_game.processGameStart();
        g_dispatcher.poll();
        g_eventThreadId = int16_t(stdext::getThreadId());
        g_luaThreadId = int16_t(stdext::getThreadId());
    }

    void TearDown() override
    {
        g_eventThreadId = -1;
        g_luaThreadId = -1;
        g_client.releaseMapWidget();
        itemWidget.reset();
        creatureWidget.reset();
        map.reset();
        torch.reset();
        monster.reset();
        g_game.processGameEnd();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_game.terminate();
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(0);
        g_map.clean();
        g_map.setLight(Light());
        g_map.setCentralPosition(Position());
        g_textDispatcher.poll();
        g_mainDispatcher.poll();
        GameWidgetDrawTest::TearDown();
        g_sprites.unload();
        g_things.terminate();
        g_things.setDatLoaded(false);
    }

    static std::string dat()
    {
        using datfixtures::u16;
        datfixtures::Dat dat;
        datfixtures::Record ground;
        ground.attributes = {attr(ThingAttr::Ground, u16(100)), attr(ThingAttr::FullGround)};
        ground.groups.front().sprites = {1};
        dat.records[0] = {ground, animated({attr(ThingAttr::Light, u16(3) + u16(215))}, 1, 2)};
        dat.records[1] = {animated({}, 4, 6)};
        dat.records[2] = {animated({attr(ThingAttr::Light, u16(2) + u16(215))}, 1, 10)};
        datfixtures::Layout layout;
        layout.timedAnimationPhases = true;
        return datfixtures::write(dat, layout);
    }

    static std::string spr()
    {
        std::vector<std::optional<std::string>> sprites{sprite({0, 128, 0, 255}, 0)};
        for (int i = 0; i < 3 * Phases; ++i)
            sprites.push_back(
                sprite({uint8_t(60 * (i % Phases)), 0, uint8_t(255 - 20 * i), 255}, 8 + 4 * (i % Phases)));
        return sprfixtures::spr(0x5C3E0001, sprites);
    }

    void buildScene()
    {
        for (int y = Camera.y - 7; y <= Camera.y + 7; ++y)
            for (int x = Camera.x - 9; x <= Camera.x + 9; ++x)
                g_map.addThing(Item::create(Ground), Position(x, y, 7), -1);
        for (const Position& at : {Position(98, 99, 7), Position(103, 102, 7), Position(97, 103, 7)})
            g_map.addThing(Item::create(Torch), at, -1);
        torch = Item::create(Torch);
        g_map.addThing(torch, Position(101, 100, 7), -1);

        Outfit look;
        look.setCategory(ThingCategory::Creature);
        look.setType(Look);
        monster = std::make_shared<Monster>();
        monster->setOutfit(look, false);
        monster->setId(0x40000001);
        monster->setName("Rat");
        monster->setHealthPercent(100);
        monster->setLight(Light(2, 215));
        g_map.addThing(monster, MonsterPosition);
        g_map.addCreature(monster);
    }

    // An attached effect of the glowing effect type playing `loops` times (-1: for ever).
    static AttachedEffectPtr glow(int8_t loops)
    {
        AttachedEffectPtr effect = AttachedEffect::create(Glow, ThingCategory::Effect);
        effect->setLoop(loops);
        effect->setLight(Light(2, 215));
        return effect;
    }

    // A magic effect landing on `position` now; the tile starts it and schedules its removal.
    static EffectPtr burst(const Position& position)
    {
        auto effect = std::make_shared<Effect>();
        effect->setId(Glow);
        g_map.addThing(effect, position);
        return effect;
    }

    static bool onMap(const EffectPtr& effect)
    {
        const TilePtr& tile = g_map.getTile(effect->getPosition());
        const std::vector<EffectPtr>* effects = tile ? tile->getEffects() : nullptr;
        return effects && std::find(effects->begin(), effects->end(), effect) != effects->end();
    }

    static bool attached(const AttachableObject& owner, const AttachedEffectPtr& effect)
    {
        const auto& effects = owner.getAttachedEffects();
        return std::find(effects.begin(), effects.end(), effect) != effects.end();
    }

    // One iteration of the logic loop at `millis`: its dispatchers, then the frame step with the
    // pool jobs; then the main thread's drawing of the pools.
    void frame(int64_t millis)
    {
        setMillis(millis);
        g_dispatcher.poll();
        g_textDispatcher.poll();
        // The interface changes every frame, so that its job prepares the widgets each time.
        g_drawPool.repaint(DrawPoolType::Foreground);
        ASSERT_TRUE(g_client.canDraw(DrawPoolType::Map));
        GraphicalApplication::prepareFrame(&g_client);
        g_mainDispatcher.poll();
        g_painter->setClipRect(Rect());
        g_drawPool.draw();
        ++frames;
    }

    std::shared_ptr<UIMap> map;
    std::shared_ptr<UIItem> itemWidget;
    std::shared_ptr<UICreature> creatureWidget;
    ItemPtr torch;
    std::shared_ptr<Monster> monster;
    int frames = 0;
};

} // namespace

// A few hundred frames of a lit scene: counted and endless attached effects on the creature that
// the creature widget mirrors and on the item that the item widget shows, timed-phase effects
// landing and going on the tiles, the animated torches of one shared animator. Every pool job ran,
// the light view was dark throughout and nothing warned.
TEST_F(X11OnlineFrame, LitSceneWithWidgetsPlaysForAFewHundredFrames)
{
    constexpr int Frames = 300;
    constexpr int StepMillis = 7;
    monster->attachEffect(glow(-1));
    torch->attachEffect(glow(-1));
    std::vector<AttachedEffectPtr> counted;
    std::vector<std::pair<EffectPtr, int64_t>> bursts;
    int64_t millis = 1000;
    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        millis += StepMillis;
        if (i % 40 == 0 && i < 200) {
            counted.push_back(glow(2));
            (i % 80 == 0 ? static_cast<AttachableObject&>(*monster) : *torch).attachEffect(counted.back());
        }
        if (i % 10 == 0)
            bursts.emplace_back(burst(Position(uint16_t(96 + i / 10 % 9), uint16_t(97 + i / 10 % 7), 7)),
                                g_clock.millis());
        frame(millis);
        ASSERT_FALSE(HasFatalFailure());
    }

    ASSERT_TRUE(map->getMapView()->getLightView()->isDark());
    EXPECT_GT(g_drawPool.get(DrawPoolType::Light)->getRenderCount(), 0u);
    EXPECT_GT(g_drawPool.get(DrawPoolType::Map)->getRenderCount(), 0u);
    // Each counted effect lasts two cycles of 200 ms (about 29 frames) and is gone by the end.
    for (const AttachedEffectPtr& effect : counted) {
        EXPECT_TRUE(effect->isFinished());
        EXPECT_FALSE(attached(*monster, effect) || attached(*torch, effect));
    }
    // Each burst stays one cycle on its tile, then its removal takes it off the map.
    for (const auto& [effect, landed] : bursts) {
        SCOPED_TRACE(landed);
        if (landed + CycleMillis > millis) {
            EXPECT_TRUE(onMap(effect));
        } else if (landed + CycleMillis + StepMillis <= millis) {
            EXPECT_FALSE(onMap(effect));
        }
    }
    EXPECT_EQ(frames, Frames);
    EXPECT_TRUE(newWarnings().empty());
}

// An effect of three loops on the creature, drawn every frame by the map, the light pass and the
// creature widget at once, plays exactly three cycles: it draws through the frame at 600 ms after
// it was attached, when its last cycle ends, and is finished at the next frame, which starts the
// fourth.
TEST_F(X11OnlineFrame, CountedAttachedEffectEndsAfterExactlyItsCountWithAllDrawersRunning)
{
    constexpr int StepMillis = 10;
    const int64_t start = 1000;
    setMillis(start);
    const AttachedEffectPtr effect = glow(3);
    monster->attachEffect(effect);
    std::vector<int> loopsLeft;
    for (int64_t elapsed = StepMillis; elapsed <= 3 * CycleMillis + 3 * StepMillis; elapsed += StepMillis) {
        SCOPED_TRACE(elapsed);
        frame(start + elapsed);
        ASSERT_FALSE(HasFatalFailure());
        if (elapsed <= 3 * CycleMillis) {
            EXPECT_FALSE(effect->isFinished());
            EXPECT_TRUE(attached(*monster, effect));
        } else if (elapsed == 3 * CycleMillis + StepMillis) {
            EXPECT_TRUE(effect->isFinished());
        } else {
            // The owner's detach ran at the next frame's dispatcher poll.
            EXPECT_FALSE(attached(*monster, effect));
        }
        if (elapsed % CycleMillis == StepMillis)
            loopsLeft.push_back(effect->getLoop());
    }
    // A cycle used up at each restart of the animation, no more.
    EXPECT_EQ(loopsLeft, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_TRUE(newWarnings().empty());
}
