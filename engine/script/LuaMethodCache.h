#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct lua_State;

// The strings the get event of one class reads: "fieldmethods" and "methods", each key's getter
// name ("get_" + key) and the event names native code raises, made once and kept in the class
// metatable's anchor table so that a read builds no string. Only names are kept, never what a
// look-up found: the look-ups run through the class's chains every time, so whatever a script
// changes there (a key added or removed, raw or not, a metatable or its "__index" replaced) is
// seen by the next read. Owned by LuaInterface, one per "_mt" table; used only by the thread that
// runs scripts.
class LuaMethodCache
{
public:
    // Anchor slots of the two metatable field names.
    static constexpr int FieldMethodsSlot = 1;
    static constexpr int MethodsSlot = 2;
    // A script reading many distinct keys must not grow the anchor without end: past this many
    // slots the cache starts over with a fresh anchor.
    static constexpr int MaxSlots = 4096;

    // Makes the table at `anchorIndex` the cache's anchor when it is not (a new one is made, stored
    // in the metatable at `metatableIndex` and put at `anchorIndex`, when it is full or another).
    void useAnchor(lua_State* L, int metatableIndex, int anchorIndex);

    // Pushes "get_" + the string at `keyIndex`. The anchor must be in use.
    void pushGetterName(lua_State* L, int keyIndex, int anchorIndex);
    // Pushes the event name numbered `number` (LuaObject::handlerNameNumber), made from `name`
    // when it is new. The anchor must be in use.
    void pushEventName(lua_State* L, int anchorIndex, uint32_t number, std::string_view name);
    // The same from the number alone: false, pushing nothing, when the name was never pushed.
    bool pushKnownEventName(lua_State* L, int anchorIndex, uint32_t number);
    // Pushes "get_" + the event name numbered `number`, which pushEventName or
    // pushKnownEventName has just pushed at `nameIndex`.
    void pushEventGetterName(lua_State* L, int nameIndex, int anchorIndex, uint32_t number);
    // Pushes the names the look-ups of a group of events read, as one table kept in the anchor:
    // {"fieldmethods", "methods", then each event's name and "get_" + name}. False, pushing
    // nothing, when a name of the group was never pushed.
    bool pushKnownEventGroupNames(lua_State* L, int anchorIndex, std::span<const uint32_t> numbers);

private:
    // Keyed by the key's interned text; the anchor keeps each key alive while it is listed.
    absl::flat_hash_map<const char*, int> m_getterSlots;
    // By event-name number: the anchor slot of the name, and of its getter name; 0 when there
    // is none.
    std::vector<int> m_eventSlots;
    std::vector<int> m_eventGetterSlots;
    // The groups whose names have a table in the anchor, and its slot; a few, searched in turn.
    struct EventGroup
    {
        std::vector<uint32_t> numbers;
        int slot = 0;
    };
    static constexpr size_t MaxEventGroups = 16;
    std::vector<EventGroup> m_eventGroups;
    const void* m_anchor = nullptr;
    int m_nextSlot = 0;
};
