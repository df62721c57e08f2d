// Cost of the script bindings beside hand-written Lua C API code doing the same work.
//
// BoundMemberCall: a script loop calls obj:getValue() through the binding templates (lookup and
// call). HandWrittenMemberCall: the same loop calls a plain lua_CFunction found the same way.
// MethodLookup: the loop only reads obj.getValue through the object's get event.
// HandWrittenLookup: the same read through a hand-written "__index" that reads the class table
// (no getters, no field table): the floor of a lookup.
// BoundCall / HandWrittenCall: the loop calls a function read once before it, with the object as
// its argument: the call alone, bound against hand-written.
// InheritedMethodCall: the loop calls obj:getRootValue() on an object whose method is bound five
// classes up its base chain. OwnMethodCall: the same call of a method bound on the object's own
// class. RawFunctionCall: the loop calls a plain lua_CFunction held in a local with the object as
// its argument, no lookup and no binding: the floor of a native call.
// CallLuaFieldMiss: native code raises an event nobody handles (after the first raise the handler
// cache answers). RawFieldMiss: the same raise through the raw form, which has no handler cache
// and looks the name up each time, as the first raise on every new object does.
// HandWrittenFieldMiss: the same question asked with the raw C API each time: push the object, look
// the field up through its metatable, find nil, pop.

#include "engine/core/LuaObject.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <string>

class BenchCounter : public LuaObject
{
public:
    int getValue() const { return m_value; }
    int m_value = 42;
};

// A chain of six classes: the root's method is found five classes up from the leaf.
class BenchLevel0 : public LuaObject
{
public:
    int getRootValue() const { return 7; }
};
class BenchLevel1 : public BenchLevel0
{
};
class BenchLevel2 : public BenchLevel1
{
};
class BenchLevel3 : public BenchLevel2
{
};
class BenchLevel4 : public BenchLevel3
{
};
class BenchLevel5 : public BenchLevel4
{
public:
    int getLeafValue() const { return 9; }
};

namespace {

constexpr int kCallsPerRun = 1000;

int handWrittenGetValue(lua_State* L)
{
    auto* block = static_cast<LuaObjectPtr*>(lua_touserdata(L, 1));
    const auto* counter = block ? dynamic_cast<const BenchCounter*>(block->get()) : nullptr;
    lua_settop(L, 0);
    lua_pushinteger(L, counter ? counter->getValue() : 0);
    return 1;
}

int handWrittenIndex(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_getfield(L, 3, "methods");
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

// The leaf's value read by hand: the object block's object, cast, and the number pushed.
int rawLeafValue(lua_State* L)
{
    auto* block = static_cast<LuaObjectPtr*>(lua_touserdata(L, 1));
    const auto* leaf = block ? dynamic_cast<const BenchLevel5*>(block->get()) : nullptr;
    lua_settop(L, 0);
    lua_pushinteger(L, leaf ? leaf->getLeafValue() : 0);
    return 1;
}

class ScriptState
{
public:
    ScriptState()
    {
        g_lua.init();
        g_lua.registerClass<BenchCounter>();
        g_lua.bindClassMemberFunction<BenchCounter>("getValue", &BenchCounter::getValue);
        g_lua.getGlobal("BenchCounter");
        g_lua.pushCFunction(&handWrittenGetValue);
        g_lua.setField("getValueByHand");
        g_lua.pop();
        m_counter = std::make_shared<BenchCounter>();
        g_lua.pushObject(m_counter);
        g_lua.setGlobal("counter");

        // A second handle to the same object whose metatable reads the class table by hand.
        lua_State* L = g_lua.getLuaState();
        g_lua.pushObject(m_counter);
        lua_newtable(L);
        lua_pushcfunction(L, &handWrittenIndex);
        lua_setfield(L, -2, "__index");
        g_lua.getGlobal("BenchCounter");
        lua_setfield(L, -2, "methods");
        lua_setmetatable(L, -2);
        g_lua.setGlobal("plainCounter");

        g_lua.registerClass<BenchLevel0>();
        g_lua.bindClassMemberFunction<BenchLevel0>("getRootValue", &BenchLevel0::getRootValue);
        g_lua.registerClass<BenchLevel1, BenchLevel0>();
        g_lua.registerClass<BenchLevel2, BenchLevel1>();
        g_lua.registerClass<BenchLevel3, BenchLevel2>();
        g_lua.registerClass<BenchLevel4, BenchLevel3>();
        g_lua.registerClass<BenchLevel5, BenchLevel4>();
        g_lua.bindClassMemberFunction<BenchLevel5>("getLeafValue", &BenchLevel5::getLeafValue);
        m_leaf = std::make_shared<BenchLevel5>();
        g_lua.pushObject(m_leaf);
        g_lua.setGlobal("leaf");
        g_lua.pushCFunction(&rawLeafValue);
        g_lua.setGlobal("rawLeafValue");
    }
    ~ScriptState() { g_lua.closeState(); }

    // Compiles a loop of `kCallsPerRun` runs of `body` and leaves a registry reference to it. The body
    // sees the object as c and the function read once before the loop as f, and adds to s.
    int loop(const std::string& prologue, const std::string& body)
    {
        g_lua.loadBuffer(prologue + " local s = 0 for i = 1, 1000 do " + body + " end return s", "@bench");
        return g_lua.ref();
    }

    std::shared_ptr<BenchCounter> m_counter;
    std::shared_ptr<BenchLevel5> m_leaf;
};

void runLoop(benchmark::State& state, const std::string& prologue, const std::string& body)
{
    ScriptState script;
    const int loop = script.loop(prologue, body);
    for (auto _ : state) {
        g_lua.getRef(loop);
        g_lua.safeCall(0, 1);
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BoundMemberCall(benchmark::State& state)
{
    runLoop(state, "local c = counter", "s = s + c:getValue()");
}
BENCHMARK(BoundMemberCall);

void HandWrittenMemberCall(benchmark::State& state)
{
    runLoop(state, "local c = counter", "s = s + c:getValueByHand()");
}
BENCHMARK(HandWrittenMemberCall);

// The loop stores each result where the compiler cannot drop the read.
void MethodLookup(benchmark::State& state)
{
    runLoop(state, "local c = counter local t = {}", "t[1] = c.getValue");
}
BENCHMARK(MethodLookup);

void HandWrittenLookup(benchmark::State& state)
{
    runLoop(state, "local c = plainCounter local t = {}", "t[1] = c.getValue");
}
BENCHMARK(HandWrittenLookup);

void BoundCall(benchmark::State& state)
{
    runLoop(state, "local c = counter local f = c.getValue", "s = s + f(c)");
}
BENCHMARK(BoundCall);

void HandWrittenCall(benchmark::State& state)
{
    runLoop(state, "local c = counter local f = c.getValueByHand", "s = s + f(c)");
}
BENCHMARK(HandWrittenCall);

void InheritedMethodCall(benchmark::State& state)
{
    runLoop(state, "local c = leaf", "s = s + c:getRootValue()");
}
BENCHMARK(InheritedMethodCall);

void OwnMethodCall(benchmark::State& state)
{
    runLoop(state, "local c = leaf", "s = s + c:getLeafValue()");
}
BENCHMARK(OwnMethodCall);

void RawFunctionCall(benchmark::State& state)
{
    runLoop(state, "local c = leaf local f = rawLeafValue", "s = s + f(c)");
}
BENCHMARK(RawFunctionCall);

void CallLuaFieldMiss(benchmark::State& state)
{
    ScriptState script;
    script.m_counter->callLuaField("onNothing", 1);
    for (auto _ : state)
        script.m_counter->callLuaField("onNothing", 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CallLuaFieldMiss);

void RawFieldMiss(benchmark::State& state)
{
    ScriptState script;
    for (auto _ : state)
        benchmark::DoNotOptimize(script.m_counter->luaCallLuaField("onNothing", 1));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawFieldMiss);

void HandWrittenFieldMiss(benchmark::State& state)
{
    ScriptState script;
    lua_State* L = g_lua.getLuaState();
    for (auto _ : state) {
        g_lua.pushObject(script.m_counter);
        lua_getfield(L, -1, "onNothing");
        benchmark::DoNotOptimize(lua_isnil(L, -1));
        lua_pop(L, 2);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(HandWrittenFieldMiss);

} // namespace
