#include "engine/script/LuaInterface.h"

#include "engine/core/LuaObject.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaRegistrationScope.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

// Outside the anonymous namespace, so that their script names are their plain names.
class TracedThing : public LuaObject
{
public:
    int weight() const { return 3; }
};

class TracedItem : public TracedThing
{
};

namespace {

using LuaRegistration = LuaFixture;

TEST_F(LuaRegistration, TraceListsEveryRegistrationInOrder)
{
    const size_t start = g_lua.getRegistrationTrace().size();
    g_lua.registerGlobalFunction("traced", [](LuaInterface*) { return 0; });
    g_lua.registerSingletonClass("g_traced");
    g_lua.registerClassMemberFunction("g_traced", "ping", [](LuaInterface*) { return 0; });
    g_lua.registerClass<TracedThing>();
    g_lua.bindClassMemberFunction<TracedThing>("weight", &TracedThing::weight);
    g_lua.registerClass<TracedItem, TracedThing>();
    g_lua.bindClassStaticFunction<TracedItem>("create", [] { return std::make_shared<TracedItem>(); });

    const std::vector<std::string> expected = {
        "global traced",      "singleton g_traced",
        "g_traced.ping",      "class TracedThing : LuaObject",
        "TracedThing.weight", "class TracedItem : TracedThing",
        "TracedItem.create",
    };
    EXPECT_EQ(g_lua.describeRegistrations(start), expected);

    const LuaInterface::Registration& item = g_lua.getRegistrationTrace()[start + 5];
    EXPECT_EQ(item.kind, LuaInterface::Registration::Kind::Class);
    EXPECT_EQ(item.name, "TracedThing");
}

// The Lua engine's own class opens every trace; a new state starts a new one.
TEST_F(LuaRegistration, EveryStateStartsItsOwnTrace)
{
    const std::vector<std::string> engineOwn = {"class LuaObject : LuaObject", "LuaObject.getClassName",
                                                "LuaObject.getFieldsTable"};
    EXPECT_EQ(g_lua.describeRegistrations(), engineOwn);
    g_lua.registerSingletonClass("g_once");
    g_lua.closeState();
    g_lua.init();
    EXPECT_EQ(g_lua.describeRegistrations(), engineOwn);
    // The same table again in the new state is no second registration.
    g_lua.registerSingletonClass("g_once");
    EXPECT_EQ(g_lua.describeRegistrations(3), std::vector<std::string>{"singleton g_once"});
}

#ifndef NDEBUG
// Each broken rule of a registration routine ends the program at once, naming the culprit,
// instead of silently replacing what was there; the names made before the routine count.
using LuaRegistrationDeathTest = LuaRegistration;

TEST_F(LuaRegistrationDeathTest, EachBrokenRuleIsFatal)
{
    struct Case
    {
        const char* what;
        void (*registration)();
        const char* line;
    };
    const Case cases[] = {
        {"a name twice in a table",
         [] {
             g_lua.registerSingletonClass("g_twice");
             g_lua.registerClassMemberFunction("g_twice", "ping", [](LuaInterface*) { return 0; });
             g_lua.registerClassMemberFunction("g_twice", "ping", [](LuaInterface*) { return 0; });
         },
         "FATAL ERROR: script name 'ping' registered twice in 'g_twice'"},
        {"a global function twice",
         [] {
             g_lua.registerGlobalFunction("twice", [](LuaInterface*) { return 0; });
             g_lua.registerGlobalFunction("twice", [](LuaInterface*) { return 0; });
         },
         "FATAL ERROR: script name 'twice' registered twice in '_G'"},
        {"a singleton made twice",
         [] {
             g_lua.registerSingletonClass("g_twice");
             g_lua.registerSingletonClass("g_twice");
         },
         "FATAL ERROR: script table 'g_twice' made twice"},
        {"a class made twice",
         [] {
             g_lua.registerClass("Twice");
             g_lua.registerClass("Twice");
         },
         "FATAL ERROR: script table 'Twice' made twice"},
        {"a class before its base",
         [] {
             g_lua.registerClass("EarlyChild", "LateBase");
             g_lua.registerClass("LateBase");
         },
         "FATAL ERROR: script class 'EarlyChild' registered before its base class 'LateBase'"},
        {"a function in a table never made",
         [] { g_lua.registerClassMemberFunction("g_missing", "ping", [](LuaInterface*) { return 0; }); },
         "FATAL ERROR: script name 'ping' registered in 'g_missing', which was never made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger writes to standard output; the death test reads standard error.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                const LuaRegistrationScope routine;
                c.registration();
            },
            ::testing::ExitedWithCode(255), std::string("^") + c.line + "\n$");
    }
}

// Outside a routine a registration may replace an earlier one, as the script state allows; the
// routine that follows still sees the names made before it.
TEST_F(LuaRegistrationDeathTest, OnlyRoutinesAreChecked)
{
    g_lua.registerSingletonClass("g_tool");
    g_lua.registerClassMemberFunction("g_tool", "ping", [](LuaInterface*) { return 0; });
    g_lua.registerClassMemberFunction("g_tool", "ping", [](LuaInterface*) { return 0; });
    EXPECT_EXIT(
        {
            dup2(2, 1);
            const LuaRegistrationScope routine;
            g_lua.registerClassMemberFunction("g_tool", "pong", [](LuaInterface*) { return 0; });
            g_lua.registerClassMemberFunction("g_tool", "ping", [](LuaInterface*) { return 0; });
        },
        ::testing::ExitedWithCode(255), "^FATAL ERROR: script name 'ping' registered twice in 'g_tool'\n$");
}
#endif

} // namespace
