#pragma once

#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "tests/game/session/ProtocolGameFixture.h"
#include "tools/gameserver/ThingFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An online session at a chosen version with the player's action events recorded: creatures by
// their ids (nil for none), positions as "x,y,z". The thing catalogue of the session's client
// version is loaded on request; things and creatures are put on the real map.
class GameActionsFixture : public ProtocolGameFixture
{
protected:
    using Lines = std::vector<std::string>;

    void SetUp() override
    {
        ProtocolGameFixture::SetUp();
        m_spy->watchGlobal("g_game", {"onWalk", "onForceWalk", "onAutoWalk", "onCancelAttackAndFollow",
                                      "onFightModeChange", "onChaseModeChange", "onSafeFightChange",
                                      "onPVPModeChange"});
        ASSERT_EQ(run(R"(
            local function id(creature) return creature and creature:getId() or 'nil' end
            local function at(p) return p.x .. ',' .. p.y .. ',' .. p.z end
            g_game.onAttackingCreatureChange = function(new, old)
              __scriptSpy.record('onAttackingCreatureChange', id(new), id(old)) end
            g_game.onFollowingCreatureChange = function(new, old)
              __scriptSpy.record('onFollowingCreatureChange', id(new), id(old)) end
            g_game.onUse = function(p, ...) __scriptSpy.record('onUse', at(p), ...) end
            g_game.onUseWith = function(p, item, target, stack)
              __scriptSpy.record('onUseWith', at(p), item, target:getId(), stack) end
        )",
                      0),
                  0);
    }

    void TearDown() override
    {
        g_map.clean();
        ProtocolGameFixture::TearDown();
    }

    // Online at `version` with the features on; the fight modes of the start and the start's
    // events are taken.
    void start(uint16_t version, const std::vector<Feature>& features = {})
    {
        // A fresh server: nothing of it is taken yet.
        m_taken = 0;
        connect(version, features);
        enterGame();
        takeSent();
        g_dispatcher.poll();
        events();
    }

    // The catalogue of the reader fixtures for the client version in force.
    void loadThings()
    {
        const gameserver::ThingFixture fixture(g_game.getClientVersion());
        m_dir.write("things/actions.dat", fixture.dat());
        ASSERT_TRUE(g_things.loadDat("/things/actions"));
        m_ground = fixture.itemWith(ThingAttr::Ground);
        m_stackable = fixture.itemWith(ThingAttr::Stackable);
        m_fluid = fixture.itemWith(ThingAttr::FluidContainer);
    }

    ItemPtr itemAt(uint16_t id, const Position& position, int count = 1)
    {
        const ItemPtr item = Item::create(id);
        item->setCount(count);
        g_map.addThing(item, position);
        return item;
    }

    CreaturePtr creatureAt(uint32_t id, const Position& position)
    {
        const auto creature = std::make_shared<Monster>();
        creature->setId(id);
        g_map.addThing(creature, position);
        return creature;
    }

    // A plain item without attributes.
    static constexpr uint16_t PlainItem = gameserver::ThingFixture::FirstItemId + 2000;
    uint16_t m_ground = 0;
    uint16_t m_stackable = 0;
    uint16_t m_fluid = 0;
};
