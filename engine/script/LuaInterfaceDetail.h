#pragma once

// Pieces shared by the sources of LuaInterface; not for other users.

#include "engine/script/declarations.h"

#include <string_view>

struct lua_State;

namespace luadetail {

// Key of the marker every class metatable carries, so that object blocks are told apart from
// other userdata (script libraries make their own).
extern char objectBlockMarker;

// The block at `index` when it is an object block, else null.
LuaObjectPtr* objectBlockAt(lua_State* L, int index);

// Native functions run on the stack of the thread that called them, which is a coroutine when a
// script calls from one. For the duration of such a call g_lua's stack operations act on that
// thread; the previous one comes back when the scope ends (also when a script error unwinds it).
class ThreadScope
{
public:
    ThreadScope(lua_State*& current, lua_State* running) : m_current(current), m_previous(current)
    {
        m_current = running;
    }
    ~ThreadScope() { m_current = m_previous; }
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

private:
    lua_State*& m_current;
    lua_State* m_previous;
};

// Counts a native function as running for the scope's duration, however the scope is left.
class CallbackDepthScope
{
public:
    explicit CallbackDepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~CallbackDepthScope() { --m_depth; }
    CallbackDepthScope(const CallbackDepthScope&) = delete;
    CallbackDepthScope& operator=(const CallbackDepthScope&) = delete;

private:
    int& m_depth;
};

constexpr std::string_view kUnexpectedResults = "function call didn't return the expected number of results";
constexpr std::string_view kNonFunctionListener = "attempt to call a non function";
constexpr std::string_view kNonFunctionValue = "attempt to call a non function value";

} // namespace luadetail
