/*
 * Composes a script error's full text during construction, so what() only hands back a stored
 * string.
 */
#include "engine/script/LuaException.h"

#include "engine/script/LuaInterface.h"

#include <fmt/core.h>

LuaException::LuaException(std::string_view error, int traceLevel)
{
    if (g_lua.hasState())
        g_lua.pop(g_lua.stackSize());
    generateLuaErrorMessage(error, traceLevel);
}

void LuaException::generateLuaErrorMessage(std::string_view error, int traceLevel)
{
    if (traceLevel >= 0)
        m_luaMessage = fmt::format("LUA ERROR: {}", g_lua.traceback(error, traceLevel));
    else
        m_luaMessage = fmt::format("LUA ERROR:\n{}", error);
}

// Delegates to no other constructor, so the protected default one runs and nothing is popped,
// unlike in the general LuaException.
LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName)
{
    generateLuaErrorMessage(fmt::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, cppTypeName), 0);
}
