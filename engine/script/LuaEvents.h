#pragma once

// Script events: the definitions of LuaObject::luaCallLuaField / callLuaField and
// LuaInterface::callGlobalField. Include this in the sources that raise events.

#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/core/LuaObject.h"
#include "engine/core/ThreadId.h"
#include "engine/script/LuaInterface.h"
#include "engine/script/LuaValueCasts.h"

#include <fmt/core.h>

namespace luaevent_detail {

// False when scripts run on another thread than the caller's at the moment.
inline bool onScriptThread()
{
    const int16_t luaThreadId = g_luaThreadId.load(std::memory_order_relaxed);
    return luaThreadId < 0 || luaThreadId == static_cast<int16_t>(stdext::getThreadId());
}

// Puts the stack back to the height it had when the scope began, whatever a call left behind.
class StackTopRestore
{
public:
    StackTopRestore() : m_top(g_lua.stackSize()) {}
    ~StackTopRestore()
    {
        if (g_lua.hasState() && g_lua.stackSize() > m_top)
            g_lua.pop(g_lua.stackSize() - m_top);
    }
    StackTopRestore(const StackTopRestore&) = delete;
    StackTopRestore& operator=(const StackTopRestore&) = delete;

private:
    int m_top;
};

} // namespace luaevent_detail

template<typename... T> int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    if (!luaevent_detail::onScriptThread()) {
        g_logger.warning(
            fmt::format("luaCallLuaField({}) is being called outside the context of the lua call.", field));
        return 0;
    }

    const LuaObjectPtr self = weak_from_this().lock();
    if (!self) {
        g_logger.warning(fmt::format("({}):luaCallLuaField: Calling lua during object construction is not allowed.",
                                     getClassName()));
        return -1;
    }

    // The handler is looked up as an ordinary read of the object's field would find it; most
    // events have none, and that answer needs no object block.
    if (!g_lua.pushObjectField(*self, field))
        return -1;
    g_lua.pushObject(self);
    int numArgs = 1;
    ((numArgs += push_luavalue(args)), ...);
    return g_lua.signalCall(numArgs);
}

template<typename... T> void LuaObject::callLuaField(std::string_view field, const T&... args)
{
    const uint32_t name = handlerNameNumber(field);
    const int cached = getHandlerState(name);
    if (cached == 0)
        return;
    const int rets = luaCallLuaField(field, args...);
    if (rets > 0)
        g_lua.pop(rets);
    if (cached == -1)
        setHandlerPresent(name, rets >= 0);
}

template<typename R, typename... T> R LuaObject::callLuaField(std::string_view field, const T&... args)
{
    const luaevent_detail::StackTopRestore restore;
    const int rets = luaCallLuaField(field, args...);
    if (rets > 0)
        return g_lua.castValue<R>(-1);
    return R{};
}

template<typename... T>
void LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    if (!luaevent_detail::onScriptThread()) {
        g_logger.warning(
            fmt::format("callGlobalField({}, {}) is being called outside the context of the lua call.", global, field));
        return;
    }
    getGlobalField(global, field);
    if (isNil()) {
        pop();
        return;
    }
    int numArgs = 0;
    ((numArgs += push_luavalue(args)), ...);
    const int rets = signalCall(numArgs);
    if (rets > 0)
        pop(rets);
}

template<typename R, typename... T>
R LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    if (!luaevent_detail::onScriptThread()) {
        g_logger.warning(
            fmt::format("callGlobalField({}, {}) is being called outside the context of the lua call.", global, field));
        return R{};
    }
    const luaevent_detail::StackTopRestore restore;
    getGlobalField(global, field);
    if (isNil())
        return R{};
    int numArgs = 0;
    ((numArgs += push_luavalue(args)), ...);
    if (signalCall(numArgs) >= 1)
        return castValue<R>(-1);
    return R{};
}
