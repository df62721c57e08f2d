#include "game/map/MapView.h"

#include "engine/ui/UIWidget.h"

#include "tests/game/map/MapSceneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using creaturedraw::Entry;

const Color Grey(uint8_t(96), uint8_t(96), uint8_t(96));
const Color LightBlue(uint8_t(102), uint8_t(204), uint8_t(255));
// The camera square's health bar background.
constexpr Rect CameraBar(226, 158, 27, 4);

class X11InformationPass : public mapscene::MapSceneTest
{
protected:
    // A fill of `width` pixels inside the bar background `bar`.
    static Rect fill(const Rect& bar, int width)
    {
        return Rect(Point(bar.x1 + 1, bar.y1 + 1), Point(bar.x1 + width, bar.y2 - 1));
    }
    static bool contains(const std::vector<Rect>& rects, const Rect& rect)
    {
        return std::find(rects.begin(), rects.end(), rect) != rects.end();
    }
    // Records "onCovered" of the creature as "covered,previous" into the global list.
    static void recordCovered(const CreaturePtr& creature)
    {
        g_lua.pushObject(creature);
        g_lua.setGlobal("watched");
        g_lua.loadBuffer("covers = {} watched.onCovered = function(self, covered, previous) "
                         "covers[#covers + 1] = tostring(covered) .. ',' .. tostring(previous) end",
                         "@/test.lua");
        g_lua.safeCall(0, 0);
    }
    static std::string covers()
    {
        g_lua.evaluateExpression("table.concat(covers, ' ')", "@/test.lua");
        return g_lua.popString();
    }
};

// The bar hangs 2 pixels above the square's top, centred on it, the name 12 pixels higher; the
// fill is truncate(health / 100 x 25) wide in the creature's health colour, under the name.
TEST_F(X11InformationPass, NameAndHealthBarStandOverTheCreature)
{
    const auto ann = place(Camera, "Ann", 50, 1);
    const std::vector<Entry> entries = informationFrame();
    EXPECT_EQ(rectsIn(entries, Color::black), std::vector<Rect>{CameraBar});
    std::vector<Rect> coloured = rectsIn(entries, ann->getInformationColor());
    ASSERT_FALSE(coloured.empty());
    // The bars come first (draw order 0), the name after them.
    EXPECT_EQ(coloured.front(), fill(CameraBar, 12));
    EXPECT_EQ(coloured.front().width(), 12);
    coloured.erase(coloured.begin());
    const Size name = measure("Ann");
    const Rect glyphs = outline(coloured);
    EXPECT_EQ(glyphs.y1, 158 - 12);
    EXPECT_GE(glyphs.x1, 240 - name.width() / 2);
    EXPECT_LE(glyphs.x2, 240 - name.width() / 2 + name.width() - 1);

    struct Case
    {
        uint8_t health;
        int width;
    };
    for (const Case c : {Case{100, 25}, Case{99, 24}, Case{4, 1}, Case{101, 25}}) {
        SCOPED_TRACE(int(c.health));
        ann->setHealthPercent(c.health);
        EXPECT_TRUE(contains(rectsIn(informationFrame(), ann->getInformationColor()), fill(CameraBar, c.width)));
    }
}

// A creature under a roof gets a grey name and bar; its covered state is stored at once and its
// scripts hear of it at the logic thread's next turn. With every switch off nothing is drawn, yet a
// creature that walks under a roof is still covered.
TEST_F(X11InformationPass, ACoveredCreatureIsGreyAndItsScriptsHearOfItOnTheLogicThread)
{
    // Two squares off the camera: a roof beside the camera would lift the first visible floor.
    const Position roofed(Camera.x + 2, Camera.y, Camera.z);
    roof(roofed);
    const auto bob = place(roofed, "Bob", 100, 2);
    const auto ann = place(Camera, "Ann", 100, 1);
    recordCovered(bob);

    const std::vector<Entry> entries = informationFrame();
    EXPECT_TRUE(bob->isCovered());
    EXPECT_FALSE(ann->isCovered());
    EXPECT_EQ(covers(), "");
    g_dispatcher.poll();
    EXPECT_EQ(covers(), "true,false");

    const Rect bobBar = CameraBar.translated(Point(64, 0));
    std::vector<Rect> black = rectsIn(entries, Color::black);
    std::sort(black.begin(), black.end(), [](const Rect& a, const Rect& b) { return a.x1 < b.x1; });
    EXPECT_EQ(black, (std::vector<Rect>{CameraBar, bobBar}));
    const std::vector<Rect> grey = rectsIn(entries, Grey);
    ASSERT_GE(grey.size(), 2u);
    EXPECT_EQ(grey.front(), fill(bobBar, 25));
    const Rect name = outline({grey.begin() + 1, grey.end()});
    EXPECT_EQ(name.y1, 146);
    EXPECT_GE(name.x1, 304 - measure("Bob").width() / 2);
    EXPECT_TRUE(contains(rectsIn(entries, ann->getInformationColor()), fill(CameraBar, 25)));

    view->setDrawNames(false);
    view->setDrawHealthBars(false);
    view->setDrawManaBar(false);
    const Position next(Camera.x - 2, Camera.y, Camera.z);
    roof(next);
    g_map.removeThing(ann);
    g_map.addThing(ann, next);
    recordCovered(ann);
    EXPECT_TRUE(informationFrame().empty());
    EXPECT_TRUE(ann->isCovered());
    EXPECT_EQ(covers(), "");
    g_dispatcher.poll();
    EXPECT_EQ(covers(), "true,false");
}

// With the upper floors drawn translucent, a creature within "transparent-floor-view-range" (2) of
// the camera in both directions is never covered; one a square further is.
TEST_F(X11InformationPass, TransparentUpperFloorsUncoverTheCreaturesNearTheCamera)
{
    view->setFloorViewMode(Qmr::FloorViewMode::TransparentUpperFloors);
    const Position nearSquare(Camera.x + 2, Camera.y - 2, Camera.z);
    const Position farSquare(Camera.x + 3, Camera.y, Camera.z);
    roof(nearSquare);
    roof(farSquare);
    const auto nearby = place(nearSquare, "Near", 100, 1);
    const auto distant = place(farSquare, "Far", 100, 2);
    informationFrame();
    EXPECT_FALSE(nearby->isCovered());
    EXPECT_TRUE(distant->isCovered());
}

// Who shows what: the dead and invisible monsters nothing, an invisible player all; NPCs lose their
// bar after version 1099 and, with the NPC name colour, are light blue only at full health.
TEST_F(X11InformationPass, WhoShowsABarAndInWhichColour)
{
    Outfit invisible;
    invisible.setCategory(ThingCategory::Effect);
    invisible.setAuxType(13);
    struct Case
    {
        std::string what;
        bool npc;
        bool player;
        bool invisible;
        uint8_t health;
        uint16_t version;
        bool npcColour;
        bool bar;
        bool name;
        bool lightBlue;
    };
    const Case cases[] = {
        {"monster", false, false, false, 100, 1098, false, true, true, false},
        {"dead monster", false, false, false, 0, 1098, false, false, false, false},
        {"invisible monster", false, false, true, 100, 1098, false, false, false, false},
        {"invisible player", false, true, true, 100, 1098, false, true, true, false},
        {"npc at 1099", true, false, false, 100, 1099, false, true, true, false},
        {"npc at 1100", true, false, false, 100, 1100, false, false, true, false},
        {"npc in blue", true, false, false, 100, 1098, true, true, true, true},
        {"npc at 99 %", true, false, false, 99, 1098, true, true, true, false},
        {"monster with the npc colour", false, false, false, 100, 1098, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.profile.setClientVersion(c.version);
        session.profile.setFeatures({});
        if (c.npcColour)
            session.profile.set(Qmr::GameFeature::NpcNameColor);
        CreaturePtr shown = c.npc      ? CreaturePtr(place<Npc>(Camera, "Sam", c.health, 7))
                            : c.player ? CreaturePtr(place<Player>(Camera, "Sam", c.health, 7))
                                       : CreaturePtr(place<Monster>(Camera, "Sam", c.health, 7));
        if (c.invisible)
            shown->setOutfit(invisible, false);
        const std::vector<Entry> entries = informationFrame();
        // The invisible look is displaced by (8, 8), and the anchor with it.
        const Rect bar = c.invisible ? CameraBar.translated(Point(-8, -8)) : CameraBar;
        EXPECT_EQ(rectsIn(entries, Color::black), c.bar ? std::vector<Rect>{bar} : std::vector<Rect>{});
        const Color expected = c.lightBlue ? LightBlue : shown->getInformationColor();
        const std::vector<Rect> coloured = rectsIn(entries, expected);
        EXPECT_EQ(!coloured.empty(), c.name);
        if (c.bar) {
            EXPECT_EQ(coloured.front(), fill(bar, int(c.health / 4)));
        } else if (c.name) {
            EXPECT_EQ(outline(coloured).y1, 146);
        }
        g_map.removeThing(shown);
        g_map.removeCreatureById(7);
    }
}

// The own character of a mana-shield vocation shows three bars, health, mana shield in dark pink
// and mana in blue, each starting on the last row of the one above; other vocations skip the shield,
// no maximum mana fills the mana bar, and without a local player only the health bar is left.
TEST_F(X11InformationPass, TheOwnCharacterShowsItsManaShieldAndManaBars)
{
    const auto me = place<LocalPlayer>(Camera, "Me", 100, 9);
    g_map.setLocalPlayer(me);
    me->setVocation(13);
    me->setManaShield(50, 100);
    me->setMana(30, 60);
    const Rect shieldBar = CameraBar.translated(Point(0, 3));
    const Rect manaBar = CameraBar.translated(Point(0, 6));
    std::vector<Entry> entries = informationFrame();
    EXPECT_EQ(rectsIn(entries, Color::black), (std::vector<Rect>{CameraBar, shieldBar, manaBar}));
    EXPECT_EQ(rectsIn(entries, Color::darkPink), std::vector<Rect>{fill(shieldBar, 12)});
    EXPECT_EQ(rectsIn(entries, Color::blue), std::vector<Rect>{fill(manaBar, 12)});

    me->setVocation(1);
    me->setMana(0, 0);
    entries = informationFrame();
    EXPECT_EQ(rectsIn(entries, Color::black), (std::vector<Rect>{CameraBar, shieldBar}));
    EXPECT_EQ(rectsIn(entries, Color::blue), std::vector<Rect>{fill(shieldBar, 25)});

    me->setVocation(14);
    me->setManaShield(0, 0);
    EXPECT_EQ(rectsIn(informationFrame(), Color::black), (std::vector<Rect>{CameraBar, shieldBar}));

    view->setDrawManaBar(false);
    EXPECT_EQ(rectsIn(informationFrame(), Color::black), std::vector<Rect>{CameraBar});
    view->setDrawManaBar(true);
    g_map.setLocalPlayer(nullptr);
    EXPECT_EQ(rectsIn(informationFrame(), Color::black), std::vector<Rect>{CameraBar});
}

// On the view's top row the name is pushed into the view and the bar lies 12 pixels below the
// name's top (24 for the own character); at information scale 2 the anchor is halved and nothing
// is moved into the view.
TEST_F(X11InformationPass, AtTheTopEdgeTheNameIsKeptInsideTheView)
{
    const Position top(Camera.x, Camera.y - 5, Camera.z);
    const auto ann = place(top, "Ann", 100, 1);
    ann->setNameColorOverride(Color::red);
    std::vector<Entry> entries = informationFrame();
    EXPECT_EQ(rectsIn(entries, Color::black), std::vector<Rect>{Rect(226, 12, 27, 4)});
    EXPECT_EQ(outline(rectsIn(entries, Color::red)).y1, 0);

    g_map.removeThing(ann);
    g_map.removeCreatureById(1);
    const auto me = place<LocalPlayer>(top, "Me", 100, 9);
    EXPECT_EQ(rectsIn(informationFrame(), Color::black), std::vector<Rect>{Rect(226, 24, 27, 4)});

    g_app.setCreatureInformationScale(2.0f);
    // Y = -2 becomes truncate(-2 + 1) = -1.
    EXPECT_EQ(rectsIn(informationFrame(), Color::black), std::vector<Rect>{Rect(106, -1, 27, 4)});
    g_map.removeThing(me);
    g_map.addThing(me, Camera);
    EXPECT_EQ(rectsIn(informationFrame(), Color::black), std::vector<Rect>{Rect(106, 79, 27, 4)});
}

// Marks in their columns from the bar's middle: shield at 0, skull and icon at 12, type at 24 on
// the first row (5 below the bar's top) or the second (16); the typing notice right of the name;
// the icon list from version 1281, one entry per 14 rows with its count right of it.
TEST_F(X11InformationPass, MarksTypingNoticeAndIconListStandInTheirPlaces)
{
    setup("game\n  draw-typing: true\n");
    session.profile.setClientVersion(1281);
    const auto ann = place(Camera, "Ann", 100, 1);
    ann->setNameColorOverride(Color::red);
    ann->setSkull(1);
    ann->setSkullTexture("/images/mark");
    ann->setShield(1);
    ann->setShieldTexture("/images/mark", false);
    ann->setEmblem(1);
    ann->setEmblemTexture("/images/mark");
    ann->setType(1);
    ann->setTypeTexture("/images/mark");
    ann->setTyping(true);
    ann->setTypingIconTexture("/images/mark");
    ann->setIconsTexture("/images/mark", Rect(0, 0, 4, 4), 3);
    ann->setIconsTexture("/images/missing", Rect(0, 0, 4, 4), 5);
    ann->setIconsTexture("/images/mark", Rect(0, 0, 2, 2), 12);
    std::vector<Rect> white = rectsIn(informationFrame(), Color::white);
    const int typingX = int(240 + 0.5f * float(measure("Ann").width()) + 2);
    const std::vector<Rect> marks = {Rect(251, 163, 4, 4), Rect(239, 163, 4, 4), Rect(251, 174, 4, 4),
                                     Rect(263, 174, 4, 4), Rect(typingX, 142, 4, 4), Rect(251, 163 + 14, 2, 2)};
    for (const Rect& mark : marks) {
        SCOPED_TRACE(mark.x1);
        EXPECT_TRUE(contains(white, mark));
    }
    EXPECT_EQ(ann->iconRenderData().countText.getText(), "12");
    // The counts' glyphs start two pixels right of their icon.
    std::erase_if(white, [&](const Rect& rect) { return contains(marks, rect); });
    ASSERT_FALSE(white.empty());
    // The first count stands right of a 4-pixel icon at 251, the other right of a 2-pixel one.
    EXPECT_GE(outline(white).x1, 254);

    // Up to version 1280 no icon list.
    session.profile.setClientVersion(1280);
    white = rectsIn(informationFrame(), Color::white);
    EXPECT_FALSE(contains(white, Rect(251, 163 + 14, 2, 2)));
}

// With "draw-information-by-widget-beta" a creature's information is its widget, drawn into the
// pass's pool where the frame preparation put it (at the creature's information anchor): no name,
// bar or mark of the pass's own; a creature without a widget shows nothing, and the switches and
// the health still decide whether anything is drawn at all.
TEST_F(X11InformationPass, TheInformationWidgetStandsInForTheNameAndBars)
{
    setup("game\n  map\n    sea-floor: 6\n  creature\n    draw-information-by-widget-beta: true\n");
    ASSERT_TRUE(g_gameConfig.isDrawingInformationByWidget());
    // The widget raises its events as it is placed and detached.
    g_lua.registerClass<UIWidget>();
    const Color widgetColour(uint8_t(10), uint8_t(220), uint8_t(30));
    const auto ann = place(Camera, "Ann", 50, 1);
    ann->setNameColorOverride(Color::red);
    ann->setSkull(1);
    ann->setSkullTexture("/images/mark");
    const auto bob = place(Position(Camera.x + 2, Camera.y, Camera.z), "Bob", 100, 2);
    const auto plate = std::make_shared<UIWidget>();
    plate->setRect(Rect(200, 120, 40, 9));
    plate->setBackgroundColor(widgetColour);
    ann->setWidgetInformation(plate);

    std::vector<Entry> entries = informationFrame();
    EXPECT_EQ(rectsIn(entries, widgetColour), std::vector<Rect>{Rect(240, 158, 40, 9)});
    EXPECT_EQ(rectsIn(entries, Color::black), std::vector<Rect>{});
    EXPECT_EQ(rectsIn(entries, Color::red), std::vector<Rect>{});
    EXPECT_EQ(rectsIn(entries, Color::white), std::vector<Rect>{});
    EXPECT_EQ(rectsIn(entries, bob->getInformationColor()), std::vector<Rect>{});
    EXPECT_EQ(entries.size(), 1u);

    ann->setHealthPercent(0);
    EXPECT_TRUE(informationFrame().empty());
    ann->setHealthPercent(50);
    view->setDrawNames(false);
    view->setDrawHealthBars(false);
    view->setDrawManaBar(false);
    EXPECT_TRUE(informationFrame().empty());
    view->setDrawHealthBars(true);
    EXPECT_EQ(rectsIn(informationFrame(), widgetColour), std::vector<Rect>{Rect(240, 158, 40, 9)});
    ann->setWidgetInformation(nullptr);
    plate->destroy();
}

} // namespace
