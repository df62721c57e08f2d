#include "engine/script/LuaMethodCache.h"

#include "engine/script/LuaInterfaceDetail.h"

#include <lua.hpp>

char luadetail::methodCacheMarker;

void LuaMethodCache::useAnchor(lua_State* L, int metatableIndex, int anchorIndex)
{
    if (m_anchor == lua_topointer(L, anchorIndex) && m_nextSlot < MaxSlots)
        return;
    // A fresh anchor lets go of every string the old one kept.
    m_getterSlots.clear();
    m_eventSlots.clear();
    lua_newtable(L);
    lua_pushliteral(L, "fieldmethods");
    lua_rawseti(L, -2, FieldMethodsSlot);
    lua_pushliteral(L, "methods");
    lua_rawseti(L, -2, MethodsSlot);
    m_nextSlot = MethodsSlot + 1;
    lua_pushlightuserdata(L, &luadetail::objectBlockMarker);
    lua_pushvalue(L, -2);
    lua_rawset(L, metatableIndex);
    lua_replace(L, anchorIndex);
    m_anchor = lua_topointer(L, anchorIndex);
}

void LuaMethodCache::pushGetterName(lua_State* L, int keyIndex, int anchorIndex)
{
    const char* key = lua_tostring(L, keyIndex);
    if (const auto it = m_getterSlots.find(key); it != m_getterSlots.end()) {
        lua_rawgeti(L, anchorIndex, it->second);
        return;
    }
    // The anchor keeps the key's text alive, so its address names the key while it is listed.
    const int slot = m_nextSlot;
    m_nextSlot += 2;
    lua_pushvalue(L, keyIndex);
    lua_rawseti(L, anchorIndex, slot + 1);
    lua_pushliteral(L, "get_");
    lua_pushvalue(L, keyIndex);
    lua_concat(L, 2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, anchorIndex, slot);
    m_getterSlots.emplace(key, slot);
}

void LuaMethodCache::pushEventName(lua_State* L, int anchorIndex, uint32_t number, std::string_view name)
{
    if (pushKnownEventName(L, anchorIndex, number))
        return;
    if (m_eventSlots.size() <= number)
        m_eventSlots.resize(number + 1, 0);
    const int slot = m_nextSlot++;
    m_eventSlots[number] = slot;
    lua_pushlstring(L, name.data(), name.size());
    lua_pushvalue(L, -1);
    lua_rawseti(L, anchorIndex, slot);
}

bool LuaMethodCache::pushKnownEventName(lua_State* L, int anchorIndex, uint32_t number)
{
    if (number >= m_eventSlots.size() || m_eventSlots[number] == 0)
        return false;
    lua_rawgeti(L, anchorIndex, m_eventSlots[number]);
    return true;
}

bool LuaMethodCache::servesMetatable(lua_State* L, int metatableIndex) const
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_getEventRef);
    if (m_indexKeyRef != -1)
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_indexKeyRef);
    else
        lua_pushliteral(L, "__index");
    lua_rawget(L, metatableIndex);
    const bool serves = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return serves;
}
