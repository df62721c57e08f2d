/*
 * Keeps the strings needed by field look-ups in a Lua table, the anchor, and remembers on the C++
 * side which slot holds which string. useAnchor has to come before the push methods, because slot
 * numbers mean something only for the anchor they were given out in. Each push method looks for a
 * known slot first and otherwise builds the string, stores it under the next free slot and leaves
 * a copy on the stack.
 */
#include "engine/script/LuaMethodCache.h"

#include "engine/script/LuaInterfaceDetail.h"

#include <lua.hpp>

#include <algorithm>

void LuaMethodCache::useAnchor(lua_State* L, int metatableIndex, int anchorIndex)
{
    // The size limit is tested only here, not in the push methods, so slots stay valid through a
    // look-up that has begun, even if it goes slightly past MaxSlots.
    if (m_anchor == lua_topointer(L, anchorIndex) && m_nextSlot < MaxSlots)
        return;
    // A fresh anchor lets go of every string the old one kept.
    m_getterSlots.clear();
    m_eventSlots.clear();
    m_eventGetterSlots.clear();
    m_eventGroups.clear();
    lua_newtable(L);
    lua_pushliteral(L, "fieldmethods");
    lua_rawseti(L, -2, FieldMethodsSlot);
    lua_pushliteral(L, "methods");
    lua_rawseti(L, -2, MethodsSlot);
    m_nextSlot = MethodsSlot + 1;
    lua_pushlightuserdata(L, &luadetail::objectBlockMarker);
    lua_pushvalue(L, -2);
    lua_rawset(L, metatableIndex);
    // Takes the new table off the stack into the caller's anchor position, so the stack height is
    // unchanged.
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
    // Two slots per key: in a fresh anchor the first key gets 3 for its getter name and 4 for the
    // key itself, and the next free slot is 5.
    m_nextSlot += 2;
    lua_pushvalue(L, keyIndex);
    lua_rawseti(L, anchorIndex, slot + 1);
    lua_pushliteral(L, "get_");
    // The literal pushed just before shifts relative positions, so keyIndex has to be an absolute
    // index.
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
    // 0 can stand for "no slot" because slots 1 and 2 are taken by the two field names and events
    // start above them.
    if (number >= m_eventSlots.size() || m_eventSlots[number] == 0)
        return false;
    lua_rawgeti(L, anchorIndex, m_eventSlots[number]);
    return true;
}

void LuaMethodCache::pushEventGetterName(lua_State* L, int nameIndex, int anchorIndex, uint32_t number)
{
    if (number < m_eventGetterSlots.size() && m_eventGetterSlots[number] != 0) {
        lua_rawgeti(L, anchorIndex, m_eventGetterSlots[number]);
        return;
    }
    if (m_eventGetterSlots.size() <= number)
        m_eventGetterSlots.resize(number + 1, 0);
    const int slot = m_nextSlot++;
    m_eventGetterSlots[number] = slot;
    lua_pushliteral(L, "get_");
    lua_pushvalue(L, nameIndex);
    lua_concat(L, 2);
    lua_pushvalue(L, -1);
    lua_rawseti(L, anchorIndex, slot);
}

bool LuaMethodCache::pushKnownEventGroupNames(lua_State* L, int anchorIndex, std::span<const uint32_t> numbers)
{
    for (const EventGroup& group : m_eventGroups) {
        // The order of the numbers counts: the same events in another order make a second group.
        if (std::equal(group.numbers.begin(), group.numbers.end(), numbers.begin(), numbers.end())) {
            lua_rawgeti(L, anchorIndex, group.slot);
            return true;
        }
    }
    const int top = lua_gettop(L);
    lua_createtable(L, 2 + 2 * static_cast<int>(numbers.size()), 0);
    const int names = top + 1;
    lua_rawgeti(L, anchorIndex, FieldMethodsSlot);
    lua_rawseti(L, names, 1);
    lua_rawgeti(L, anchorIndex, MethodsSlot);
    lua_rawseti(L, names, 2);
    int index = 3;
    for (const uint32_t number : numbers) {
        if (!pushKnownEventName(L, anchorIndex, number)) {
            lua_settop(L, top);
            return false;
        }
        pushEventGetterName(L, lua_gettop(L), anchorIndex, number);
        // The getter name is on top and the event name below it, so the higher index is filled
        // first. Three events fill indexes 3 to 8.
        lua_rawseti(L, names, index + 1);
        lua_rawseti(L, names, index);
        index += 2;
    }
    // Once the list is full, a further group still gets its table, but it is built anew on each
    // call.
    if (m_eventGroups.size() < MaxEventGroups) {
        const int slot = m_nextSlot++;
        lua_pushvalue(L, names);
        lua_rawseti(L, anchorIndex, slot);
        m_eventGroups.push_back({std::vector<uint32_t>(numbers.begin(), numbers.end()), slot});
    }
    return true;
}
