#pragma once

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingAttr.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/world/AnimatedText.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Effect.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Missile.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/game/assets/LegacyDrawFixture.h"
#include "tests/game/base/TestProfile.h"
#include "tests/game/world/CreatureDrawFixture.h"
#include "tests/game/world/TextClock.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A scripted map scene drawn through the real pools under the X server: generated thing types
// (client version 1098) of one flat colour each, g_map around the camera on floor 7 (underground:
// the game setup puts the sea floor at 6), a map view of 15 x 11 squares whose map rectangle is the
// whole stand-in window (480 x 352 pixels), generated fonts under the setup's text font names and a
// driven clock with both logic dispatchers polled by the test. `buildScene` lays floors 6 to 8;
// `frame` runs the frame preparation and the MAP and LIGHT passes and draws the pools, `fullFrame`
// adds the creature information and text passes; pixels are read back from the window, floor-7
// squares by `centreOf`. `recordFrame` draws one pass into its pool and returns the batches drawn.
namespace mapscene {

// Item records (from id 100); each sprite is one colour over the whole square unless said.
enum ItemId : uint16_t
{
    Ground8 = 100, // full ground, blue
    Ground7,       // full ground, green
    Roof,          // full ground, red
    Torch,         // common item with light 3 of colour 215 (white); an orange strip in rows 24-31
    TallWall,      // on-bottom, one square wide and three tall, grey
    Plain,         // common item, white strip in rows 24-31
    Raised,        // common item with elevation 8, white strip in rows 24-31
    WideItem,      // common item two squares wide, grey
    TallItem,      // common item two squares tall, grey
    Corpse,        // lying corpse of 2 x 2 squares, yellow
    WideGround,    // ground of 2 x 2 squares (not full), brown in rows 4-31 of each
};

// Effect and missile records (from id 1): each with light 2 of colour 215, the white strip. Effects
// 2 up to the invisible look's 13 have the white strip and no light.
inline constexpr uint16_t GlowEffect = 1;
inline constexpr uint16_t GlowMissile = 1;

// Outfit records (from id 1).
enum OutfitId : uint16_t
{
    Person = 1, // four facings, light grey in rows 8-31
    Simple,     // four facings, brown in rows 4-31
};

inline constexpr sprfixtures::Rgba Blue{0, 0, 255, 255};
inline constexpr sprfixtures::Rgba Green{0, 255, 0, 255};
inline constexpr sprfixtures::Rgba Red{255, 0, 0, 255};
inline constexpr sprfixtures::Rgba Orange{255, 128, 0, 255};
inline constexpr sprfixtures::Rgba Grey{128, 128, 128, 255};
inline constexpr sprfixtures::Rgba White{255, 255, 255, 255};
inline constexpr sprfixtures::Rgba LightGrey{200, 200, 200, 255};
inline constexpr sprfixtures::Rgba Magenta{255, 0, 255, 255};
inline constexpr sprfixtures::Rgba Yellow{255, 255, 0, 255};
inline constexpr sprfixtures::Rgba Brown{90, 60, 30, 255};

// The session the scene's things read: version 1098 unless a test sets another, and the features
// a test turns on.
struct SceneSession
{
    TestProfile profile{1098};
};

// The window's stored pointer position, moved as the window's own motion handling moves it.
struct ScenePointer : PlatformWindow
{
    static void moveTo(const Point& position)
    {
        (g_window.*(&ScenePointer::processMouseMove))(position.x, position.y);
    }
};

class MapSceneTest : public TextClockBase<FontFiles<LegacyThingsDrawTest>>
{
protected:
    using Base = TextClockBase<FontFiles<LegacyThingsDrawTest>>;
    static constexpr int WindowWidth = 480;
    static constexpr int WindowHeight = 352;
    static inline const Position Camera{100, 100, 7};
    static constexpr Rect MapRect{0, 0, WindowWidth, WindowHeight};
    // The camera's square at scale 1; its information anchor lies at (240, 158).
    static constexpr Point CameraSquare{224, 160};

    void SetUp() override
    {
        Base::SetUp();
        // The stand-in window takes the view's size.
        target->resize(Size(WindowWidth, WindowHeight));
        target->bind();
        g_graphics.setViewportSize(Size(WindowWidth, WindowHeight));
        g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(Size(WindowWidth, WindowHeight));
        if (g_mainDispatcher.bufferCount() == 0)
            g_mainDispatcher.init();
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<Creature, Thing>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<Monster, Creature>();
        g_lua.registerClass<Item, Thing>();
        g_lua.registerClass<Effect, Thing>();
        g_lua.registerClass<Missile, Thing>();
        g_lua.registerClass<AttachedEffect>();
        g_lua.registerClass<Tile, AttachableObject>();
        loadLegacy(dat(), sprites());
        // The creatures' typing icon.
        m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {0, 0, 0, 255}));
        m_dir.write("images/crosshair.png", sprfixtures::png(32, 32, Magenta));
        m_dir.write("images/mark.png", sprfixtures::png(4, 4, White));

        // Floor 7 lies below the sea floor, so the view shows two floors above and below it.
        m_dir.write("data/setup.qmml", "game\n  map\n    sea-floor: 6\n");
        g_gameConfig.init();
        font = importFont("verdana-11px-rounded");
        ASSERT_TRUE(font);
        ASSERT_TRUE(importFont("verdana-11px-antialised"));
        g_gameConfig.loadFonts();
        setMillis(1000);
        g_map.init();
        g_map.setCentralPosition(Camera);
        view = std::make_shared<MapView>();
        g_map.addMapView(view);
        g_map.setGameMap(nullptr, view);
        view->setCameraPosition(Camera);
        // Underground the ambient light is dark: the LIGHT pool stays off until a test draws lights.
        view->setDrawLights(false);
        ScenePointer::moveTo(Point(-10, -10));
        g_mainDispatcher.poll();
    }

    void TearDown() override
    {
        ScenePointer::moveTo(Point(-10, -10));
        g_map.removeMapView(view);
        g_map.setGameMap(nullptr, nullptr);
        g_map.setLocalPlayer(nullptr);
        view.reset();
        g_map.clean();
        g_map.setLight(Light());
        g_map.setCentralPosition(Position());
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_mainDispatcher.poll();
        g_shaders.clear();
        g_gameConfig = GameConfig();
        g_app.setCreatureInformationScale(1.0f);
        g_app.setAnimatedTextScale(1.0f);
        Base::TearDown();
    }

    // Reads a game setup over the defaults (in place of the scene's) and looks its fonts up again.
    void setup(const std::string& text)
    {
        m_dir.write("data/setup.qmml", text);
        g_gameConfig.init();
        g_gameConfig.loadFonts();
    }

    // The raw attribute byte of a version 1098 file for an attribute number.
    static datfixtures::Attribute attr(ThingAttr attribute, const std::string& payload = "")
    {
        const auto number = static_cast<uint8_t>(attribute);
        return {static_cast<uint8_t>(number < 16 ? number : number + 1), payload};
    }

    // Sprite ids of `sprites()`.
    enum SpriteId : uint32_t
    {
        BlueSprite = 1,
        GreenSprite,
        RedSprite,
        TorchSprite,
        GreySprite,
        WhiteStrip,
        PersonSprite,
        YellowSprite,
        BrownSprite,
    };

    static datfixtures::Dat dat()
    {
        using datfixtures::u16;
        using A = ThingAttr;
        const auto record = [](std::vector<datfixtures::Attribute> attributes, std::vector<uint32_t> sprites,
                               uint8_t height = 1, uint8_t patternX = 1, uint8_t width = 1) {
            datfixtures::Record r;
            r.attributes = std::move(attributes);
            datfixtures::FrameGroup& group = r.groups[0];
            group.width = width;
            group.height = height;
            group.patternX = patternX;
            group.sprites = std::move(sprites);
            return r;
        };
        datfixtures::Dat dat;
        dat.records[0] = {
            record({attr(A::Ground, u16(100)), attr(A::FullGround)}, {BlueSprite}),
            record({attr(A::Ground, u16(100)), attr(A::FullGround)}, {GreenSprite}),
            record({attr(A::Ground, u16(100)), attr(A::FullGround)}, {RedSprite}),
            record({attr(A::Light, u16(3) + u16(215))}, {TorchSprite}),
            record({attr(A::OnBottom)}, {GreySprite, GreySprite, GreySprite}, 3),
            record({}, {WhiteStrip}),
            record({attr(A::Elevation, u16(8))}, {WhiteStrip}),
            record({}, {GreySprite, GreySprite}, 1, 1, 2),
            record({}, {GreySprite, GreySprite}, 2),
            record({attr(A::LyingCorpse)}, std::vector<uint32_t>(4, YellowSprite), 2, 1, 2),
            record({attr(A::Ground, u16(100))}, std::vector<uint32_t>(4, BrownSprite), 2, 1, 2),
        };
        dat.records[1] = {record({}, std::vector<uint32_t>(4, PersonSprite), 1, 4),
                          record({}, std::vector<uint32_t>(4, BrownSprite), 1, 4)};
        dat.records[2] = {record({attr(A::Light, u16(2) + u16(215))}, {WhiteStrip})};
        for (int id = 2; id <= 13; ++id)
            dat.records[2].push_back(record({}, {WhiteStrip}));
        datfixtures::Record missile = record({attr(A::Light, u16(2) + u16(215))}, std::vector<uint32_t>(9, WhiteStrip));
        missile.groups[0].patternX = missile.groups[0].patternY = 3;
        dat.records[3] = {missile};
        return dat;
    }

    // A 32 x 32 sprite whose first `clearRows` rows are transparent and the rest `colour`.
    static std::string sprite(const sprfixtures::Rgba& colour, int clearRows = 0)
    {
        return sprfixtures::runs(
            {{uint16_t(clearRows * 32), std::vector<sprfixtures::Rgba>(size_t(32 * (32 - clearRows)), colour)}});
    }

    static std::vector<std::optional<std::string>> sprites()
    {
        return {sprite(Blue),  sprite(Green), sprite(Red), sprite(Orange, 24), sprite(Grey), sprite(White, 24),
                sprite(LightGrey, 8), sprite(Yellow), sprite(Brown, 4)};
    }

    static ItemPtr put(uint16_t id, const Position& position)
    {
        ItemPtr item = Item::create(id);
        g_map.addThing(item, position, -1);
        return item;
    }

    // A creature of the simple look with a name and a health percent, standing at `position` and
    // known to the map.
    template<typename Kind = Monster>
    std::shared_ptr<Kind> place(const Position& position, const std::string& name, uint8_t health, uint32_t id)
    {
        Outfit look;
        look.setCategory(ThingCategory::Creature);
        look.setType(Simple);
        auto made = std::make_shared<Kind>();
        made->setOutfit(look, false);
        made->setId(id);
        made->setName(name);
        made->setHealthPercent(health);
        g_map.addThing(made, position);
        g_map.addCreature(made);
        return made;
    }

    // A rising text placed at `position` at the current time (it enters the map's list at the text
    // queue's poll).
    static AnimatedTextPtr rising(const std::string& value, const Position& position, const Color& color)
    {
        auto text = std::make_shared<AnimatedText>();
        text->setText(value);
        text->setColor(color);
        g_map.addAnimatedText(text, position);
        g_textDispatcher.poll();
        return text;
    }

    // A 2 x 2 ground on the floor above `position` whose lower right corner lies over the square:
    // it covers the square.
    static void roof(const Position& position)
    {
        g_map.addThing(Item::create(WideGround), Position(position.x + 2, position.y + 2, position.z - 1));
    }

    // Floor 8 blue under the whole drawn area; floor 7 green except a hole of 2 x 2 squares at
    // (95, 97)-(96, 98) through which floor 8 shows; a red roof square on floor 6 at (104, 102),
    // drawn over floor 7's (103, 101), where a torch stands under it.
    void buildScene()
    {
        for (int y = Camera.y - 8; y <= Camera.y + 8; ++y) {
            for (int x = Camera.x - 10; x <= Camera.x + 10; ++x) {
                put(Ground8, Position(x, y, 8));
                if (!(x >= 95 && x <= 96 && y >= 97 && y <= 98))
                    put(Ground7, Position(x, y, 7));
            }
        }
        put(Roof, RoofPosition);
        torch = put(Torch, TorchPosition);
    }

    static inline const Position RoofPosition{104, 102, 6};
    static inline const Position TorchPosition{103, 101, 7};

    // The frame preparation with the mouse at `mouse` (window pixels, density 1), at `millis`.
    void prepare(int64_t millis = 1000, const Point& mouse = Point(-10, -10))
    {
        setMillis(millis);
        ScenePointer::moveTo(mouse);
        view->preLoad(MapRect, mouse);
    }

    // The MAP pool as the game map widget prepares it: the floor pass and the shader hooks.
    void prepareMap()
    {
        g_drawPool.preDraw(
            DrawPoolType::Map, [this] { view->drawFloorPass(); }, [this] { view->registerEvents(); },
            view->getRect(), view->getSrcRect(), Color::black, false);
    }

    // The LIGHT pool, when the map is dark: the light pass, forced.
    void prepareLight()
    {
        if (!g_drawPool.get(DrawPoolType::Light)->isEnabled())
            return;
        g_drawPool.preDraw(
            DrawPoolType::Light, [this] { view->drawLightPass(); }, nullptr, Rect(), Rect(), Color::alpha, true);
    }

    // One whole frame: preparation, MAP and LIGHT, then the main thread's draw of every pool.
    void frame(int64_t millis = 1000, const Point& mouse = Point(-10, -10))
    {
        prepare(millis, mouse);
        prepareMap();
        prepareLight();
        g_mainDispatcher.poll();
        g_drawPool.draw();
    }

    // One whole frame with all four passes: MAP and LIGHT, then the creature information and the
    // texts over the map rectangle, as the game map widget hands them to their pools.
    void fullFrame(int64_t millis = 1000, const Point& mouse = Point(-10, -10))
    {
        prepare(millis, mouse);
        prepareMap();
        prepareLight();
        g_drawPool.preDraw(
            DrawPoolType::CreatureInformation, [this] { view->drawCreatureInformationPass(); }, nullptr, MapRect,
            MapRect, Color::alpha, true);
        g_drawPool.preDraw(
            DrawPoolType::ForegroundMap, [this] { view->drawTextPass(); }, nullptr, MapRect, MapRect, Color::alpha,
            true);
        g_mainDispatcher.poll();
        g_drawPool.draw();
    }

    // One preparation of the view and of `pool` with `pass` at the current time, then the main
    // thread's draw; the batches the pool drew. FOREGROUND_MAP groups equal batches wherever they
    // were added, the other pools keep the order of addition.
    std::vector<creaturedraw::Entry> recordFrame(const std::function<void()>& pass, DrawPoolType pool)
    {
        view->preLoad(MapRect, Point(-1, -1));
        g_drawPool.preDraw(
            pool,
            [&] {
                DrawPool* current = g_drawPool.current();
                current->setScaleFactor(1.0f);
                pass();
                current->setScaleFactor(1.0f);
            },
            nullptr, MapRect, MapRect, Color::alpha, true);
        g_drawPool.draw();
        std::vector<creaturedraw::Entry> entries;
        for (const DrawPool::DrawObject& object : g_drawPool.get(pool)->getDrawnObjects())
            if (object.coords && object.coords->getVertexCount() > 0)
                entries.push_back({object.state.shaderProgram, object.state.color, object.state.compositionMode,
                                   creaturedraw::quads(*object.coords), object.coords->getVertexCount()});
        return entries;
    }
    std::vector<creaturedraw::Entry> informationFrame()
    {
        return recordFrame([this] { view->drawCreatureInformationPass(); }, DrawPoolType::CreatureInformation);
    }
    std::vector<creaturedraw::Entry> textFrame()
    {
        return recordFrame([this] { view->drawTextPass(); }, DrawPoolType::ForegroundMap);
    }

    // The batches of one colour, and the box around every quad of those.
    static std::vector<Rect> rectsIn(const std::vector<creaturedraw::Entry>& entries, const Color& color)
    {
        std::vector<Rect> rects;
        for (const creaturedraw::Entry& entry : entries)
            if (entry.color == color)
                rects.insert(rects.end(), entry.rects.begin(), entry.rects.end());
        return rects;
    }
    static Rect outline(const std::vector<Rect>& rects)
    {
        Rect box;
        for (const Rect& rect : rects)
            box = box.isValid() ? box.united(rect) : rect;
        return box;
    }

    // The size the generated font gives a text.
    Size measure(const std::string& text) const
    {
        std::vector<Point> positions;
        Size size;
        font->calculateGlyphsPositions(text, Fw::AlignmentFlag::Center, positions, &size);
        return size;
    }

    // The window pixel at the centre of a square as the camera floor shows it (a square of another
    // floor is drawn one square up-left per floor above).
    Point centreOf(const Position& position) const
    {
        const Point point = view->toFramePoint(position) - view->getSrcRect().topLeft();
        return point + MapViewTestPeer(*view).getTileSize() / 2;
    }

    // The window pixel at (x, y), y counted from the top.
    static std::array<int, 4> windowPixel(const Point& point) { return readPixel(point.x, point.y, WindowHeight); }

    SceneSession session;
    MapViewPtr view;
    ItemPtr torch;
    BitmapFontPtr font;
};

// Colour channels within `tolerance` of the expected RGB (alpha is not compared).
inline ::testing::AssertionResult near(const std::array<int, 4>& pixel, const std::array<int, 3>& rgb,
                                       int tolerance = 2)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(pixel[size_t(i)] - rgb[size_t(i)]) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << pixel[0] << ", " << pixel[1] << ", " << pixel[2]
                                                 << ") expected (" << rgb[0] << ", " << rgb[1] << ", " << rgb[2]
                                                 << ")";
    return ::testing::AssertionSuccess();
}

} // namespace mapscene
