// Cost of the script bindings beside hand-written Lua C API code doing the same work.
//
// BoundMemberCall: a script loop calls obj:getValue() through the binding templates.
// HandWrittenMemberCall: the same loop calls a plain lua_CFunction that checks the object block
// and pushes the value itself (the floor).
// CallLuaFieldMiss: native code raises an event nobody handles (after the first raise the handler
// cache answers). HandWrittenFieldMiss: the same question asked with the raw C API each time: push
// the object, look the field up through its metatable, find nil, pop.

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"
#include "engine/script/LuaObject.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>

class BenchCounter : public LuaObject
{
public:
    int getValue() const { return m_value; }
    int m_value = 42;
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
    }
    ~ScriptState() { g_lua.closeState(); }

    // Compiles a loop of `kCallsPerRun` calls of `method` and leaves a registry reference to it.
    int loop(const char* method)
    {
        g_lua.loadBuffer(std::string("local c = counter local s = 0 for i = 1, 1000 do s = s + c:") + method +
                             "() end return s",
                         "@bench");
        return g_lua.ref();
    }

    std::shared_ptr<BenchCounter> m_counter;
};

void runLoop(benchmark::State& state, const char* method)
{
    ScriptState script;
    const int loop = script.loop(method);
    for (auto _ : state) {
        g_lua.getRef(loop);
        g_lua.safeCall(0, 1);
        benchmark::DoNotOptimize(g_lua.popInteger());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BoundMemberCall(benchmark::State& state)
{
    runLoop(state, "getValue");
}
BENCHMARK(BoundMemberCall);

void HandWrittenMemberCall(benchmark::State& state)
{
    runLoop(state, "getValueByHand");
}
BENCHMARK(HandWrittenMemberCall);

void CallLuaFieldMiss(benchmark::State& state)
{
    ScriptState script;
    script.m_counter->callLuaField("onNothing", 1);
    for (auto _ : state)
        script.m_counter->callLuaField("onNothing", 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CallLuaFieldMiss);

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
