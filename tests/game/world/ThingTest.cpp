/*
 * Checks what the base class Thing answers about type flags, stacking, place, scale, drawing,
 * attached effects and shaders. Tables of cases drive many of the tests, with a trace naming the
 * case that fails. A TestThing holds only an id and a category and looks its record up in the
 * global catalogue g_things whenever its type is asked for, so a test may change the catalogue,
 * the clock or the profile after making the thing. The catalogue, the map and the shader registry
 * are shared global state, so the fixtures set them up and some tests put back what they changed.
 * A second fixture draws on legacy data and sprite files instead of records made in memory.
 */
#include "game/world/Thing.h"

#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "game/map/Map.h"
#include "game/world/Container.h"
#include "tests/game/assets/LegacyDrawFixture.h"
#include "tests/game/world/WorldFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = TestThing::Kind;

// Items 0..5 with one flag each (0 plain), creatures 0..2 whose outfit types carry flags too.
class Things : public WorldTest
{
protected:
    // The ids double as positions in the item list that SetUp fills. makeThing() without arguments
    // takes id 1, which is Ground here, so a test that needs an item without flags has to ask for
    // Plain.
    static constexpr uint16_t Plain = 0, Ground = 1, Border = 2, Bottom = 3, Top = 4, Splash = 5;

    void SetUp() override
    {
        // The base comes first because it initialises the catalogue that the fill calls then write
        // to.
        WorldTest::SetUp();
        fill(ThingCategory::Item, 6,
             {{Ground, ThingFlag::Ground},
              {Border, ThingFlag::GroundBorder},
              {Bottom, ThingFlag::OnBottom},
              {Top, ThingFlag::OnTop},
              {Splash, ThingFlag::Splash}});
        // Creature ids 1 and 2 carry ground and bottom flags so that the tests can tell a rule on
        // the thing's kind from a rule on its type's flags.
        fill(ThingCategory::Creature, 3, {{1, ThingFlag::Ground}, {2, ThingFlag::OnBottom}});
        fill(ThingCategory::Effect, 1);
    }
};

// Ids beyond the catalogue answer like a thing without a type, after the catalogue's error line.
TEST_F(Things, AThingWithoutATypeAnswersNothing)
{
    struct Case
    {
        uint16_t id;
        ThingCategory category;
        std::string error;
    };
    // SetUp makes items 0 to 5 only, so 50 and 65535, the largest 16-bit id, both miss. In the
    // third case the id is ordinary and the category is what fails.
    const Case cases[] = {
        {50, ThingCategory::Item, "invalid thing type client id 50 in category 0"},
        {65535, ThingCategory::Item, "invalid thing type client id 65535 in category 0"},
        {1, ThingCategory::Invalid, "invalid thing type client id 1 in category 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} in {}", c.id, int(c.category)));
        const auto thing = makeThing(c.id, Kind::Item, c.category);
        LogCapture log;
        // With every answer false the chain runs to its end, so each getter is really called. One
        // true answer fails the check, but the message does not say which getter gave it.
        EXPECT_FALSE(thing->isGround() || thing->isGroundBorder() || thing->isOnBottom() || thing->isOnTop() ||
                     thing->isStackable() || thing->isSplash() || thing->isContainer() || thing->hasLight() ||
                     thing->isFullGround() || thing->isMarketable() || thing->hasWearOut());
        EXPECT_EQ(thing->getLight(), Light(0, 215));
        EXPECT_EQ(thing->getDisplacement(), Point(0, 0));
        EXPECT_FALSE(thing->canDraw());
        EXPECT_EQ(thing->getExactSize(), 0);
        EXPECT_EQ(thing->getMeanPrice(), 0);
        EXPECT_TRUE(thing->getNpcSaleData().empty());
        EXPECT_EQ(thing->getMarketData().name, "");
        // Without a type no flag rule can hold, so the thing ranks like a common item.
        EXPECT_EQ(thing->getStackPriority(), 5);
        const std::string lines = log.take();
        // A search, not a comparison of the whole log: the getters above may each report the
        // missing type, and how often they do is left open.
        EXPECT_NE(lines.find("ERROR: " + c.error + "\n"), std::string::npos) << lines;
    }
}

TEST_F(Things, StackPriorityFollowsTheFirstRuleThatHolds)
{
    struct Case
    {
        const char* what;
        Kind kind;
        ThingCategory category;
        uint16_t id;
        uint16_t clientVersion;
        int priority;
    };
    // The two splash rows use the same record and differ only in the client version: 0 at 800,
    // like ground, and 5 at 810, like a common item. The creature rows expect 4 for all three
    // looks, so the kind wins over the type's flags.
    const Case cases[] = {
        {"ground", Kind::Item, ThingCategory::Item, Ground, 1098, 0},
        {"border", Kind::Item, ThingCategory::Item, Border, 1098, 1},
        {"bottom", Kind::Item, ThingCategory::Item, Bottom, 1098, 2},
        {"top", Kind::Item, ThingCategory::Item, Top, 1098, 3},
        {"common", Kind::Item, ThingCategory::Item, Plain, 1098, 5},
        {"effect", Kind::Effect, ThingCategory::Effect, 0, 1098, 5},
        {"splash at 800", Kind::Item, ThingCategory::Item, Splash, 800, 0},
        {"splash at 810", Kind::Item, ThingCategory::Item, Splash, 810, 5},
        {"creature", Kind::Creature, ThingCategory::Creature, 0, 1098, 4},
        {"creature of a ground look", Kind::Creature, ThingCategory::Creature, 1, 1098, 4},
        {"creature of a bottom look", Kind::Creature, ThingCategory::Creature, 2, 1098, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, since the profile is shared by the whole loop and the version of the
        // splash rows would otherwise carry over into the creature rows.
        session.profile.setClientVersion(c.clientVersion);
        EXPECT_EQ(makeThing(c.id, c.kind, c.category)->getStackPriority(), c.priority);
    }
    // A creature never counts as ground, whatever its look says.
    EXPECT_FALSE(makeThing(1, Kind::Creature, ThingCategory::Creature)->isGround());
    // Item 1 and creature type 1 both carry the ground flag, so only the kind separates this
    // answer from the one above.
    EXPECT_TRUE(makeThing(Ground)->isGround());
}

// The scale grows linearly from nothing to its target over the duration; a factor beyond the
// field's range is held at its ends instead of wrapping.
TEST_F(Things, ScaleGrowsToItsTargetOverTheDuration)
{
    struct Case
    {
        float scale;
        uint16_t duration;
        std::vector<std::pair<int64_t, float>> readings;
    };
    // Halfway through the first case the factor is 2.0 * 500 / 1000 = 1.0, and it stays at 2.0
    // once the time is over. A target of 1.0 applies at once even with a duration, as does any
    // target with duration 0. The last value, 655.35, is 65535 / 100.
    const Case cases[] = {
        {2.0f, 1000, {{0, 0.0f}, {500, 1.0f}, {1000, 2.0f}, {5000, 2.0f}}},
        {1.0f, 1000, {{0, 1.0f}, {500, 1.0f}}},
        {0.5f, 0, {{0, 0.5f}, {500, 0.5f}}},
        {-1.0f, 0, {{0, 0.0f}}},
        {1000.0f, 0, {{0, 655.35f}}},
    };
    // One thing serves all cases, so each call to setScaleFactor must also replace the scale and
    // duration left by the case before.
    const auto thing = makeThing();
    EXPECT_EQ(thing->getScaleFactor(), 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} over {} ms", c.scale, c.duration));
        // The clock goes back to the start before the scale is set, as the last reading may have
        // moved it to 15,000 ms. Starting away from zero shows that elapsed time counts: by
        // absolute time the first reading would already be 2.0 instead of 0.
        at(10'000);
        thing->setScaleFactor(c.scale, c.duration);
        for (const auto& [millis, scale] : c.readings) {
            at(10'000 + millis);
            EXPECT_FLOAT_EQ(thing->getScaleFactor(), scale) << "at " << millis << " ms";
        }
    }
}

TEST_F(Things, StackPositionIsTheSlotOffTheMapAndTheTilesIndexOnIt)
{
    struct Case
    {
        const char* what;
        Kind kind;
        Position position;
        int8_t stackIndex;
        int expected;
        bool error;
    };
    // An x of 65535 marks a place off the map. There the answer is the position's z, so the
    // inventory item gives 0 although its stack index is 4. A creature gets no such treatment:
    // with the container position it still falls back to its index, -1, and logs the error.
    const Case cases[] = {
        {"item in slot 3 of container 2", Kind::Item, {65535, 64 + 2, 3}, -1, 3, false},
        {"item in inventory slot 6", Kind::Item, {65535, 6, 0}, 4, 0, false},
        {"item on a tile", Kind::Item, {100, 100, 7}, 2, 2, false},
        {"item the tile never stacked", Kind::Item, {100, 100, 7}, -1, -1, true},
        {"creature off the map", Kind::Creature, {65535, 64 + 2, 3}, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto thing = makeThing(Plain, c.kind);
        thing->setPosition(c.position);
        thing->setStackPos(c.stackIndex);
        // The capture starts after the setters, so the lines it takes belong to getStackPos alone.
        LogCapture log;
        EXPECT_EQ(thing->getStackPos(), c.expected);
        const std::string lines = log.take();
        // Only the first line is compared, which leaves room for further detail after the message.
        if (c.error)
            EXPECT_EQ(lines.substr(0, lines.find('\n')), "ERROR: got a thing with invalid stackpos");
        else
            EXPECT_EQ(lines, "");
    }
}

// Only a container slot position asks the map's open containers, for the container's own id; the
// look-up is a const one, which cannot enter an id that is not open.
TEST_F(Things, ParentContainerIsAskedOnlyForContainerSlots)
{
    // Ids a wrong look-up would find: the slot's y (6) and the container bit's id (2).
    std::map<int, ContainerPtr> open;
    for (const int id : {2, 6, 15}) {
        open[id] = std::make_shared<Container>(id, 0, "bag", nullptr, false, false, false, 1, 0);
        g_map.setContainer(id, open[id]);
    }
    struct Case
    {
        Position position;
        std::optional<int> asked;
    };
    // A container slot needs both x 65535 and the 64 in y; the second and third rows each have
    // just one of the two. Container 3 in the last row is well formed but not open, so null is
    // expected.
    const Case cases[] = {
        {{100, 100, 7}, {}},
        {{100, 64 + 2, 7}, {}},
        {{65535, 6, 0}, {}},
        {{65535, 64 + 2, 3}, 2},
        {{65535, 64 + 15, 0}, 15},
        {{65535, 64 + 3, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position.toString());
        const auto thing = makeThing();
        thing->setPosition(c.position);
        // The contains check comes first because operator[] on the test's own map would enter a
        // missing id.
        const ContainerPtr expected = c.asked && open.contains(*c.asked) ? open[*c.asked] : nullptr;
        EXPECT_EQ(thing->getParentContainer(), expected);
    }
    // Asking for container 3 must leave the three opened ones; a look-up that inserts would make
    // it four.
    EXPECT_EQ(g_map.getContainers().size(), 3u);
    // The map outlives the test, so the containers opened here are removed here.
    g_map.clearContainers();
}

TEST_F(Things, ANewPositionIsReportedOnce)
{
    const auto thing = makeThing();
    thing->setPosition({100, 200, 7}, 3);
    thing->setPosition({100, 200, 7}, 5);
    thing->setPosition({100, 200, 6});
    // The second call changes only the stack argument, from 3 to 5, and adds no entry. The first
    // entry also shows the position a new thing starts from.
    EXPECT_EQ(thing->hooks, (std::vector<std::string>{"position 100,200,7 from 65535,65535,255",
                                                      "position 100,200,6 from 100,200,7"}));
    EXPECT_EQ(thing->getPosition(), Position(100, 200, 6));
    // The base leaves the stack index to the tile.
    LogCapture log;
    // Neither the 3 nor the 5 passed to setPosition was kept.
    EXPECT_EQ(thing->getStackPos(), -1);
}

TEST_F(Things, DrawingNeedsATypeAnIdTheFlagAndOpacity)
{
    struct Case
    {
        const char* what;
        uint16_t id;
        bool drawable;
        Color color;
        float typeOpacity;
        bool canDraw;
    };
    // Id 0 is refused although its record exists and is not null. An alpha of 1 is still drawn and
    // 0 is not; the type opacity 0.003 lies below 1/255, about 0.0039, and counts as transparent
    // without being zero.
    const Case cases[] = {
        {"plain", Top, true, Color::white, 1.0f, true},
        {"id 0", 0, true, Color::white, 1.0f, false},
        {"covered", Top, false, Color::white, 1.0f, false},
        {"transparent colour", Top, true, Color(255, 255, 255, 0), 1.0f, false},
        {"barely visible colour", Top, true, Color(255, 255, 255, 1), 1.0f, true},
        {"transparent type", Top, true, Color::white, 0.003f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_things.getThingTypes(ThingCategory::Item)[c.id]->setOpacity(c.typeOpacity);
        const auto thing = makeThing(c.id);
        thing->setDrawable(c.drawable);
        EXPECT_EQ(thing->canDraw(c.color), c.canDraw);
        // The opacity belongs to the shared record, not to the thing, and the other rows use the
        // same item. EXPECT does not leave the loop, so this runs after a failed check too.
        g_things.getThingTypes(ThingCategory::Item)[c.id]->setOpacity(1.0f);
    }
}

TEST_F(Things, MarksAndHighlightsAreReadFromColourTexts)
{
    const auto thing = makeThing();
    EXPECT_FALSE(thing->isMarked());
    EXPECT_FALSE(thing->isHighlighted());
    thing->lua_setMarked("#ff0000");
    thing->lua_setHighlight("yellow");
    EXPECT_TRUE(thing->isMarked());
    EXPECT_EQ(thing->getMarkedColor(), Color::red);
    EXPECT_EQ(thing->getHighlightColor(), Color::yellow);
    // White stands for no mark, so setting it removes the red one; the highlight is kept apart and
    // survives.
    thing->lua_setMarked("white");
    EXPECT_FALSE(thing->isMarked());
    EXPECT_TRUE(thing->isHighlighted());
}

// Only effects showing a creature or missile look turn with their owner; an effect whose id left
// the catalogue is named in an error line and skipped.
TEST_F(Things, AttachedEffectsOfCreatureAndMissileLooksTurn)
{
    // SetUp fills no missiles, and the missile effect below needs id 1 to exist.
    fill(ThingCategory::Missile, 2);
    const auto thing = makeThing();
    const auto look = AttachedEffect::create(1, ThingCategory::Creature);
    const auto missile = AttachedEffect::create(1, ThingCategory::Missile);
    const auto item = AttachedEffect::create(1, ThingCategory::Item);
    const auto image = std::make_shared<AttachedEffect>();
    const auto gone = AttachedEffect::create(2, ThingCategory::Creature);
    for (const AttachedEffectPtr& effect : {look, missile, item, image, gone})
        thing->attachEffect(effect);
    // The refill leaves creature ids 0 and 1, so the look with id 1 stays valid while id 2 is
    // gone. It must follow the creation of the effects, which are made while both ids are still in
    // the catalogue.
    fill(ThingCategory::Creature, 2);

    LogCapture log;
    thing->setAttachedEffectDirection(Qmr::Direction::SouthWest);
    // Comparing the whole log shows that the four other effects report nothing.
    EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 2 in category 1\n");
    EXPECT_EQ(look->getDirection(), Qmr::Direction::SouthWest);
    EXPECT_EQ(missile->getDirection(), Qmr::Direction::SouthWest);
    EXPECT_EQ(item->getDirection(), Qmr::Direction::North);
    EXPECT_EQ(image->getDirection(), Qmr::Direction::North);
    EXPECT_EQ(gone->getDirection(), Qmr::Direction::North);
}

// Things over legacy files: the frame records of built textures and the shader registry need the
// real graphics.
class X11Things : public LegacyThingsDrawTest
{
protected:
    void SetUp() override
    {
        LegacyThingsDrawTest::SetUp();
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<TestThing, Thing>();
    }
    void TearDown() override
    {
        // The shaders a test registered are dropped before the base's own tear-down.
        g_shaders.clear();
        LegacyThingsDrawTest::TearDown();
    }
};

// Sprite 1 is opaque from column 6 and row 4 on; sprite 2 is opaque everywhere. Item 100 shows
// sprite 1 in its first x pattern and sprite 2 in its second.
TEST_F(X11Things, ExactSizeIsTheFramesExtentFromItsFirstVisiblePixel)
{
    // A run gives the transparent pixels to skip, then the coloured ones. The first skips four
    // full rows and six columns, 134 pixels, and its 26 pixels end row 4 exactly; each later run
    // is one row of 6 + 26 = 32.
    std::vector<sprfixtures::Run> cut{{uint16_t(4 * 32 + 6), std::vector<sprfixtures::Rgba>(26, {9, 9, 9, 255})}};
    for (int row = 5; row < 32; ++row)
        cut.push_back({6, std::vector<sprfixtures::Rgba>(26, {9, 9, 9, 255})});
    datfixtures::FrameGroup group;
    group.patternX = 2;
    group.sprites = {1, 2};
    datfixtures::Record record;
    record.groups = {group};
    datfixtures::Dat dat;
    dat.records[0] = {record};
    loadLegacy(dat, {sprfixtures::runs(cut), sprfixtures::opaqueSprite(32)});

    // The visible part of sprite 1 is 32 - 6 = 26 wide and 32 - 4 = 28 high, and the larger side,
    // 28, is expected. The opaque sprite gives the full 32.
    struct Case
    {
        int xPattern;
        int phase;
        int size;
    };
    // Frames beyond the last one are read as the last one; a phase the type has not is no texture.
    const Case cases[] = {{0, 0, 28}, {1, 0, 32}, {7, 0, 32}, {0, 1, 0}};
    const auto thing = std::make_shared<TestThing>();
    thing->setId(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("x pattern {} phase {}", c.xPattern, c.phase));
        EXPECT_EQ(thing->getExactSize(0, c.xPattern, 0, 0, c.phase), c.size);
    }
}

TEST_F(X11Things, AnUnknownShaderNameClearsTheShader)
{
    // Ids follow the order of registration from 1, which leaves 0 to mean no shader.
    g_shaders.putShader("first", std::make_shared<PainterShaderProgram>());
    g_shaders.putShader("glow", std::make_shared<PainterShaderProgram>());
    const auto thing = std::make_shared<TestThing>();
    struct Case
    {
        const char* name;
        uint8_t id;
    };
    // Both rows that expect 0 come right after one that set a shader, so they show it being
    // cleared and not merely a thing that never had one.
    const Case cases[] = {{"glow", 2}, {"first", 1}, {"missing", 0}, {"glow", 2}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thing->setShader(c.name);
        EXPECT_EQ(thing->getShaderId(), c.id);
    }
}

} // namespace
