// Whole program: the script names the executable publishes, as its own start script finds them,
// against the lists of the script API.
#include "tests/game/script/GameScriptNames.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/ScriptNameLists.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing_support::SpawnedProcess;
using testing_support::TempDir;
using namespace program_test;

namespace {

// The start of the start script: before anything else it writes one line per global with its kind
// ("@global NAME KIND"), and for every table among them each own function ("@function TABLE NAME")
// and its "__name" and "__baseName" ("@field TABLE KEY VALUE"); then the program leaves.
constexpr const char* DumpingInitLua = R"(local lines = {}
for name, value in pairs(_G) do
  if type(name) == 'string' then
    lines[#lines + 1] = '@global ' .. name .. ' ' .. type(value)
    if type(value) == 'table' and value ~= _G then
      for key, field in next, value do
        if type(key) == 'string' then
          if type(field) == 'function' then
            lines[#lines + 1] = '@function ' .. name .. ' ' .. key
          elseif key == '__name' or key == '__baseName' then
            lines[#lines + 1] = '@field ' .. name .. ' ' .. key .. ' ' .. tostring(field)
          end
        end
      end
    end
  end
end
lines[#lines + 1] = '@end'
io.stdout:write(table.concat(lines, '\n'), '\n')
io.stdout:flush()
g_app.exit()
)";

// What the start script found.
struct PublishedNames
{
    struct Global
    {
        std::string kind;
        std::set<std::string> functions;
        std::map<std::string, std::string> fields;
    };
    std::map<std::string, Global> globals;
    bool complete = false;
};

PublishedNames parseDump(const std::string& output)
{
    PublishedNames names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag, table, key, value;
        words >> tag >> table >> key;
        std::getline(words >> std::ws, value);
        if (tag == "@global")
            names.globals[table].kind = key;
        else if (tag == "@function")
            names.globals[table].functions.insert(key);
        else if (tag == "@field")
            names.globals[table].fields[key] = value;
        else if (tag == "@end")
            names.complete = true;
    }
    return names;
}

// Runs the program once per test executable and keeps what it published.
const PublishedNames& publishedNames()
{
    static const PublishedNames names = [] {
        TempDir dir;
        writeGameSetup(dir);
        dir.write("init.lua", DumpingInitLua);
        SpawnedProcess child(programPath(), {}, dir.path());
        const std::optional<int> status = child.waitForExit();
        EXPECT_EQ(status, 0) << child.output();
        return parseDump(child.output());
    }();
    return names;
}

// The names of `actual` beyond `expected` and those it lacks, one per line, for failure messages.
std::string difference(const std::set<std::string>& actual, const std::set<std::string>& expected)
{
    std::string text;
    for (const std::string& name : actual)
        if (!expected.contains(name))
            text += "beyond the list: " + name + "\n";
    for (const std::string& name : expected)
        if (!actual.contains(name))
            text += "missing: " + name + "\n";
    return text;
}

// Each table of the blocks with all its functions (a singleton's stretches joined), its kind and
// its base.
struct ListedTable
{
    bool isClass = false;
    std::string base;
    std::set<std::string> functions;
};

std::map<std::string, ListedTable> listedTables(const std::vector<script_names::Block>& blocks)
{
    std::map<std::string, ListedTable> tables;
    for (const script_names::Block& block : blocks) {
        if (block.kind == script_names::Block::Kind::GlobalFunctions)
            continue;
        ListedTable& table = tables[block.name];
        table.isClass = block.kind == script_names::Block::Kind::Class;
        table.base = block.base;
        table.functions.insert(block.functions.begin(), block.functions.end());
    }
    return tables;
}

// Every table of `blocks` is published as its kind, with exactly its functions.
void expectTablesAsListed(const PublishedNames& names, const std::vector<script_names::Block>& blocks)
{
    for (const auto& [name, listed] : listedTables(blocks)) {
        SCOPED_TRACE(name);
        const auto found = names.globals.find(name);
        ASSERT_NE(found, names.globals.end()) << "not published";
        const PublishedNames::Global& global = found->second;
        EXPECT_EQ(global.kind, "table");
        EXPECT_EQ(difference(global.functions, listed.functions), "");
        if (listed.isClass) {
            EXPECT_EQ(global.fields.count("__name") ? global.fields.at("__name") : "(none)", name);
            EXPECT_EQ(global.fields.count("__baseName") ? global.fields.at("__baseName") : "(none)", listed.base);
        } else {
            EXPECT_TRUE(global.fields.empty()) << "a singleton is a plain table";
        }
    }
}

} // namespace

TEST(ScriptNamesProgram, TheEngineListsHoldTheirPromisedCounts)
{
    size_t globals = 0, singletonFunctions = 0;
    std::set<std::string> singletons;
    size_t classes = 0;
    for (const script_names::Block& block : script_names::engineRegistration()) {
        switch (block.kind) {
        case script_names::Block::Kind::GlobalFunctions:
            globals += block.functions.size();
            break;
        case script_names::Block::Kind::Singleton:
        case script_names::Block::Kind::Stretch:
            singletons.insert(block.name);
            singletonFunctions += block.functions.size();
            break;
        case script_names::Block::Kind::Class:
            ++classes;
            break;
        }
    }
    EXPECT_EQ(globals, 14u);
    EXPECT_EQ(singletons.size(), 21u);
    EXPECT_EQ(singletonFunctions, 255u);
    EXPECT_EQ(classes, 28u);
}

// Every engine global function, singleton table and class, each table with exactly its functions
// and each class with its name and base; a function beyond the lists fails, naming it.
TEST(ScriptNamesProgram, TheEngineNamesAreExactlyTheLists)
{
    const PublishedNames& names = publishedNames();
    ASSERT_TRUE(names.complete) << "the start script did not finish its list";
    for (const script_names::Block& block : script_names::engineRegistration()) {
        if (block.kind != script_names::Block::Kind::GlobalFunctions)
            continue;
        for (const std::string& function : block.functions) {
            const auto found = names.globals.find(function);
            EXPECT_TRUE(found != names.globals.end() && found->second.kind == "function") << function;
        }
    }
    expectTablesAsListed(names, script_names::engineRegistration());

    // The Lua engine's own class, which every class inherits from.
    const PublishedNames::Global& root = names.globals.at("LuaObject");
    EXPECT_EQ(difference(root.functions, {"getClassName", "getFieldsTable"}), "");
    EXPECT_EQ(root.fields.at("__name"), "LuaObject");
    EXPECT_EQ(root.fields.at("__baseName"), "LuaObject");
}

// Names that scripts must not find: the member names behind renamed entries, and the singletons
// and enumerations that stay private.
TEST(ScriptNamesProgram, PrivateAndRenamedNamesAreAbsent)
{
    const PublishedNames& names = publishedNames();
    ASSERT_TRUE(names.complete);
    EXPECT_EQ(names.globals.at("g_http").functions.count("del"), 0u);
    EXPECT_EQ(names.globals.at("g_http").functions.count("delete"), 1u);
    EXPECT_EQ(names.globals.at("Module").functions.count("isReloadable"), 0u);
    EXPECT_EQ(names.globals.at("Module").functions.count("isReloadble"), 1u);
    for (const char* hidden : {"g_lua", "g_painter", "g_drawPool", "g_mainDispatcher", "g_textDispatcher",
                               "g_asyncDispatcher", "Fw", "Qmr", "Proto"})
        EXPECT_EQ(names.globals.count(hidden), 0u) << hidden;
    for (const auto& [name, global] : names.globals)
        for (const char* renamed : {"isReloadable", "setResultConditionIf"})
            EXPECT_EQ(global.functions.count(renamed), 0u) << name << "." << renamed;
}

TEST(ScriptNamesProgram, TheGameListsHoldTheirPromisedCounts)
{
    EXPECT_EQ(gamescriptnames::singletons().size(), 9u);
    EXPECT_EQ(gamescriptnames::globals().size(), 3u);
    EXPECT_EQ(gamescriptnames::classes().size(), 27u);
    EXPECT_EQ(gamescriptnames::functionCount(), 794u);
    // Each list as long as its table promises, so that a name lost in typing shows.
    const std::map<std::string, size_t> counts = {{"g_things", 12},       {"g_sprites", 5},  {"g_spriteAppearances", 2},
                                                  {"g_map", 35},          {"g_minimap", 5},  {"g_game", 173},
                                                  {"g_gameConfig", 10},   {"g_client", 2},   {"g_attachedEffects", 5},
                                                  {"ProtocolGame", 2},    {"Container", 14}, {"AttachableObject", 14},
                                                  {"Thing", 55},          {"Creature", 64},  {"ThingType", 77},
                                                  {"Item", 24},           {"Effect", 2},     {"Missile", 3},
                                                  {"AttachedEffect", 31}, {"StaticText", 6}, {"AnimatedText", 3},
                                                  {"Player", 0},          {"Npc", 0},        {"Monster", 0},
                                                  {"LocalPlayer", 58},    {"Tile", 37},      {"UIItem", 16},
                                                  {"UIEffect", 10},       {"UIMissile", 12}, {"UISprite", 6},
                                                  {"UICreature", 10},     {"UIMap", 53},     {"UIMinimap", 20},
                                                  {"UIProgressRect", 10}, {"UIGraph", 15},   {"UIMapAnchorLayout", 0}};
    std::map<std::string, size_t> listed;
    for (const script_names::Block& block : gamescriptnames::blocks()) {
        if (block.kind != script_names::Block::Kind::GlobalFunctions)
            listed[block.name] = std::set<std::string>(block.functions.begin(), block.functions.end()).size();
    }
    EXPECT_EQ(listed, counts);
}

// Every game global function, singleton table and class as the program publishes it before the
// start script's first line: each table with exactly its functions, each class with its name and
// base; a function beyond the lists fails, naming it.
TEST(ScriptNamesProgram, TheGameNamesAreExactlyTheLists)
{
    const PublishedNames& names = publishedNames();
    ASSERT_TRUE(names.complete) << "the start script did not finish its list";
    for (const std::string& function : gamescriptnames::globals()) {
        const auto found = names.globals.find(function);
        EXPECT_TRUE(found != names.globals.end() && found->second.kind == "function") << function;
    }
    expectTablesAsListed(names, gamescriptnames::blocks());
}

// The members behind the game's renamed entries stay hidden under their own names.
TEST(ScriptNamesProgram, TheGameMembersOfOtherNamesAreAbsent)
{
    const PublishedNames& names = publishedNames();
    ASSERT_TRUE(names.complete);
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"getSignature", "getSprSignature"},
        {"setMinZoom", "setMixZoom"},
        {"requestSendBuyCharmRune", "BuyCharmRune"},
        {"requestSendCharacterInfo", "requestCharacterInfo"},
        {"requestSendCyclopediaHouseAuction", "sendCyclopediaHouseAuction"},
    };
    for (const auto& [member, scriptName] : renames) {
        size_t published = 0;
        for (const auto& [table, global] : names.globals) {
            EXPECT_EQ(global.functions.count(member), 0u) << table << "." << member;
            published += global.functions.count(scriptName);
        }
        EXPECT_EQ(published, 1u) << scriptName;
    }
}

// The whole program publishes nothing beyond the engine's and the game's lists, the script
// libraries and the Lua engine's own globals: each other global fails, naming it, and so does a
// function in a class's companion tables other than the object metamethods.
TEST(ScriptNamesProgram, NoNameBeyondTheListsIsPublished)
{
    const PublishedNames& names = publishedNames();
    ASSERT_TRUE(names.complete);
    std::set<std::string> allowed;
    for (const auto* list : {&script_names::luaLibraryGlobals(), &script_names::luaEngineGlobals()})
        allowed.insert(list->begin(), list->end());
    std::set<std::string> classes = {"LuaObject"};
    for (const auto* blocks : {&script_names::engineRegistration(), &gamescriptnames::blocks()}) {
        for (const script_names::Block& block : *blocks) {
            if (block.kind == script_names::Block::Kind::GlobalFunctions)
                allowed.insert(block.functions.begin(), block.functions.end());
            else
                allowed.insert(block.name);
            if (block.kind == script_names::Block::Kind::Class)
                classes.insert(block.name);
        }
    }
    for (const std::string& name : classes) {
        allowed.insert(name + "_fieldmethods");
        allowed.insert(name + "_mt");
    }

    std::string beyond;
    for (const auto& [name, global] : names.globals) {
        if (!allowed.contains(name))
            beyond += name + " (" + global.kind + ")\n";
    }
    EXPECT_EQ(beyond, "");

    const std::set<std::string> metamethods = {"__eq", "__gc", "__index", "__newindex"};
    for (const std::string& name : classes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(names.globals.contains(name + "_mt") && names.globals.contains(name + "_fieldmethods"));
        EXPECT_EQ(difference(names.globals.at(name + "_mt").functions, metamethods), "");
        EXPECT_EQ(difference(names.globals.at(name + "_fieldmethods").functions, {}), "");
    }
}
