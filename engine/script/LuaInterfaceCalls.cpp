/*
 * Runs script functions from native code under lua_pcall and turns script errors into C++
 * exceptions or log lines. The base is safeCall, which expects a function with its arguments above
 * it and throws when the call fails. The signal calls build on it: they accept a function, a table
 * of listeners or nil, and log a stdext exception instead of passing it on. A script error reaches
 * luaErrorHandler first, while the failing frames still exist for the traceback.
 */
#include "engine/script/LuaInterface.h"

#include "engine/core/Logger.h"
#include "engine/core/ThreadId.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterfaceDetail.h"

#include <lua.hpp>

#include <fmt/core.h>

#include <cassert>

// ---------------------------------------------------------------------------------------------
// Protected calls and errors

int LuaInterface::safeCall(int numArgs, int numRets)
{
    assert(hasIndex(-numArgs - 1));
    const int previousStackSize = stackSize();

    getRef(m_errorHandlerRef);
    // The handler must lie below what lua_pcall consumes: with 5 values and 2 arguments the
    // function sits at 3, so the handler takes 3 and the function moves to 4.
    insert(-numArgs - 2);
    const int handlerIndex = previousStackSize - numArgs;

    const int status = lua_pcall(m_state, numArgs, LUA_MULTRET, handlerIndex);
    remove(handlerIndex);

    if (status != 0) {
        // The message has replaced the function and its arguments, so popping it leaves nothing of
        // the call on the stack.
        const std::string error = popString();
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error, -1);
    }

    // With 5 values before, 2 arguments and 3 results, the stack holds 5 again, and 5 + 2 + 1 - 5
    // gives 3.
    const int results = stackSize() + numArgs + 1 - previousStackSize;
    if (numRets == -1)
        return results;
    for (int i = results; i < numRets; ++i)
        pushNil();
    if (results > numRets)
        pop(results - numRets);
    return numRets;
}

int LuaInterface::signalCall(int numArgs)
{
    const int valueIndex = -numArgs - 1;
    try {
        if (isFunction(valueIndex))
            return safeCall(numArgs);

        if (isTable(valueIndex)) {
            pushBoolean(callListenerTable(numArgs));
            return 1;
        }

        if (isNil(valueIndex)) {
            pop(numArgs + 1);
            return 0;
        }

        throw LuaException(luadetail::kNonFunctionValue, 0);
    } catch (const stdext::exception& e) {
        g_logger.error("protected lua call failed: {}", e.what());
    }
    return 0;
}

bool LuaInterface::callListenerTable(int numArgs)
{
    // The table sits below the arguments; each listener gets its own copy of them, and the first
    // that answers true ends the walk.
    bool done = false;
    pushNil();
    while (next(-numArgs - 2)) {
        if (!isFunction())
            throw LuaException(luadetail::kNonFunctionListener, 0);
        // The index stays fixed because each push shifts the arguments down by one: with 2
        // arguments, -4 is first the first, then the second.
        for (int i = 0; i < numArgs; ++i)
            pushValue(-numArgs - 2);
        const int rets = safeCall(numArgs);
        if (rets == 1) {
            done = popBoolean();
            if (done) {
                // Drops the key that a finished walk would have had removed by next.
                pop();
                break;
            }
        } else if (rets != 0) {
            throw LuaException(luadetail::kUnexpectedResults, 0);
        }
    }
    pop(numArgs + 1);
    return done;
}

void LuaInterface::signalCallExpecting(int numArgs, int expected)
{
    try {
        callListenersExpecting(numArgs, expected);
    } catch (const stdext::exception& e) {
        g_logger.error("protected lua call failed: {}", e.what());
        for (int i = 0; i < expected; ++i)
            pushNil();
    }
}

void LuaInterface::callListenersExpecting(int numArgs, int expected)
{
    const int valueIndex = -numArgs - 1;
    const int frameBase = stackSize() - numArgs - 1;

    if (isFunction(valueIndex)) {
        if (safeCall(numArgs) != expected)
            throw LuaException(luadetail::kUnexpectedResults, 0);
    } else if (isTable(valueIndex)) {
        const bool done = callListenerTable(numArgs);
        if (expected == 1)
            pushBoolean(done);
    } else if (isNil(valueIndex)) {
        pop(numArgs + 1);
    } else {
        throw LuaException(luadetail::kNonFunctionValue, 0);
    }

    // A nil value leaves nothing behind, so a get event, expecting 1, receives a nil here.
    for (int count = stackSize() - frameBase; count < expected; ++count)
        pushNil();
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    luadetail::ThreadScope scope(g_lua.m_state, L);
    std::string error = g_lua.popString();
    // An error that crossed a nested call may already carry its traceback, which is then kept as
    // it is.
    if (error.find("stack traceback:") == std::string::npos)
        error = g_lua.traceback(error, 1);
    g_lua.pushString(error);
    return 1;
}

std::string LuaInterface::traceback(std::string_view message, int level)
{
    if (!m_state)
        return std::string(message);
    getRef(m_tracebackRef);
    pushString(message);
    pushInteger(level);
    lua_call(m_state, 2, 1);
    return popString();
}

std::string LuaInterface::getSource(int level)
{
    lua_Debug ar{};
    ar.short_src[0] = '\0';
    ar.currentline = 0;
    // Without a state, or with a level deeper than the call stack, the answer stays ":0".
    if (m_state && lua_getstack(m_state, level, &ar) == 1)
        lua_getinfo(m_state, "Sl", &ar);
    return fmt::format("{}:{}", ar.short_src, ar.currentline);
}
