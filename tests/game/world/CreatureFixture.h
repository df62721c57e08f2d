#pragma once

#include "engine/graphics/TextureManager.h"
#include "game/base/GameConfig.h"
#include "engine/net/declarations.h"
#include "engine/resources/ResourceManager.h"
#include "game/assets/Outfit.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayerActions.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/game/world/WorldFixture.h"
#include "tests/support/TempDir.h"

#include <physfs.h>

#include <bitset>
#include <string>
#include <vector>

// The session the creatures read (the protocol profile of the test session) and the local player's
// actions they start: the attacked and followed creatures with the calls that dropped them, and the
// typing notices.
class CreatureSession : public TestSession, public LocalPlayerActions
{
public:
    void sendTyping(bool typing) override { calls.push_back(typing ? "typing" : "not typing"); }
    CreaturePtr getAttackingCreature() const override { return attacking; }
    CreaturePtr getFollowingCreature() const override { return following; }
    void attack(const CreaturePtr& creature) override
    {
        calls.push_back(creature ? "attack" : "attack none");
        attacking = creature;
    }
    void follow(const CreaturePtr& creature) override
    {
        calls.push_back(creature ? "follow" : "follow none");
        following = creature;
    }

    CreaturePtr attacking;
    CreaturePtr following;
    std::vector<std::string> calls;
};

// The world test with the creature classes published, the creature session installed, outfit
// records 0..9, effects 0..19 and items 0..4 in the catalogue, and a work directory holding the
// typing icon every creature loads.
class CreatureTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
        m_dir.write("images/game/console/typing.png", png_files::writeWithLibpng({}, 1));
        g_lua.registerClass<Creature, Thing>();
        g_lua.registerClass<Player, Creature>();
        g_lua.registerClass<Npc, Creature>();
        g_lua.registerClass<Monster, Creature>();
        LocalPlayerActions::install(&creatureSession);
        fill(ThingCategory::Creature, 10);
        fill(ThingCategory::Effect, 20);
        fill(ThingCategory::Item, 5);
        Creature::speedA = Creature::speedB = Creature::speedC = 0;
    }
    void TearDown() override
    {
        LocalPlayerActions::install(nullptr);
        creatureSession.attacking.reset();
        creatureSession.following.reset();
        Creature::speedA = Creature::speedB = Creature::speedC = 0;
        WorldTest::TearDown();
        g_gameConfig = GameConfig();
        g_textures.clearCache();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
    }

    // Handlers for the events named that append "name(arguments)" to the global list "events";
    // positions show as x,y,z, outfits as "outfit" type/auxType, nil as "nil".
    static void record(const CreaturePtr& creature, const std::vector<std::string>& names)
    {
        setGlobal("recorded", creature);
        run(R"(
            events = events or {}
            function show(value)
                if type(value) == 'table' then
                    if value.x then return value.x .. ',' .. value.y .. ',' .. value.z end
                    return 'outfit' .. tostring(value.type) .. '/' .. tostring(value.auxType)
                end
                return tostring(value)
            end
        )");
        for (const std::string& name : names)
            run("recorded." + name +
                " = function(self, ...) local shown = {} for i = 1, select('#', ...) do "
                "shown[i] = show(select(i, ...)) end events[#events + 1] = '" +
                name + "(' .. table.concat(shown, ',') .. ')' end");
    }
    // The recorded events joined by blanks, and the list emptied.
    static std::string events()
    {
        const std::string text = eval("table.concat(events or {}, ' ')");
        run("events = {}");
        return text;
    }

    // Reads the "creature" block of a game setup over the defaults.
    void creatureSetup(const std::string& settings)
    {
        m_dir.write("data/setup.qmml", "game\n  creature\n" + settings);
        g_gameConfig.init();
    }

    static Outfit lookOf(uint16_t type)
    {
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setType(type);
        return outfit;
    }

    CreatureSession creatureSession;
    testing_support::TempDir m_dir;
};
