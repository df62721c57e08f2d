/*
 * Turns a path search answer into two Lua values, pushed in the order the script receives them;
 * the returned count must match the number of pushes.
 */
#include "game/script/GameLuaValues.h"

#include "engine/script/LuaInterface.h"
#include "engine/script/LuaValueCasts.h"

#include <tuple>

int push_luavalue(const FoundPath& found)
{
    ::push_luavalue(std::get<0>(found.answer));
    ::push_luavalue(std::get<1>(found.answer));
    return 2;
}
