#pragma once

// Script arguments built in place by the session's events: a push function taken as one argument,
// and an array of tables filled from a list. They act on g_lua, on the thread that runs scripts.
#include "engine/script/LuaInterface.h"

#include <vector>

namespace luatable {

// One script argument made by a push function; it pushes exactly one value.
template<typename Push> struct Pushed
{
    Push push;
    friend int push_luavalue(const Pushed& pushed)
    {
        pushed.push();
        return 1;
    }
};
template<typename Push> Pushed(Push) -> Pushed<Push>;

// An array of the list's tables, each filled by `fill` on a fresh table.
template<typename T, typename Fill> auto tableList(const std::vector<T>& list, Fill fill)
{
    return Pushed{[&list, fill] {
        g_lua.createTable(static_cast<int>(list.size()), 0);
        int n = 0;
        for (const T& element : list) {
            g_lua.createTable(0, 6);
            fill(element);
            g_lua.rawSeti(++n);
        }
    }};
}

} // namespace luatable
