// Whole program: the script names the executable publishes, as its own start script finds them,
// against the lists of the script API.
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
