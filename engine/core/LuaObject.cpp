#include "engine/core/LuaObject.h"

#include "engine/core/Cast.h"

#include <absl/container/flat_hash_map.h>

#include <typeindex>

namespace {

LuaObjectHost* g_luaObjectHost = nullptr;

} // namespace

void LuaObject::setHost(LuaObjectHost* host)
{
    g_luaObjectHost = host;
}

LuaObject::~LuaObject()
{
    dropFieldsTable();
}

int LuaObject::getFieldsTableRef() const
{
    if (m_fieldsTableRef == -1 || !g_luaObjectHost || m_fieldsTableStateSerial != g_luaObjectHost->stateSerial())
        return -1;
    return m_fieldsTableRef;
}

void LuaObject::luaSetField(std::string_view key)
{
    if (!g_luaObjectHost)
        return;
    m_fieldsTableRef = g_luaObjectHost->storeField(getFieldsTableRef(), key);
    m_fieldsTableStateSerial = g_luaObjectHost->stateSerial();
}

void LuaObject::luaGetField(std::string_view key)
{
    if (!g_luaObjectHost)
        return;
    const int tableRef = getFieldsTableRef();
    if (tableRef == -1)
        g_luaObjectHost->pushNil();
    else
        g_luaObjectHost->pushField(tableRef, key);
}

void LuaObject::dropFieldsTable()
{
    if (m_fieldsTableRef == -1)
        return;
    if (getFieldsTableRef() >= 0)
        g_luaObjectHost->releaseReference(m_fieldsTableRef);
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
    if (!g_luaObjectHost)
        return -1;
    // The references belong to one state; a new state (tests make one each) starts a new cache.
    static absl::flat_hash_map<std::type_index, int> metatableMap;
    static unsigned cachedStateSerial = 0;
    if (cachedStateSerial != g_luaObjectHost->stateSerial()) {
        metatableMap.clear();
        cachedStateSerial = g_luaObjectHost->stateSerial();
    }

    const std::type_index type(typeid(*this));
    const auto it = metatableMap.find(type);
    if (it != metatableMap.end())
        return it->second;

    const int metatableRef = g_luaObjectHost->metatableReference(getClassName() + "_mt");
    metatableMap.emplace(type, metatableRef);
    return metatableRef;
}

void LuaObject::setHandlerPresent(std::string_view eventName, bool present)
{
    const auto it = m_handlerCache.find(eventName);
    if (it != m_handlerCache.end())
        it->second = present;
    else
        m_handlerCache.emplace(std::string(eventName), present);
}

int LuaObject::getHandlerState(std::string_view eventName) const
{
    const auto it = m_handlerCache.find(eventName);
    if (it == m_handlerCache.end())
        return -1;
    return it->second ? 1 : 0;
}
