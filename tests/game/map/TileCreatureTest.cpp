#include "game/map/Tile.h"

#include "engine/core/Clock.h"
#include "game/assets/Outfit.h"
#include "game/map/Map.h"
#include "game/assets/ThingType.h"
#include "game/world/Creature.h"
#include "game/world/Monster.h"
#include "game/world/Player.h"
#include "tests/game/map/TileFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace tilefixture;

// Tiles holding creatures: item looks from the file's items, and the invisible look (effect 13).
class TileCreatures : public TileTest
{
protected:
    void SetUp() override
    {
        TileTest::SetUp();
        auto& effects = g_things.thingTypes(ThingCategory::Effect);
        while (effects.size() <= 13) {
            auto type = std::make_shared<ThingType>();
            type->setId(uint16_t(effects.size()));
            type->setCategory(ThingCategory::Effect);
            type->setNull(false);
            effects.push_back(type);
        }
    }

    // A creature of the kind in an item look of `itemId`, with the creature id given.
    template<typename Kind> std::shared_ptr<Kind> creature(uint32_t id, uint16_t itemId = ItemA)
    {
        LogCapture log; // the typing icon is not in the work directory
        auto made = std::make_shared<Kind>();
        made->setId(id);
        Outfit look;
        look.setCategory(ThingCategory::Item);
        look.setAuxType(itemId);
        made->setOutfit(look, false);
        return made;
    }

    static void makeInvisible(Creature& creature)
    {
        Outfit invisible;
        invisible.setCategory(ThingCategory::Effect);
        invisible.setAuxType(13);
        creature.setOutfit(invisible, false);
    }

    // The creature ids of the stack's creatures, in order.
    static std::string creatureIds(const Tile& tile)
    {
        std::string text;
        for (const CreaturePtr& creature : tile.getCreatures())
            text += (text.empty() ? "" : " ") + std::to_string(creature->getId());
        return text;
    }
};

// A creature in a ground look still stacks as a creature.
TEST_F(TileCreatures, ACreatureInAGroundLookHasTheCreaturePriority)
{
    const auto grounded = creature<Monster>(1, Ground);
    EXPECT_EQ(grounded->getStackPriority(), 4);
    EXPECT_EQ(item(Ground)->getStackPriority(), 0);

    const TilePtr tile = makeTile();
    tile->addThing(item(ItemA), -1);
    tile->addThing(grounded, -1);
    tile->addThing(item(Ground), -1);
    EXPECT_EQ(tile->getThing(0)->getId(), Ground);
    EXPECT_EQ(tile->getThing(1), grounded);
}

// Before version 854 a new creature goes in front of the creatures there, from 854 after them.
TEST_F(TileCreatures, NewCreaturesStackBeforeOthersUntilVersion854)
{
    const struct
    {
        uint16_t version;
        const char* order;
    } cases[] = {{853, "3 2 1"}, {854, "1 2 3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        session.profile.setClientVersion(c.version);
        const TilePtr tile = makeTile();
        tile->addThing(item(Ground), -1);
        for (uint32_t id = 1; id <= 3; ++id)
            tile->addThing(creature<Monster>(id), -1);
        tile->addThing(item(ItemA), -1);
        EXPECT_EQ(creatureIds(*tile), c.order);
        EXPECT_EQ(tile->getFirstCreatureIndex(), 1);
        EXPECT_EQ(tile->getLastCreatureIndex(), 3);
    }
}

// The walking tile is the square of the 3 x 3 around the target that holds the drawn creature's
// point: stepping east or south it is the target once the creature left its first pixel row,
// stepping west or north it stays the square left until the step ends.
TEST_F(TileCreatures, TheWalkingTileIsTheSquareUnderTheDrawnCreature)
{
    const struct
    {
        Position to;
        Position atStart;
        Position halfway;
    } cases[] = {
        {Position(101, 100, 7), Position(100, 100, 7), Position(101, 100, 7)},
        {Position(100, 101, 7), Position(100, 100, 7), Position(100, 101, 7)},
        {Position(99, 100, 7), Position(100, 100, 7), Position(100, 100, 7)},
        {Position(99, 99, 7), Position(100, 100, 7), Position(100, 100, 7)},
        {Position(101, 99, 7), Position(100, 100, 7), Position(101, 100, 7)},
        {Position(99, 101, 7), Position(100, 100, 7), Position(100, 101, 7)},
    };
    g_map.init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.toString());
        g_clock.setMicros(1000000);
        const auto walker = creature<Monster>(7);
        walker->setSpeed(220);
        walker->setPosition(c.to);
        walker->walk(Position(100, 100, 7), c.to);
        ASSERT_TRUE(walker->getWalkingTile());
        EXPECT_EQ(walker->getWalkingTile()->getPosition(), c.atStart);
        g_clock.setMicros(1000000 + int64_t(walker->getStepDuration(true)) * 500);
        walker->nextWalkUpdate();
        ASSERT_TRUE(walker->getWalkingTile());
        EXPECT_EQ(walker->getWalkingTile()->getPosition(), c.halfway);
        walker->stopWalk();
        EXPECT_FALSE(walker->getWalkingTile());
    }
    g_clock.setMicros(0);
    g_map.clean();
}

// Creatures the player cannot see, and passable ones, let others through.
TEST_F(TileCreatures, OnlySeenCreaturesThatAreNotPassableBlockTheWay)
{
    const TilePtr tile = makeTile();
    tile->addThing(item(Ground), -1);
    const auto ghost = creature<Monster>(1);
    makeInvisible(*ghost);
    tile->addThing(ghost, -1);
    EXPECT_TRUE(tile->isWalkable(false));

    const auto passable = creature<Monster>(2);
    passable->setPassable(true);
    tile->addThing(passable, -1);
    EXPECT_TRUE(tile->isWalkable(false));

    const auto player = creature<Player>(3);
    makeInvisible(*player); // a player is seen even in the invisible look
    tile->addThing(player, -1);
    EXPECT_FALSE(tile->isWalkable(false));
    EXPECT_TRUE(tile->isWalkable(true));

    const TilePtr groundless = makeTile(Position(101, 100, 7));
    groundless->addThing(creature<Monster>(4), -1);
    EXPECT_FALSE(groundless->isWalkable(true));
}

// The first creature of the stack, else the last one walking across the square.
TEST_F(TileCreatures, TopCreatureIsTheFirstOfTheStackElseTheLastWalkingAcross)
{
    const TilePtr tile = makeTile();
    tile->addThing(item(Ground), -1);
    EXPECT_EQ(tile->getTopCreature(), nullptr);

    const auto first = creature<Monster>(1);
    const auto second = creature<Monster>(2);
    tile->addThing(first, -1);
    tile->addThing(second, -1);
    EXPECT_EQ(tile->getTopCreature(), first);
    EXPECT_EQ(tile->getTopMultiUseThing(), first);

    const TilePtr crossed = makeTile(Position(101, 100, 7));
    crossed->addThing(item(Ground), -1);
    const auto passing = creature<Monster>(3);
    crossed->getWalkingCreatures().push_back(first);
    crossed->getWalkingCreatures().push_back(passing);
    crossed->setThingFlag(passing);
    EXPECT_EQ(crossed->getTopCreature(), passing);
    EXPECT_TRUE(crossed->getCreatures().empty());
    // Forgetting one rebuilds the summary from the stack alone: the creature bit goes with it.
    crossed->removeWalkingCreature(passing);
    EXPECT_EQ(crossed->getTopCreature(), nullptr);
}

} // namespace
