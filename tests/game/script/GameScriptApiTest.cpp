#include "game/session/Client.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/LuaObject.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/TextureManager.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaBinder.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Tile.h"
#include "game/session/ProtocolGame.h"
#include "game/ui/UICreature.h"
#include "game/ui/UIEffect.h"
#include "game/ui/UIGraph.h"
#include "game/ui/UIItem.h"
#include "game/ui/UIMap.h"
#include "game/ui/UIMapAnchorLayout.h"
#include "game/ui/UIMinimap.h"
#include "game/ui/UIMissile.h"
#include "game/ui/UIProgressRect.h"
#include "game/ui/UISprite.h"
#include "game/world/AnimatedText.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Container.h"
#include "game/world/Creature.h"
#include "game/world/Effect.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Missile.h"
#include "game/world/Monster.h"
#include "game/world/Npc.h"
#include "game/world/Player.h"
#include "game/world/StaticText.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptNames.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// An item kind the script API knows nothing of. Outside any namespace, so that the fatal line names it
// plainly.
class UnboundItemKind : public Item
{
};

namespace {

using gamescriptnames::split;

// The program's registration on a fresh script state: the engine classes the game classes stand on
// ("Protocol", "UIWidget", "UIAnchorLayout"), then the game's script API.
class GameScriptApi : public LuaFixture
{
protected:
    void SetUp() override
    {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        // Creatures load their typing icon from the work directory.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
        m_dir.write("images/game/console/typing.png", png_files::writeWithLibpng({}, 1));
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
        g_things.init();
        // The game view's map view sizes its frame buffer within the largest texture.
        g_graphics.setMaxTextureSize(4096);
    }
    void TearDown() override
    {
        g_lua.collectGarbage();
        g_dispatcher.poll();
        g_graphics.setMaxTextureSize(-1);
        g_things.terminate();
        LuaFixture::TearDown();
        g_textures.clearCache();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
    }

    testing_support::TempDir m_dir;

    static std::map<std::string, gamescriptnames::Class> classesByName()
    {
        std::map<std::string, gamescriptnames::Class> byName;
        for (const gamescriptnames::Class& entry : gamescriptnames::classes())
            byName.emplace(entry.name, entry);
        return byName;
    }
};

// The routine's registration trace is the lists' order: the singleton tables, each made and then
// filled in its order, the global functions, then the classes, each after its base.
TEST_F(GameScriptApi, TheRegistrationFollowsTheListedOrder)
{
    LuaFixture::TearDown();
    LuaFixture::SetUp();
    gamescripttest::registerEngineBases();
    const size_t start = g_lua.getRegistrationTrace().size();
    Client::registerLuaFunctions();
    const std::vector<std::string> trace = g_lua.describeRegistrations(start);

    EXPECT_EQ(trace, gamescriptnames::traceLines());
}

// Each method of every game class, called on nil and on objects of other classes (siblings in its
// family among them), logs the warning once and answers its result type's default (nil, false, 0,
// an empty text or a plain record table) without calling the member: a member called through a
// null or wrongly cast receiver would crash or answer the foreign object's data.
TEST_F(GameScriptApi, EveryMethodOnNilOrAnotherClassWarnsAndAnswersTheDefault)
{
    std::string calls;
    size_t count = 0;
    for (const gamescriptnames::Class& entry : gamescriptnames::classes()) {
        for (const std::string& method : split(entry.functions)) {
            if (method == "create")
                continue;
            calls += "{'" + entry.name + "', '" + method + "'}, ";
            ++count;
        }
    }
    ASSERT_GT(count, 0u);
    ASSERT_EQ(run("calls = {" + calls + "}", 0), 0);

    LogCapture log;
    const std::string failures = eval(R"((function()
        local function verdict(ok, ...)
          if not ok then return 'raised ' .. tostring((...)):match('[^\n]*') end
          if select('#', ...) > 1 then return select('#', ...) .. ' results' end
          local value = ...
          if value == nil or value == false or value == 0 or value == '' then return nil end
          if type(value) == 'table' and getmetatable(value) == nil then return nil end
          return 'answered ' .. type(value) .. ' ' .. tostring(value)
        end
        -- Nil is no record: the methods that take one get a well-formed record, so that only the
        -- receiver is wrong.
        local P, O, L = { x = 100, y = 100, z = 7 }, { type = 1 }, { color = 1, intensity = 1 }
        local records = {
          ['Thing.setPosition'] = { n = 1, P }, ['Creature.setOutfit'] = { n = 1, O },
          ['Missile.setPath'] = { n = 2, P, P }, ['AttachedEffect.setLight'] = { n = 1, L },
          ['AttachedEffect.move'] = { n = 2, P, P }, ['LocalPlayer.hasSight'] = { n = 1, P },
          ['LocalPlayer.autoWalk'] = { n = 1, P }, ['UIMap.setCameraPosition'] = { n = 1, P },
          ['UIMap.isInRange'] = { n = 1, P }, ['UIMinimap.setCameraPosition'] = { n = 1, P },
          ['UIMinimap.getTilePoint'] = { n = 1, P }, ['UIMinimap.getTileRect'] = { n = 1, P },
          ['UIMinimap.anchorPosition'] = { n = 4, nil, 1, P, 1 }, ['UIMinimap.fillPosition'] = { n = 2, nil, P },
          ['UIMinimap.centerInPosition'] = { n = 2, nil, P }, ['UICreature.setOutfit'] = { n = 1, O },
        }
        -- Receivers of other classes: siblings in the thing family (an item for a creature method, a
        -- creature for an item method), a widget for the other widgets, and objects of no family.
        local candidates = { Item.create(0), Creature.create(), Effect.create(), StaticText.create(),
                             ThingType.create(), UIItem.create() }
        local function isA(object, class)
          local name = getmetatable(object).__name
          while name ~= class do
            local base = _G[name].__baseName
            if base == name then return false end
            name = base
          end
          return true
        end
        local failures = {}
        receiverCount = 0
        for _, call in ipairs(calls) do
          local class, method = call[1], call[2]
          local args = records[class .. '.' .. method] or { n = 0 }
          local receivers = { { 'nil', nil } }
          for _, candidate in ipairs(candidates) do
            if not isA(candidate, class) then receivers[#receivers + 1] = { candidate:getClassName(), candidate } end
          end
          for _, receiver in ipairs(receivers) do
            receiverCount = receiverCount + 1
            local problem = verdict(pcall(_G[class][method], receiver[2], unpack(args, 1, args.n)))
            if problem then failures[#failures + 1] = class .. '.' .. method .. '(' .. receiver[1] .. '): ' .. problem end
          end
        end
        return table.concat(failures, '\n')
      end)())");
    const std::string logged = log.take();
    EXPECT_EQ(failures, "");

    // Each method meets nil and at least one object of another class.
    const size_t receivers = std::stoul(eval("receiverCount"));
    EXPECT_GE(receivers, 2 * count);
    std::string expected;
    for (size_t i = 0; i < receivers; ++i)
        expected += "WARNING: " + std::string(luabinder::kNilObjectWarning) + "\n";
    EXPECT_EQ(logged, expected);
}

// Objects reach scripts as base pointers (a thing of a tile, a widget child, a layout); each kind
// must arrive with the script class of its actual kind and answer every method along that class's
// chain, or a monster would lose the creature methods and a local player its own.
TEST_F(GameScriptApi, EveryWorldAndWidgetKindPushesAsItsClass)
{
    struct Kind
    {
        std::string className;
        std::function<LuaObjectPtr()> make;
    };
    // The layout a minimap makes for itself.
    const UIWidgetPtr minimap = UIMinimap::create();
    const std::vector<Kind> kinds = {
        {"ProtocolGame", [] { return std::make_shared<ProtocolGame>(); }},
        {"Container",
         [] { return std::make_shared<Container>(1, 8, "bag", Item::create(0), false, true, false, 0, 0); }},
        {"Creature", [] { return std::make_shared<Creature>(); }},
        {"ThingType", [] { return std::make_shared<ThingType>(); }},
        {"Item", [] { return Item::create(0); }},
        {"Effect", [] { return std::make_shared<Effect>(); }},
        {"Missile", [] { return std::make_shared<Missile>(); }},
        {"AttachedEffect", [] { return std::make_shared<AttachedEffect>(); }},
        {"StaticText", [] { return std::make_shared<StaticText>(); }},
        {"AnimatedText", [] { return std::make_shared<AnimatedText>(); }},
        {"Player", [] { return std::make_shared<Player>(); }},
        {"Npc", [] { return std::make_shared<Npc>(); }},
        {"Monster", [] { return std::make_shared<Monster>(); }},
        {"LocalPlayer", [] { return std::make_shared<LocalPlayer>(); }},
        {"Tile", [] { return std::make_shared<Tile>(Position(100, 100, 7)); }},
        {"UIItem", [] { return UIItem::create(); }},
        {"UIEffect", [] { return UIEffect::create(); }},
        {"UIMissile", [] { return UIMissile::create(); }},
        {"UISprite", [] { return UISprite::create(); }},
        {"UICreature", [] { return UICreature::create(); }},
        {"UIMap", [] { return UIMap::create(); }},
        {"UIMinimap", [] { return UIMinimap::create(); }},
        {"UIProgressRect", [] { return UIProgressRect::create(); }},
        {"UIGraph", [] { return UIGraph::create(); }},
        {"UIMapAnchorLayout", [&minimap] { return std::make_shared<UIMapAnchorLayout>(minimap); }},
    };

    // Every class scripts can hold an object of has a kind here; "Thing" and "AttachableObject" have
    // none of their own.
    const auto classes = classesByName();
    std::set<std::string> covered = {"Thing", "AttachableObject"};
    for (const Kind& kind : kinds)
        covered.insert(kind.className);
    for (const auto& [name, entry] : classes)
        EXPECT_TRUE(covered.count(name)) << name << " has no kind in this test";

    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.className);
        const LuaObjectPtr object = kind.make();
        g_lua.pushObject(object);
        g_lua.setGlobal("object");
        EXPECT_EQ(eval("getmetatable(object).__name .. ' ' .. object:getClassName()"),
                  kind.className + " " + kind.className);

        std::string missing;
        for (auto at = classes.find(kind.className); at != classes.end(); at = classes.find(at->second.base)) {
            for (const std::string& method : split(at->second.functions)) {
                if (method != "create" && eval("type(object." + method + ")") != "function")
                    missing += at->first + "." + method + " ";
            }
        }
        EXPECT_EQ(missing, "");
    }

    // The anchor layout's own methods come through its engine base.
    EXPECT_EQ(eval("type(object.removeAnchors) .. ' ' .. type(object.centerIn)"), "function function");
    run("object = nil", 0);
}

using GameScriptApiDeathTest = GameScriptApi;

// A thing of a kind without a script class cannot be handed over: the program stops, naming the
// kind, instead of giving scripts an object without methods.
TEST_F(GameScriptApiDeathTest, AnUnboundKindEndsTheProgramWithTheFatalLine)
{
    const auto tile = std::make_shared<Tile>(Position(100, 100, 7));
    tile->addThing(std::make_shared<UnboundItemKind>(), -1);
    g_lua.pushObject(tile);
    g_lua.setGlobal("tile");
    ASSERT_EQ(tile->getThingCount(), 1);
    // The logger writes to standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            run("tile:getThing(0)", 0);
        },
        ::testing::ExitedWithCode(255),
        "FATAL ERROR: metatable for class 'UnboundItemKind' not found, did you bind the C\\+\\+ class\\?\n");
}

// The routine stands on the engine's classes: run on a state without them, it stops at its first
// class instead of publishing one whose methods would never reach the base's.
TEST_F(GameScriptApiDeathTest, TheRoutineWithoutTheEngineBasesStopsAtItsFirstClass)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the registration checks run in debug builds";
#endif
    LuaFixture::TearDown();
    LuaFixture::SetUp();
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Client::registerLuaFunctions();
        },
        ::testing::ExitedWithCode(255),
        "FATAL ERROR: script class 'ProtocolGame' registered before its base class 'Protocol'\n");
}

} // namespace
