#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaBinder.h"
#include "game/map/Map.h"
#include "game/world/Container.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/world/CreatureFixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The local player's actions as the session receives them: the stop and auto-walk calls.
class LocalPlayerSession : public CreatureSession
{
public:
    void stop() override { ++stops; }
    void autoWalk(const std::vector<Qmr::Direction>& directions, const Position& start) override
    {
        autoWalks.push_back({directions, start});
    }

    struct AutoWalk
    {
        std::vector<Qmr::Direction> directions;
        Position start;
    };

    int stops = 0;
    std::vector<AutoWalk> autoWalks;
};

// The creature test with "LocalPlayer" and "Item" published, the local player's session installed
// a ground item 1, a stackable item 2 and a player at (100, 100, 7) in outfit 1.
class LocalPlayerTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        // The map's aware range posts its text clean-up there.
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_lua.registerClass<Item, Thing>();
        g_lua.registerClass<Container>();
        g_lua.registerClass<LocalPlayer, Player>();
        g_lua.bindClassMemberFunction<Thing>("getId", &Thing::getId);
        // Item 1 is a ground, item 2 stacks.
        fill(ThingCategory::Item, 5, {{1, ThingFlag::Ground}, {2, ThingFlag::Stackable}});
        LocalPlayerActions::install(&playerSession);
        player = std::make_shared<LocalPlayer>();
        player->setOutfit(lookOf(1), false);
        player->setPosition(Position(100, 100, 7));
        g_map.setLocalPlayer(player);
    }
    void TearDown() override
    {
        g_map.setLocalPlayer(nullptr);
        g_map.clearContainers();
        player->stopAutoWalk();
        player.reset();
        g_textDispatcher.poll();
        CreatureTest::TearDown();
    }

    static ItemPtr item(uint16_t id, int count = 1, uint8_t tier = 0)
    {
        ItemPtr made = Item::create(id);
        made->setCount(count);
        made->setTier(tier);
        return made;
    }

    LocalPlayerSession playerSession;
    LocalPlayerPtr player;
};
