#pragma once

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstddef>
#include <cstdint>

struct lua_State;

// What the get event of one class found for each key: the getter stored under "get_" + key and
// the method, each with the table of the inheritance chain that held it. Owned by the class's get
// event (one per "_mt" table); used only by the thread that runs scripts.
// An entry holds while no class or field-method table gained a key (their "__newindex" hook counts
// additions) and while the tables that held the getter and the method still hold those values.
class LuaMethodCache
{
public:
    struct Entry
    {
        int slot = 0;
        bool hasGetter = false;
        bool hasMethod = false;
    };

    // Stack from `keyIndex` up: the key (a string), the class metatable, the metatable's anchor
    // table. The entry of the key, resolved now when it is new; null when the chains cannot be
    // cached (a chain table without the hook, an "__index" that is no table): then the caller
    // looks up the usual way. May replace the anchor table at keyIndex + 2.
    const Entry* find(lua_State* L, int keyIndex);

    // Push the getter or the method of an entry when the table that held it still holds it;
    // return false (pushing nothing) when it moved. `anchorIndex` is the anchor table's index.
    static bool pushGetter(lua_State* L, int anchorIndex, const Entry& entry);
    static bool pushMethod(lua_State* L, int anchorIndex, const Entry& entry);

    // Forgets every entry, so the next find resolves again.
    void clear();

    // The registry reference of the get event that owns the cache; whether the metatable at
    // `metatableIndex` still has that get event as its "__index".
    void setGetEventRef(int ref) { m_getEventRef = ref; }
    // A registry reference to the string "__index", which the check below reads without making it.
    void setIndexKeyRef(int ref) { m_indexKeyRef = ref; }
    bool servesMetatable(lua_State* L, int metatableIndex) const;

private:
    // Recently found keys by their address, in front of the map: a loop reading a few keys
    // answers with one comparison.
    struct Recent
    {
        const char* key = nullptr;
        Entry entry;
    };
    static constexpr size_t kRecentSlots = 16;
    static size_t recentSlot(const char* key) { return (reinterpret_cast<uintptr_t>(key) >> 4) % kRecentSlots; }

    void reset(lua_State* L, int keyIndex);
    bool resolve(lua_State* L, int keyIndex, Entry& entry);

    // Keyed by the key's interned text; the anchor table keeps each key alive while it is cached.
    absl::flat_hash_map<const char*, Entry> m_entries;
    std::array<Recent, kRecentSlots> m_recent{};
    const void* m_anchor = nullptr;
    unsigned m_generation = 0;
    int m_nextSlot = 1;
    int m_getEventRef = -1;
    int m_indexKeyRef = -1;
};

namespace luadetail {

// Key of the light pointer to its class's LuaMethodCache that every class metatable carries.
extern char methodCacheMarker;

// Counts keys added to class and field-method tables through their hook; caches compare it.
extern unsigned classTableGeneration;

// The "__newindex" of every class and field-method table: stores the key raw and counts it.
int classTableNewIndex(lua_State* L);

} // namespace luadetail
