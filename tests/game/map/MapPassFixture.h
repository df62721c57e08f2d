#pragma once

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/BitmapFont.h"
#include "game/assets/GameConfig.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/game/world/CreatureDrawFixture.h"
#include "tests/game/world/TextClock.h"

#include <set>
#include <string>
#include <vector>

namespace mappass {

class PassSession : public SessionSeam
{
public:
    bool getFeature(Qmr::GameFeature feature) const override { return features.count(feature) > 0; }
    uint16_t getClientVersion() const override { return version; }
    LocalPlayerPtr getLocalPlayer() const override { return localPlayer; }
    MapViewPtr getGameMapView() const override { return view; }

    uint16_t version = 1098;
    std::set<Qmr::GameFeature> features;
    LocalPlayerPtr localPlayer;
    MapViewPtr view;
};

// The 15 x 11 game map view over g_map, centred on Camera, on the real draw pools with the creature
// fixture's thing types, generated fonts under the setup's three text font names, a driven clock and
// both dispatchers polled by the test. The view's rectangle is MapRect at scale 1: the camera's square
// is drawn at CameraSquare and its information anchor lies at (240, 158).
class X11MapPassTest : public TextClockBase<FontFiles<creaturedraw::CreatureDrawTest>>
{
protected:
    static constexpr Rect MapRect{0, 0, 480, 352};
    static constexpr Point CameraSquare{224, 160};
    inline static const Position Camera{100, 100, 7};

    void SetUp() override
    {
        TextClockBase::SetUp();
        font = importFont("verdana-11px-rounded");
        ASSERT_TRUE(font);
        ASSERT_TRUE(importFont("verdana-11px-antialised"));
        g_gameConfig.loadFonts();
        g_lua.registerClass<LocalPlayer, Player>();
        m_dir.write("images/mark.png", sprfixtures::png(4, 4, {255, 255, 255, 255}));
        SessionSeam::install(&session);
        if (g_mainDispatcher.bufferCount() == 0)
            g_mainDispatcher.init();
        g_map.init();
        g_map.setCentralPosition(Camera);
        view = std::make_shared<MapView>();
        session.view = view;
        view->setCameraPosition(Camera);
        g_mainDispatcher.poll();
    }

    void TearDown() override
    {
        session.view.reset();
        session.localPlayer.reset();
        view.reset();
        g_map.clean();
        g_map.setCentralPosition(Position());
        g_mainDispatcher.poll();
        g_app.setCreatureInformationScale(1.0f);
        g_app.setAnimatedTextScale(1.0f);
        TextClockBase::TearDown();
    }

    // Reads a game setup over the defaults and looks its fonts up again.
    void setup(const std::string& text)
    {
        m_dir.write("data/setup.qmml", text);
        g_gameConfig.init();
        g_gameConfig.loadFonts();
    }

    // A creature of the simple look with a name and a health percent, standing at `position` and
    // known to the map.
    template<typename Kind = Monster>
    std::shared_ptr<Kind> place(const Position& position, const std::string& name, uint8_t health, uint32_t id)
    {
        auto made = creature<Kind>(outfit(creaturedraw::Simple));
        made->setId(id);
        made->setName(name);
        made->setHealthPercent(health);
        g_map.addThing(made, position);
        g_map.addCreature(made);
        return made;
    }

    // A 2 x 2 ground on the floor above `position` whose lower right corner lies over the square:
    // it covers the square.
    static void roof(const Position& position)
    {
        g_map.addThing(Item::create(creaturedraw::WideGround),
                       Position(position.x + 2, position.y + 2, position.z - 1));
    }

    // One frame of the game's draw hook: the view's preparation, then one pass into its pool.
    std::vector<creaturedraw::Entry> informationFrame()
    {
        view->preLoad(MapRect, Point(-1, -1));
        return frame([&] { view->drawCreatureInformationPass(); }, g_clock.millis(), 1.0f,
                     DrawPoolType::CreatureInformation);
    }
    std::vector<creaturedraw::Entry> textFrame()
    {
        view->preLoad(MapRect, Point(-1, -1));
        return frame([&] { view->drawTextPass(); }, g_clock.millis(), 1.0f, DrawPoolType::ForegroundMap);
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

    PassSession session;
    MapViewPtr view;
    BitmapFontPtr font;
};

} // namespace mappass
