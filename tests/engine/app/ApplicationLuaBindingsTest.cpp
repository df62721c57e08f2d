#include "engine/app/Application.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/app/ServiceHooks.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/ParticleEffectType.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/Protocol.h"
#include "engine/script/LuaInterface.h"
#include "engine/script/LuaValueCasts.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIGridLayout.h"
#include "engine/ui/UIHorizontalLayout.h"
#include "engine/ui/UIParticles.h"
#include "engine/ui/UIQrCode.h"
#include "engine/ui/UITextEdit.h"
#include "engine/ui/UIVerticalLayout.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/ScriptNameLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The entry point's hooks on g_app, once per process (they add up). The network's first: the
// registration still puts the graphics and UI block before it.
void installServiceHooks()
{
    static const bool installed = [] {
        servicehooks::installNetwork();
        servicehooks::installGraphics();
        return true;
    }();
    (void)installed;
}

// Success when the two traces are equal; otherwise names the first line where they part, with the
// lines around it.
testing::AssertionResult sameTrace(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    const size_t common = std::min(actual.size(), expected.size());
    size_t at = 0;
    while (at < common && actual[at] == expected[at])
        ++at;
    if (at == common && actual.size() == expected.size())
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the traces part at line " << at << " of " << actual.size() << " (expected " << expected.size() << ")\n";
    for (size_t i = at >= 3 ? at - 3 : 0; i < at + 4 && i < std::max(actual.size(), expected.size()); ++i)
        failure << i << ": " << (i < actual.size() ? actual[i] : "(none)") << "    expected "
                << (i < expected.size() ? expected[i] : "(none)") << "\n";
    return failure;
}

} // namespace

// The engine's registration in its twelve steps: the global functions, "g_platform", the first
// stretch of "g_app" and so on to the sound classes, each table and class at its place and each
// function in its order; the services' blocks join at their steps whatever order they were
// installed in.
TEST(ApplicationLuaBindings, TheRegistrationTraceFollowsTheScriptApiOrder)
{
    installServiceHooks();
    g_lua.init();
    const size_t start = g_lua.getRegistrationTrace().size();
    g_app.registerLuaFunctions();
    const std::vector<std::string> trace = g_lua.describeRegistrations(start);
    EXPECT_TRUE(sameTrace(trace, script_names::traceLines(script_names::engineRegistration())));

    // The counts the API promises: 14 global functions, 21 singleton tables with 255 functions,
    // 28 classes.
    size_t globals = 0, singletons = 0, singletonFunctions = 0, classes = 0;
    for (const std::string& line : trace) {
        globals += line.rfind("global ", 0) == 0;
        singletons += line.rfind("singleton ", 0) == 0;
        classes += line.rfind("class ", 0) == 0;
        singletonFunctions += line.rfind("g_", 0) == 0;
    }
    EXPECT_EQ(globals, 14u);
    EXPECT_EQ(singletons, 21u);
    EXPECT_EQ(singletonFunctions, 255u);
    EXPECT_EQ(classes, 28u);
    g_lua.closeState();
}

namespace {

std::vector<std::string> sortedGlobals()
{
    g_lua.loadBuffer("local names = {} for name in pairs(_G) do names[#names + 1] = tostring(name) end "
                     "table.sort(names) return table.concat(names, ' ')",
                     "@/globals.lua");
    g_lua.safeCall(0, 1);
    return stdext::split(g_lua.popString(), " ");
}

// The names of `actual` that `expected` lacks, and the other way round, as one readable text.
std::string setDifference(std::vector<std::string> actual, std::vector<std::string> expected)
{
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> extra, missing;
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::string text;
    for (const std::string& name : extra)
        text += "not listed: " + name + "\n";
    for (const std::string& name : missing)
        text += "missing: " + name + "\n";
    return text;
}

} // namespace

// The engine publishes no global beyond its lists, the script libraries and the Lua engine's own.
TEST(ApplicationLuaBindings, NoGlobalBeyondTheListsIsPublished)
{
    g_lua.init();
    std::vector<std::string> expected = script_names::luaLibraryGlobals();
    for (const std::string& name : script_names::luaEngineGlobals())
        expected.push_back(name);
    EXPECT_EQ(setDifference(sortedGlobals(), expected), "") << "a fresh state";

    installServiceHooks();
    g_app.registerLuaFunctions();
    for (const script_names::Block& block : script_names::engineRegistration()) {
        if (block.kind == script_names::Block::Kind::GlobalFunctions)
            expected.insert(expected.end(), block.functions.begin(), block.functions.end());
        if (block.kind == script_names::Block::Kind::Singleton)
            expected.push_back(block.name);
        if (block.kind == script_names::Block::Kind::Class)
            for (const char* suffix : {"", "_fieldmethods", "_mt"})
                expected.push_back(block.name + suffix);
    }
    EXPECT_EQ(setDifference(sortedGlobals(), expected), "") << "after the engine's registration";
    g_lua.closeState();
}

namespace {

// The engine's registration on a fresh state, with the services' blocks.
class EngineScriptApi : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        installServiceHooks();
        g_app.registerLuaFunctions();
    }
};

} // namespace

// One loop over every member function of every engine class: called on nil, each logs the
// warning once and returns nothing or its result type's default, and the script goes on. The
// other arguments are converted before the object is looked at, so each is nil, or an empty table
// where its type refuses nil (a list, a style node); the probe finds which.
TEST_F(EngineScriptApi, EveryMemberCalledOnNilWarnsAndReturnsItsDefault)
{
    run("function probe(class, name) "
        "  local f = _G[class][name] "
        "  args = {} "
        "  local ok, err = pcall(f, nil, args[1], args[2], args[3], args[4], args[5], args[6]) "
        "  for k = 6, 1, -1 do "
        "    if ok or not tostring(err):find(\"cast a 'nil' lua value\", 1, true) then return end "
        "    args[k] = {} "
        "    local tableOk, tableErr = pcall(f, nil, args[1], args[2], args[3], args[4], args[5], args[6]) "
        "    if not tableOk and tostring(tableErr):find(\"cast a 'table' lua value\", 1, true) then "
        "      args[k] = nil "
        "    else "
        "      ok, err = tableOk, tableErr "
        "    end "
        "  end "
        "end "
        "function callOnNil(class, name) "
        "  local function count(...) return select('#', ...), ... end "
        "  local f = _G[class][name] "
        "  local ok, results, value = pcall(function() "
        "    return count(f(nil, args[1], args[2], args[3], args[4], args[5], args[6])) end) "
        "  if not ok then return 'error ' .. tostring(results):match('^[^\\n]*') end "
        "  local default = value == nil or value == 0 or value == false or value == '' or type(value) == 'table' "
        "  return results .. ' ' .. tostring(default) "
        "end",
        0);
    const std::string warning = "WARNING: Lua warning: member function call skipped because the passed object is nil\n";
    size_t members = 0;
    for (const script_names::Block& block : script_names::engineRegistration()) {
        if (block.kind != script_names::Block::Kind::Class)
            continue;
        for (const std::string& function : block.functions) {
            if (function == "create")
                continue;
            SCOPED_TRACE(block.name + "." + function);
            ++members;
            {
                LogCapture probing;
                run("probe('" + block.name + "', '" + function + "')", 0);
            }
            LogCapture log;
            const std::string answer = eval("callOnNil('" + block.name + "', '" + function + "')");
            const std::string logged = log.take();
            EXPECT_TRUE(answer == "0 true" || answer == "1 true") << answer;
            EXPECT_EQ(logged, warning);
        }
    }
    EXPECT_GT(members, 500u);
}

// An object handed over through a pointer to its base reaches scripts as its own class, with its
// class's metatable, and finds the functions of its class and of every base.
TEST_F(EngineScriptApi, EveryEngineKindPushesAsItsClass)
{
    struct Case
    {
        const char* className;
        LuaObjectPtr object;
        const char* ownFunction;
        const char* baseFunction;
    };
    const UIWidgetPtr widget = UIWidget::create();
    const Case cases[] = {
        {"UIWidget", widget, "getChildCount", "getClassName"},
        {"UITextEdit", UIWidgetPtr(UITextEdit::create()), "isMultiline", "getChildCount"},
        {"UIQrCode", UIWidgetPtr(UIQrCode::create()), "getCode", "getChildCount"},
        {"UIParticles", UIWidgetPtr(UIParticles::create()), "clearEffects", "getChildCount"},
        {"UIVerticalLayout", UILayoutPtr(std::make_shared<UIVerticalLayout>(widget)), "isAlignBottom", "setSpacing"},
        {"UIHorizontalLayout", UILayoutPtr(std::make_shared<UIHorizontalLayout>(widget)), "setAlignRight",
         "getParentWidget"},
        {"UIGridLayout", UILayoutPtr(std::make_shared<UIGridLayout>(widget)), "getNumColumns", "getParentWidget"},
        {"UIAnchorLayout", UILayoutPtr(std::make_shared<UIAnchorLayout>(widget)), "removeAnchors", "getParentWidget"},
        {"ScheduledEvent", EventPtr(std::make_shared<ScheduledEvent>([] {}, 10, 1)), "delay", "isCanceled"},
        {"Protocol", std::make_shared<Protocol>(), "isConnected", "getClassName"},
        {"InputMessage", std::make_shared<InputMessage>(), "eof", "getClassName"},
        {"OutputMessage", std::make_shared<OutputMessage>(), "getWritePos", "getClassName"},
        {"ParticleEffectType", std::make_shared<ParticleEffectType>(), "getName", "getClassName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        push_luavalue(c.object);
        g_lua.setGlobal("object");
        EXPECT_EQ(eval("object:getClassName() .. ' ' .. getmetatable(object).__name"),
                  std::string(c.className) + " " + c.className);
        EXPECT_EQ(eval(std::string("type(object.") + c.ownFunction + ") .. ' ' .. type(object." + c.baseFunction + ")"),
                  "function function");
    }
    run("object = nil", 0);
}
