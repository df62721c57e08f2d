/*
 * Gives each object a Lua table for the fields scripts set on it, created on the first write, and
 * finds the metatable of its class. Both are held as registry references, which are plain numbers
 * valid in one Lua state only, so they are paired with the state's serial and ignored when it no
 * longer matches.
 */
#include "engine/script/LuaObject.h"

#include "engine/core/Cast.h"
#include "engine/script/LuaInterface.h"

#include <absl/container/flat_hash_map.h>

#include <typeindex>

LuaObject::~LuaObject()
{
    dropFieldsTable();
}

// Answers -1 for no table, no state, or a table from an earlier state, where the same number could
// now refer to something else.
int LuaObject::getFieldsTableRef() const
{
    if (m_fieldsTableRef == -1 || !g_lua.hasState() || m_fieldsTableStateSerial != g_lua.getStateSerial())
        return -1;
    return m_fieldsTableRef;
}

// Expects the value on top of the stack and consumes it.
void LuaObject::luaSetField(std::string_view key)
{
    if (getFieldsTableRef() == -1) {
        g_lua.newTable();
        m_fieldsTableRef = g_lua.ref();
        m_fieldsTableStateSerial = g_lua.getStateSerial();
    }
    g_lua.getRef(m_fieldsTableRef);
    // Moves the table below the value, the order setField needs.
    g_lua.insert(-2);
    g_lua.setField(key);
    g_lua.pop();
}

void LuaObject::luaGetField(std::string_view key)
{
    if (getFieldsTableRef() == -1) {
        g_lua.pushNil();
        return;
    }
    g_lua.getRef(m_fieldsTableRef);
    g_lua.getField(key);
    g_lua.remove(-2);
}

void LuaObject::dropFieldsTable()
{
    if (m_fieldsTableRef == -1)
        return;
    // A reference from a closed or replaced state is only forgotten; releasing it could free an
    // unrelated entry of the current one.
    if (getFieldsTableRef() >= 0)
        g_lua.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

std::string LuaObject::getClassName() const
{
    const char* name = typeid(*this).name();
    if (*name == '*')
        ++name;
    return stdext::demangle_name(name);
}

int LuaObject::luaGetMetatable()
{
    // The references belong to one state; a new state (tests make one each) starts a new cache.
    static absl::flat_hash_map<std::type_index, int> metatableMap;
    static unsigned cachedStateSerial = 0;
    if (cachedStateSerial != g_lua.getStateSerial()) {
        metatableMap.clear();
        cachedStateSerial = g_lua.getStateSerial();
    }

    const std::type_index type(typeid(*this));
    const auto it = metatableMap.find(type);
    if (it != metatableMap.end())
        return it->second;

    // The global is read once per type and state, so a later assignment to it is not seen here.
    g_lua.getGlobal(getClassName() + "_mt");
    const int metatableRef = g_lua.ref();
    metatableMap.emplace(type, metatableRef);
    return metatableRef;
}

void LuaObject::setHandlerPresent(std::string_view eventName, bool present)
{
    // Searching with the view first means a std::string is built only for a new name.
    const auto it = m_handlerCache.find(eventName);
    if (it != m_handlerCache.end())
        it->second = present;
    else
        m_handlerCache.emplace(std::string(eventName), present);
}

// Three answers: -1 when nothing was recorded for the name, 0 for recorded as absent, 1 for
// present.
int LuaObject::getHandlerState(std::string_view eventName) const
{
    const auto it = m_handlerCache.find(eventName);
    if (it == m_handlerCache.end())
        return -1;
    return it->second ? 1 : 0;
}
