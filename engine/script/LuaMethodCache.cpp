#include "engine/script/LuaMethodCache.h"

#include "engine/script/LuaInterfaceDetail.h"

#include <lua.hpp>

namespace {

// Anchor layout: per entry six array slots from its first one.
enum AnchorSlot
{
    Key,
    GetterName,
    Getter,
    GetterTable,
    Method,
    MethodTable,
    SlotsPerEntry
};

// A script filling an object with many distinct keys must not grow the cache without end.
constexpr int kMaxEntries = 1024;

// The script library's own limit on "__index" chains.
constexpr int kMaxChainLength = 100;

enum class Walk
{
    Found,
    NotFound,
    Uncached
};

// Looks the key at `keyIndex` up the way an ordinary read of the table on top would, checking
// that every table passed carries the hook. On Found leaves the holding table and the value;
// otherwise pops the table.
Walk walkChain(lua_State* L, int keyIndex)
{
    for (int length = 0; length < kMaxChainLength; ++length) {
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return Walk::Uncached;
        }
        lua_pushvalue(L, keyIndex);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            return Walk::Found;
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) {
            lua_pop(L, 1);
            return Walk::Uncached;
        }
        lua_pushliteral(L, "__newindex");
        lua_rawget(L, -2);
        const bool hooked = lua_tocfunction(L, -1) == &luadetail::classTableNewIndex;
        lua_pop(L, 1);
        if (!hooked) {
            lua_pop(L, 2);
            return Walk::Uncached;
        }
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 3);
            return Walk::NotFound;
        }
        // Stack: table, metatable, next table -> next table.
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return Walk::Uncached;
}

bool pushValidated(lua_State* L, int anchorIndex, int slot, int tableSlot, int nameSlot)
{
    lua_rawgeti(L, anchorIndex, tableSlot);
    lua_rawgeti(L, anchorIndex, nameSlot);
    lua_rawget(L, -2);
    lua_rawgeti(L, anchorIndex, slot);
    if (!lua_rawequal(L, -1, -2)) {
        lua_pop(L, 3);
        return false;
    }
    // Stack: table, current value, cached value -> cached value.
    lua_replace(L, -3);
    lua_pop(L, 1);
    return true;
}

} // namespace

char luadetail::methodCacheMarker;
unsigned luadetail::classTableGeneration = 0;

int luadetail::classTableNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_rawset(L, 1);
    ++classTableGeneration;
    return 0;
}

const LuaMethodCache::Entry* LuaMethodCache::find(lua_State* L, int keyIndex)
{
    if (m_generation != luadetail::classTableGeneration || m_anchor != lua_topointer(L, keyIndex + 2))
        reset(L, keyIndex);
    const char* key = lua_tostring(L, keyIndex);
    Recent& recent = m_recent[recentSlot(key)];
    if (recent.key == key)
        return &recent.entry;
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        recent = {key, it->second};
        return &recent.entry;
    }

    if (m_entries.size() >= kMaxEntries)
        reset(L, keyIndex);
    Entry entry;
    if (!resolve(L, keyIndex, entry))
        return nullptr;
    // The anchor keeps the text alive, so its address names the key while the entry lives.
    key = lua_tostring(L, keyIndex);
    m_entries.emplace(key, entry);
    Recent& slot = m_recent[recentSlot(key)];
    slot = {key, entry};
    return &slot.entry;
}

void LuaMethodCache::clear()
{
    m_entries.clear();
    m_recent.fill({});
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

bool LuaMethodCache::pushGetter(lua_State* L, int anchorIndex, const Entry& entry)
{
    return pushValidated(L, anchorIndex, entry.slot + Getter, entry.slot + GetterTable, entry.slot + GetterName);
}

bool LuaMethodCache::pushMethod(lua_State* L, int anchorIndex, const Entry& entry)
{
    return pushValidated(L, anchorIndex, entry.slot + Method, entry.slot + MethodTable, entry.slot + Key);
}

void LuaMethodCache::reset(lua_State* L, int keyIndex)
{
    // A fresh anchor lets go of every value the old one kept.
    clear();
    m_nextSlot = 1;
    m_generation = luadetail::classTableGeneration;
    const int metatable = keyIndex + 1;
    const int anchor = keyIndex + 2;
    lua_newtable(L);
    lua_pushlightuserdata(L, &luadetail::objectBlockMarker);
    lua_pushvalue(L, -2);
    lua_rawset(L, metatable);
    lua_replace(L, anchor);
    m_anchor = lua_topointer(L, anchor);
}

bool LuaMethodCache::resolve(lua_State* L, int keyIndex, Entry& entry)
{
    // Stack from keyIndex: key, metatable, anchor.
    const int metatable = keyIndex + 1;
    const int anchor = keyIndex + 2;
    const int getterName = keyIndex + 3;
    const int slot = m_nextSlot;

    lua_getfield(L, metatable, "fieldmethods");
    lua_pushliteral(L, "get_");
    lua_pushvalue(L, keyIndex);
    lua_concat(L, 2);
    lua_insert(L, getterName);
    // Stack: ..., getter name, field-method table.
    const Walk getter = walkChain(L, getterName);
    if (getter == Walk::Uncached) {
        lua_settop(L, anchor);
        return false;
    }
    entry.hasGetter = getter == Walk::Found;
    if (entry.hasGetter) {
        lua_rawseti(L, anchor, slot + Getter);
        lua_rawseti(L, anchor, slot + GetterTable);
    }
    lua_rawseti(L, anchor, slot + GetterName);

    lua_getfield(L, metatable, "methods");
    const Walk method = walkChain(L, keyIndex);
    if (method == Walk::Uncached) {
        lua_settop(L, anchor);
        return false;
    }
    entry.hasMethod = method == Walk::Found;
    if (entry.hasMethod) {
        lua_rawseti(L, anchor, slot + Method);
        lua_rawseti(L, anchor, slot + MethodTable);
    }
    lua_pushvalue(L, keyIndex);
    lua_rawseti(L, anchor, slot + Key);

    entry.slot = slot;
    m_nextSlot += SlotsPerEntry;
    return true;
}
