#include "game/map/Map.h"
#include "game/map/MapTables.h"

#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/PlatformWindow.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/base/GameConfig.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Missile.h"
#include "game/world/Monster.h"
#include "engine/graphics/Painter.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/game/map/MapFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace itemcatalogue;

constexpr uint16_t Plain = 100, Ground = 101, Other = 102;

// g_map over a small item catalogue (a plain item, a ground, another plain item), initialised with
// the default game setup and emptied again after each test.
class MapTest : public MapCatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        datfixtures::Record ground;
        ground.attributes.push_back({0, datfixtures::u16(150)});
        startMap({item({}), ground, item({})});
    }

    void TearDown() override
    {
        stopMap();
        CatalogueFixture::TearDown();
    }

    // The centre at (100, 100, 7) with the default range 8, 6, 9, 7.
    static void centre(const Position& position = Position(100, 100, 7))
    {
        g_map.setCentralPosition(position);
        g_map.resetAwareRange();
    }

    static std::set<std::string> tilePositions()
    {
        std::set<std::string> positions;
        for (const TilePtr& tile : g_map.getTiles(-1))
            positions.insert(tile->getPosition().toString());
        return positions;
    }

    TestSession session;
};

} // namespace

// Positions off the map and floors the map does not hold give the null tile, and createTile there
// makes nothing.
TEST_F(MapTest, PositionsOffTheMapGiveTheNullTileAndCreateNothing)
{
    for (const Position& position : {Position(65535, 10, 7), Position(-1, 10, 7), Position(10, -1, 7),
                                     Position(10, 65535, 7), Position(10, 10, 16), Position()}) {
        SCOPED_TRACE(position.toString());
        EXPECT_EQ(g_map.getTile(position), nullptr);
        EXPECT_EQ(g_map.createTile(position), nullptr);
        EXPECT_EQ(g_map.getTile(position), nullptr);
        g_map.cleanTile(position);
        put(Plain, position);
    }
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    // The last map position of each axis is kept.
    EXPECT_NE(g_map.createTile(Position(65534, 65534, 15)), nullptr);
    EXPECT_EQ(tilePositions(), std::set<std::string>{"65534,65534,15"});
}

// Two positions whose block rows differ in bits a 16-bit key would drop stay apart.
TEST_F(MapTest, BlocksKeepTheirTilesApart)
{
    EXPECT_NE(TileBlock::blockKey(Position(5, 5, 7)), TileBlock::blockKey(Position(5, 1029, 7)));
    EXPECT_EQ(TileBlock::blockKey(Position(65534, 65534, 0)), 2047u * 2048u + 2047u);

    const TilePtr first = g_map.createTile(Position(5, 5, 7));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_map.getTile(Position(5, 1029, 7)), nullptr);
    EXPECT_EQ(g_map.getTile(Position(5, 5, 6)), nullptr);
    const TilePtr second = g_map.createTile(Position(5, 1029, 7));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(g_map.getTile(Position(5, 5, 7)), first);
    EXPECT_EQ(g_map.getTile(Position(5, 1029, 7))->getPosition(), Position(5, 1029, 7));

    // A second createTile replaces the tile with a new, empty one.
    put(Plain, Position(5, 5, 7));
    ASSERT_EQ(first->getThingCount(), 1);
    const TilePtr replaced = g_map.createTile(Position(5, 5, 7));
    EXPECT_NE(replaced, first);
    EXPECT_TRUE(replaced->isEmpty());
    EXPECT_EQ(g_map.getTile(Position(5, 5, 7)), replaced);
}

TEST_F(MapTest, GetTilesListsOneFloorOrAll)
{
    g_map.createTile(Position(1, 1, 0));
    g_map.createTile(Position(40, 1, 7));
    g_map.createTile(Position(1, 2, 7));
    g_map.createTile(Position(3, 3, 15));
    EXPECT_EQ(g_map.getTiles(7).size(), 2u);
    EXPECT_EQ(g_map.getTiles(0).size(), 1u);
    EXPECT_TRUE(g_map.getTiles(6).empty());
    EXPECT_TRUE(g_map.getTiles(16).empty());
    EXPECT_EQ(tilePositions(), (std::set<std::string>{"1,1,0", "40,1,7", "1,2,7", "3,3,15"}));
}

TEST_F(MapTest, AwarenessOfPositionsAroundASurfaceCentre)
{
    centre();
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));
    EXPECT_EQ(g_map.getFirstAwareFloor(), 0);
    EXPECT_EQ(g_map.getLastAwareFloor(), 7);
    const AwareRange other{1, 1, 1, 1};
    const struct
    {
        Position position;
        bool aware;
        bool awareWithOther;
    } cases[] = {
        {{100, 100, 7}, true, true},
        {{92, 94, 7}, true, false},
        {{109, 107, 7}, true, false},
        {{91, 100, 7}, false, false},
        {{110, 100, 7}, false, false},
        {{100, 93, 7}, false, false},
        {{100, 108, 7}, false, false},
        // Carried one floor down to (100, 100, 7).
        {{101, 101, 6}, true, true},
        // Floor 8 is no aware floor while the centre is on or above the sea floor; with any other
        // range it is carried up to (100, 100, 7).
        {{99, 99, 8}, false, true},
        {{100, 100, 8}, false, true},
        // Carried over five floors: (105, 105, 2) becomes (100, 100, 7).
        {{105, 105, 2}, true, true},
        {{103, 105, 2}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position.toString());
        EXPECT_EQ(g_map.isAwareOfPosition(c.position), c.aware);
        EXPECT_EQ(g_map.isAwareOfPosition(c.position, other), c.awareWithOther);
    }
}

TEST_F(MapTest, AwarenessUndergroundAndAtTheEdgesOfTheCoordinates)
{
    centre(Position(100, 100, 9));
    EXPECT_EQ(g_map.getFirstAwareFloor(), 7);
    EXPECT_EQ(g_map.getLastAwareFloor(), 11);
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(98, 98, 11)));  // carried up to (100, 100, 9)
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(102, 102, 7))); // carried down to (100, 100, 9)
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(97, 97, 12)));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(103, 103, 6)));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(97, 97, 12), AwareRange{1, 1, 1, 1}));

    // The deepest centre keeps its floors within "max-z".
    centre(Position(100, 100, 15));
    EXPECT_EQ(g_map.getFirstAwareFloor(), 13);
    EXPECT_EQ(g_map.getLastAwareFloor(), 15);

    // Carrying stops where x or y would leave 0..65535.
    const AwareRange wide{255, 255, 255, 255};
    centre(Position(0, 5, 8));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(0, 5, 7), wide));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(1, 6, 7), wide));
    centre(Position(65534, 5, 7));
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(65535, 5, 8), wide));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(65534, 4, 8), wide));
}

// A tile of floor 8 below a surface centre goes with the ordinary clean-up (floor test) and stays
// with the wide one; a tile out of both ranges goes with either; with the keep switch all stay.
TEST_F(MapTest, CleanUpOfTilesOutsideTheRangeFollowsTheFeatures)
{
    const struct
    {
        const char* name;
        std::vector<Qmr::GameFeature> features;
        std::set<std::string> kept;
    } cases[] = {
        {"ordinary", {}, {"100,100,7"}},
        {"wide", {Qmr::GameFeature::WideTileCleanup}, {"100,100,7", "99,99,8", "136,100,7"}},
        {"kept",
         {Qmr::GameFeature::KeepTilesOutsideAwareRange, Qmr::GameFeature::WideTileCleanup},
         {"100,100,7", "99,99,8", "136,100,7", "137,100,7", "300,300,7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.profile.setFeatures({});
        for (const Qmr::GameFeature feature : c.features)
            session.profile.set(feature);
        g_map.clean();
        centre();
        const ItemPtr far = put(Plain, Position(300, 300, 7));
        const TilePtr farTile = g_map.getTile(Position(300, 300, 7));
        for (const Position& position :
             {Position(100, 100, 7), Position(99, 99, 8), Position(136, 100, 7), Position(137, 100, 7)})
            g_map.createTile(position);
        g_map.setAwareRange(g_map.getAwareRange());
        EXPECT_EQ(tilePositions(), c.kept);
        // A dropped tile is emptied first.
        EXPECT_EQ(farTile->isEmpty(), !c.kept.contains("300,300,7"));
    }
}

// Four times a range above 63 does not fit in 8 bits; the wide range stays at 255 instead of
// wrapping round to a narrow one.
TEST_F(MapTest, WideCleanUpOfALargeRangeDoesNotWrap)
{
    session.profile.set(Qmr::GameFeature::WideTileCleanup);
    centre(Position(1000, 1000, 7));
    g_map.createTile(Position(1250, 1000, 7));
    g_map.createTile(Position(1256, 1000, 7));
    g_map.setAwareRange(AwareRange{70, 70, 70, 70});
    EXPECT_EQ(tilePositions(), std::set<std::string>{"1250,1000,7"});
}

// Moving the centre posts the reconcile job once; the same centre again changes and posts nothing.
// The job shows by its work: it puts a local player that stands on no tile onto the centre.
TEST_F(MapTest, AnUnchangedCentrePostsNothing)
{
    centre();
    g_dispatcher.poll();
    const Position away(5, 5, 7);
    g_lua.registerClass<Creature>();
    g_lua.registerClass<Player, Creature>();
    g_lua.registerClass<LocalPlayer, Player>();
    LocalPlayerPtr player;
    {
        LogCapture log; // the typing icon is not in the work directory
        player = std::make_shared<LocalPlayer>();
    }
    player->setPosition(away);
    g_map.setLocalPlayer(player);
    g_map.createTile(Position(300, 300, 7));

    g_map.setCentralPosition(Position(100, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), away);
    EXPECT_EQ(tilePositions(), std::set<std::string>{"300,300,7"});

    g_map.setCentralPosition(Position(101, 100, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 100, 7));
    EXPECT_TRUE(tilePositions().empty());
    EXPECT_EQ(player->getPosition(), away);
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(101, 100, 7));
    g_map.setLocalPlayer(nullptr);
}

TEST_F(MapTest, ThingsComeAndGoByThingAndByStackPosition)
{
    const Position position(10, 10, 7);
    // An item of id 0 is ignored and makes no tile.
    g_map.addThing(Item::create(0), position, -1);
    g_map.addThing(nullptr, position, -1);
    EXPECT_EQ(g_map.getTile(position), nullptr);

    const ItemPtr ground = put(Ground, position);
    const ItemPtr first = put(Plain, position);
    const ItemPtr second = put(Other, position);
    const TilePtr tile = g_map.getTile(position);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getThings(), (std::vector<ThingPtr>{ground, second, first}));
    EXPECT_EQ(g_map.getThing(position, 1), second);
    EXPECT_EQ(g_map.getThing(position, 3), nullptr);
    EXPECT_EQ(g_map.getThing(position, -1), nullptr);
    EXPECT_EQ(g_map.getThing(Position(11, 10, 7), 0), nullptr);

    EXPECT_FALSE(g_map.removeThingByPos(position, -1));
    EXPECT_FALSE(g_map.removeThingByPos(position, 3));
    EXPECT_FALSE(g_map.removeThingByPos(Position(11, 10, 7), 0));
    EXPECT_EQ(tile->getThingCount(), 3);
    EXPECT_TRUE(g_map.removeThingByPos(position, 1));
    EXPECT_EQ(tile->getThings(), (std::vector<ThingPtr>{ground, first}));

    EXPECT_TRUE(g_map.removeThing(first));
    EXPECT_FALSE(g_map.removeThing(first));
    EXPECT_FALSE(g_map.removeThing(nullptr));
    // Removing things leaves the tile in place.
    EXPECT_EQ(g_map.getTile(position), tile);
    EXPECT_EQ(tile->getThings(), std::vector<ThingPtr>{ground});
}

// cleanTile empties a tile and drops it unless something else keeps it; it ignores positions off
// the map and slots without a tile.
TEST_F(MapTest, CleanTileDropsTheEmptiedTile)
{
    const Position position(10, 10, 7);
    const ItemPtr item = put(Plain, position);
    const TilePtr tile = g_map.getTile(position);
    g_map.cleanTile(position);
    EXPECT_EQ(g_map.getTile(position), nullptr);
    EXPECT_TRUE(tile->isEmpty());
    g_map.cleanTile(position);
    g_map.cleanTile(Position(11, 10, 7));
    EXPECT_TRUE(g_map.getTiles(-1).empty());
}

// Each way the map drops blocks or floor records leaves the next change of a square to a block the
// map holds: no thing lands in a block that is gone.
TEST_F(MapTest, ChangesAfterBlocksAreDroppedReachTheMap)
{
    const Position far(300, 300, 7);
    const struct
    {
        const char* name;
        void (*drop)();
    } cases[] = {
        {"out of range", [] { g_map.setAwareRange(g_map.getAwareRange()); }},
        {"dynamic things", [] { g_map.cleanDynamicThings(); }},
        {"clean", [] { g_map.clean(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        centre();
        put(Plain, far);
        g_map.cleanTile(far);
        put(Plain, far);
        c.drop();
        ASSERT_EQ(g_map.getTile(far), nullptr);
        const ItemPtr item = put(Plain, far);
        const TilePtr& tile = g_map.getTile(far);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->getThings(), std::vector<ThingPtr>{item});
        g_map.cleanTile(far);
        EXPECT_EQ(g_map.getTile(far), nullptr);
    }
}

// The search counts every matching item but keeps the first of each tile: two tiles of two matches
// each reach a limit of 3 at the first item of the second tile.
TEST_F(MapTest, FindItemsByIdStopsAtTheLimit)
{
    const Position a(10, 10, 7), b(500, 500, 9);
    for (const Position& position : {a, b}) {
        put(Plain, position);
        put(Other, position);
        put(Plain, position);
    }
    put(Plain, Position(20, 20, 7));
    g_map.getTile(Position(20, 20, 7))->clean();

    const auto all = g_map.findItemsById(Plain, 3);
    ASSERT_EQ(all.size(), 2u);
    for (const Position& position : {a, b}) {
        SCOPED_TRACE(position.toString());
        ASSERT_TRUE(all.contains(position));
        EXPECT_EQ(all.at(position), g_map.getThing(position, 0));
    }
    EXPECT_EQ(g_map.findItemsById(Plain, 1).size(), 1u);
    EXPECT_EQ(g_map.findItemsById(Plain, 0).size(), 1u);
    EXPECT_EQ(g_map.findItemsById(Plain, 100).size(), 2u);
    EXPECT_EQ(g_map.findItemsById(Ground, 100).size(), 0u);
}

TEST_F(MapTest, ColouringAnItemAndTakingTheColourAway)
{
    const ItemPtr item = put(Plain, Position(10, 10, 7));
    g_map.colorizeThing(item, Color::red);
    EXPECT_EQ(item->getColor(), Color::red);
    // The colour is taken away to fully transparent, not to white.
    g_map.removeThingColor(item);
    EXPECT_EQ(item->getColor(), Color::alpha);
    EXPECT_EQ(item->getColor().aF(), 0.0f);
    g_map.colorizeThing(item, Color::white);
    EXPECT_EQ(item->getColor(), Color::white);
    g_map.colorizeThing(nullptr, Color::red);
    g_map.removeThingColor(nullptr);
}

TEST_F(MapTest, CleanDynamicThingsEmptiesTheMap)
{
    const ItemPtr item = put(Plain, Position(10, 10, 0));
    put(Plain, Position(600, 10, 7));
    put(Plain, Position(10, 10, 15));
    const UIWidgetPtr widget = std::make_shared<UIWidget>();
    item->attachWidget(widget);
    ASSERT_EQ(g_map.getAttachedObjectWidgetMap().size(), 1u);

    g_map.cleanDynamicThings();
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    EXPECT_TRUE(g_map.findItemsById(Plain, 10).empty());
    EXPECT_TRUE(g_map.getKnownCreatures().empty());
    EXPECT_TRUE(g_map.getAttachedObjectWidgetMap().empty());
    EXPECT_TRUE(widget->isDestroyed());
    for (uint8_t floor = 0; floor <= 15; ++floor)
        EXPECT_TRUE(g_map.getFloorMissiles(floor).empty());
    // The floors stay: the map takes things again.
    put(Plain, Position(10, 10, 15));
    EXPECT_EQ(g_map.getTiles(15).size(), 1u);
}

// A missile joins its floor's list without touching a tile and leaves it by identity; a missile on a
// floor the map does not hold (the floor comes from the server) is refused instead of indexing past
// the floor list.
TEST_F(MapTest, MissilesLiveInTheirFloorsList)
{
    const auto first = std::make_shared<Missile>();
    const auto second = std::make_shared<Missile>();
    g_map.addThing(first, Position(10, 10, 7), 0);
    g_map.addThing(second, Position(12, 10, 7), 0);
    EXPECT_EQ(g_map.getTile(Position(10, 10, 7)), nullptr);
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{first, second}));
    EXPECT_EQ(first->getPosition(), Position(10, 10, 7));

    const auto lost = std::make_shared<Missile>();
    for (const uint8_t floor : {uint8_t(16), uint8_t(255)}) {
        g_map.addThing(lost, Position(10, 10, floor), 0);
        EXPECT_TRUE(g_map.getFloorMissiles(floor).empty());
        EXPECT_EQ(lost->getPosition(), Position());
        EXPECT_FALSE(g_map.removeThing(lost));
    }

    EXPECT_TRUE(g_map.removeThing(first));
    EXPECT_FALSE(g_map.removeThing(first));
    EXPECT_EQ(g_map.getFloorMissiles(7), std::vector<MissilePtr>{second});
    g_map.cleanDynamicThings();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

// A creature in the plain item's look with the id given, known to the map and standing at the
// position.
CreaturePtr placeCreature(uint32_t id, const Position& position)
{
    g_lua.registerClass<Creature>();
    g_lua.registerClass<Monster, Creature>();
    LogCapture log; // the typing icon is not in the work directory
    const auto creature = std::make_shared<Monster>();
    creature->setId(id);
    Outfit look;
    look.setCategory(ThingCategory::Item);
    look.setAuxType(Plain);
    creature->setOutfit(look, false);
    creature->setSpeed(220);
    g_map.addCreature(creature);
    g_map.addThing(creature, position, -1);
    return creature;
}

// Known creatures outside the range leave their tiles but stay known.
TEST_F(MapTest, CreaturesOutsideTheRangeStayKnown)
{
    centre();
    const CreaturePtr far = placeCreature(5, Position(100, 100, 7));
    const CreaturePtr near = placeCreature(6, Position(300, 300, 7));
    centre(Position(300, 300, 7));
    EXPECT_EQ(g_map.getCreatureById(5), far);
    EXPECT_EQ(g_map.getCreatureById(6), near);
    const TilePtr& left = g_map.getTile(Position(100, 100, 7));
    EXPECT_TRUE(!left || left->getCreatures().empty());
    ASSERT_NE(g_map.getTile(Position(300, 300, 7)), nullptr);
    EXPECT_EQ(g_map.getTile(Position(300, 300, 7))->getTopCreature(), near);
}

// The logout clean-up takes every creature's information widget down with it.
TEST_F(MapTest, CleanDynamicThingsDropsTheCreaturesInformationWidgets)
{
    centre();
    const CreaturePtr creature = placeCreature(5, Position(100, 100, 7));
    const UIWidgetPtr widget = std::make_shared<UIWidget>();
    creature->setWidgetInformation(widget);
    ASSERT_EQ(g_map.getAttachedObjectWidgetMap().size(), 1u);
    g_map.cleanDynamicThings();
    EXPECT_EQ(creature->getWidgetInformation(), nullptr);
    EXPECT_TRUE(widget->isDestroyed());
    EXPECT_TRUE(g_map.getKnownCreatures().empty());
    EXPECT_TRUE(g_map.getAttachedObjectWidgetMap().empty());
    // Its disappear event holds it until the next dispatcher turn; then nothing does.
    g_dispatcher.poll();
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_EQ(creature.use_count(), 1);
}

// During a step the creature is listed by the square its offset points at: the one it left for the
// first half (made empty when the map has none), then its target; none once the step ends.
TEST_F(MapTest, AWalkingCreatureCrossesTheSquaresItsOffsetPointsAt)
{
    centre();
    const CreaturePtr creature = placeCreature(5, Position(100, 100, 7));
    g_map.removeThing(creature);
    g_map.cleanTile(Position(100, 100, 7));
    ASSERT_EQ(g_map.getTile(Position(100, 100, 7)), nullptr);
    g_map.addThing(creature, Position(101, 100, 7), -1);
    g_clock.setMicros(0);
    creature->walk(Position(100, 100, 7), Position(101, 100, 7));

    const TilePtr left = g_map.getTile(Position(100, 100, 7));
    const TilePtr target = g_map.getTile(Position(101, 100, 7));
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->isEmpty());
    EXPECT_EQ(creature->getWalkingTile(), left);
    EXPECT_EQ(left->getTopCreature(), creature);
    EXPECT_EQ(left->getWalkingCreatures(), std::vector<CreaturePtr>{creature});

    for (int64_t t = 1; t <= 352; ++t) {
        g_clock.setMicros(t * 1000);
        g_dispatcher.poll();
    }
    EXPECT_EQ(creature->getWalkingTile(), target);
    EXPECT_TRUE(left->getWalkingCreatures().empty());
    EXPECT_EQ(target->getWalkingCreatures(), std::vector<CreaturePtr>{creature});
    for (int64_t t = 353; t <= 704; ++t) {
        g_clock.setMicros(t * 1000);
        g_dispatcher.poll();
    }
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkingTile(), nullptr);
    EXPECT_TRUE(target->getWalkingCreatures().empty());
    g_clock.setMicros(0);
}

// At exit the map is cleaned after the dispatcher's shutdown, so no disappear event ends a step under
// way: the clean-up ends it, and the creature and its square let go of each other.
TEST_F(MapTest, CleanDynamicThingsAfterTheShutdownEndsAStepUnderWay)
{
    centre();
    const CreaturePtr creature = placeCreature(5, Position(100, 100, 7));
    g_map.removeThing(creature);
    g_map.addThing(creature, Position(101, 100, 7), -1);
    g_clock.setMicros(0);
    creature->walk(Position(100, 100, 7), Position(101, 100, 7));
    const std::weak_ptr<Tile> walkingTile = creature->getWalkingTile();
    ASSERT_FALSE(walkingTile.expired());

    g_dispatcher.shutdown();
    g_map.cleanDynamicThings();
    EXPECT_FALSE(creature->isWalking());
    EXPECT_EQ(creature->getWalkingTile(), nullptr);
    EXPECT_TRUE(walkingTile.expired());
    EXPECT_EQ(creature.use_count(), 1);
    g_dispatcher.init();
}

// init registers the map's input listener once, however often it runs.
TEST_F(MapTest, InitRegistersOneInputListener)
{
    const size_t listeners = g_window.getInputListeners().size();
    g_map.init();
    EXPECT_EQ(g_window.getInputListeners().size(), listeners);
    EXPECT_GE(listeners, 1u);
}

// Ghost mode sets the painter's opacity through the main thread's dispatcher: a call from the logic
// thread leaves the painter alone until the main thread polls.
class X11MapGhostMode : public GlTextureTest
{
};

TEST_F(X11MapGhostMode, OpacityReachesThePainterOnTheMainThread)
{
    ASSERT_NE(g_painter, nullptr);
    g_painter->setOpacity(1.0f);
    std::thread([] { g_map.beginGhostMode(0.25f); }).join();
    EXPECT_EQ(g_painter->getOpacity(), 1.0f);
    g_mainDispatcher.poll();
    EXPECT_EQ(g_painter->getOpacity(), 0.25f);
    std::thread([] { g_map.endGhostMode(); }).join();
    EXPECT_EQ(g_painter->getOpacity(), 0.25f);
    g_mainDispatcher.poll();
    EXPECT_EQ(g_painter->getOpacity(), 1.0f);
}
