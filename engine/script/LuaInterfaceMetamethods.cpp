#include "engine/script/LuaInterface.h"

#include "engine/core/LuaObject.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterfaceDetail.h"
#include "engine/script/LuaMethodCache.h"

#include <lua.hpp>

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

namespace {

enum class FieldLookup
{
    Nil,
    Value,
    Getter
};

// Looks `key` of the object up the way its class's get event does, afresh, without calling a
// getter: the getter ("get_" + key through the field-method tables), the field table, then the
// methods through the class tables, each an ordinary read. Stack from `keyIndex`: the key (a
// string); `metatableIndex` and `anchorIndex` hold the class metatable and the cache's anchor in
// use. On Value leaves the value above the key, on Getter the field-method table and the getter;
// on Nil leaves nothing. `fieldsWithoutHandlers` skips the field table when it cannot hold an
// event name (for native raises of names that start with "on"). An event name comes with its
// number (`eventNumber`, else NoEventNumber), by which its getter name is found.
constexpr uint32_t NoEventNumber = ~uint32_t(0);

FieldLookup lookUpField(lua_State* L, LuaObject& object, LuaMethodCache& cache, int keyIndex, int metatableIndex,
                        int anchorIndex, bool fieldsWithoutHandlers, uint32_t eventNumber = NoEventNumber)
{
    const int top = lua_gettop(L);
    lua_rawgeti(L, anchorIndex, LuaMethodCache::FieldMethodsSlot);
    lua_gettable(L, metatableIndex);
    if (eventNumber != NoEventNumber)
        cache.pushEventGetterName(L, keyIndex, anchorIndex, eventNumber);
    else
        cache.pushGetterName(L, keyIndex, anchorIndex);
    lua_gettable(L, -2);
    if (!lua_isnil(L, -1))
        return FieldLookup::Getter;
    lua_settop(L, top);

    const int fieldsRef = object.getFieldsTableRef();
    if (fieldsRef != -1 && !(fieldsWithoutHandlers && !object.fieldsMayHoldHandler())) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
        lua_pushvalue(L, keyIndex);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            return FieldLookup::Value;
        }
        lua_settop(L, top);
    }

    lua_rawgeti(L, anchorIndex, LuaMethodCache::MethodsSlot);
    lua_gettable(L, metatableIndex);
    lua_pushvalue(L, keyIndex);
    lua_gettable(L, -2);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return FieldLookup::Nil;
    }
    lua_remove(L, -2);
    return FieldLookup::Value;
}

// Pushes the object's class metatable and, when its "__index" is the get event of a class,
// the anchor of that class's cache; answers that cache, or null (the stack then back at its
// height). `caches` are the class caches by the address of their get event, in address order.
LuaMethodCache* pushServedClass(lua_State* L, LuaObject& object, int indexKeyRef,
                                std::span<const std::pair<const void*, LuaMethodCache*>> caches)
{
    const int below = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, object.luaGetMetatable());
    if (!lua_istable(L, below + 1)) {
        lua_settop(L, below);
        return nullptr;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, indexKeyRef);
    lua_rawget(L, below + 1);
    const void* getEvent = lua_topointer(L, below + 2);
    lua_settop(L, below + 1);
    const auto it = std::lower_bound(caches.begin(), caches.end(), getEvent,
                                     [](const auto& entry, const void* address) { return entry.first < address; });
    if (!getEvent || it == caches.end() || it->first != getEvent) {
        lua_settop(L, below);
        return nullptr;
    }
    LuaMethodCache* cache = it->second;
    lua_pushlightuserdata(L, &luadetail::objectBlockMarker);
    lua_rawget(L, below + 1);
    if (!lua_istable(L, below + 2)) {
        lua_settop(L, below);
        return nullptr;
    }
    cache->useAnchor(L, below + 1, below + 2);
    return cache;
}

} // namespace

int LuaInterface::luaObjectGetEvent(LuaMethodCache& cache)
{
    // Stack: object block, key. The key stays at index 2 as text for every lookup below; the
    // block at index 1 keeps the object alive meanwhile.
    lua_State* L = m_state;
    lua_settop(L, 2);
    const int keyType = lua_type(L, 2);
    if (keyType == LUA_TNUMBER)
        lua_tolstring(L, 2, nullptr);
    else if (keyType != LUA_TSTRING) {
        lua_pushliteral(L, "");
        lua_replace(L, 2);
    }
    // Stack: block, key, metatable, anchor (the value of the block marker).
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlightuserdata(L, &luadetail::objectBlockMarker);
    lua_rawget(L, 3);
    LuaObject* object = lua_istable(L, 4) ? static_cast<const LuaObjectPtr*>(lua_touserdata(L, 1))->get() : nullptr;
    if (!object) {
        lua_pushnil(L);
        return 1;
    }
    cache.useAnchor(L, 3, 4);

    switch (lookUpField(L, *object, cache, 2, 3, 4, false)) {
    case FieldLookup::Value:
        return 1;
    case FieldLookup::Nil:
        lua_pushnil(L);
        return 1;
    case FieldLookup::Getter:
        break;
    }
    // Stack: block, key, metatable, anchor, fieldmethods, getter -> getter, block.
    lua_replace(L, 2);
    lua_settop(L, 2);
    lua_insert(L, 1);
    signalCallExpecting(1, 1);
    return 1;
}

bool LuaInterface::pushObjectField(LuaObject& object, std::string_view field)
{
    // The class's get event is followed here without an object block; only a getter, which
    // takes the object, needs the block and the event itself.
    lua_State* L = m_state;
    const int below = lua_gettop(L);
    if (LuaMethodCache* cache = pushServedClass(L, object, m_indexKeyRef, m_methodCachesByGetEvent)) {
        const int metatable = below + 1;
        const int anchor = below + 2;
        const int key = below + 3;
        const uint32_t number = LuaObject::handlerNameNumber(field);
        cache->pushEventName(L, anchor, number, field);
        switch (lookUpField(L, object, *cache, key, metatable, anchor, field.starts_with("on"), number)) {
        case FieldLookup::Value:
            lua_replace(L, below + 1);
            lua_settop(L, below + 1);
            return true;
        case FieldLookup::Nil:
            lua_settop(L, below);
            return false;
        case FieldLookup::Getter:
            break;
        }
    }
    lua_settop(L, below);
    pushObject(object.asLuaObject());
    getField(field);
    if (lua_isnil(L, -1)) {
        lua_settop(L, below);
        return false;
    }
    lua_remove(L, below + 1);
    return true;
}

namespace {

// The reads of lookUpField for a group of up to four event names, as a script function: the same
// ordinary reads in the same order, each name's getter through the field-method tables, the
// object's field table when it is given, then the class methods. Compiled, it follows the class
// chains without a C API call per read. It answers true only when every read finds nil; anything
// else (a value, or a field-method or methods entry that is not a table where the get event would
// index it) is false, and the raises then look their names up themselves. The names come as the
// table of LuaMethodCache::pushKnownEventGroupNames. Unrolled, a call runs as one compiled trace.
constexpr size_t GroupLookUpEvents = 4;
constexpr std::string_view EventGroupLookUp = R"(
local type, rawget = type, rawget
local function lacks(mt, fields, names, i)
  local name = names[i]
  local fieldMethods = rawget(mt, names[1])
  if type(fieldMethods) ~= "table" or fieldMethods[names[i + 1]] ~= nil then return false end
  if fields ~= nil and fields[name] ~= nil then return false end
  local methods = rawget(mt, names[2])
  return type(methods) == "table" and methods[name] == nil
end
return function(mt, fields, names)
  if names[3] == nil then return true end
  if not lacks(mt, fields, names, 3) then return false end
  if names[5] == nil then return true end
  if not lacks(mt, fields, names, 5) then return false end
  if names[7] == nil then return true end
  if not lacks(mt, fields, names, 7) then return false end
  if names[9] == nil then return true end
  return lacks(mt, fields, names, 9)
end
)";

// The field table a look-up of an event name reads, pushed, or nil.
const void* pushHandlerFields(lua_State* L, LuaObject& object)
{
    const int fieldsRef = object.getFieldsTableRef();
    if (fieldsRef == -1 || !object.fieldsMayHoldHandler()) {
        lua_pushnil(L);
        return nullptr;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fieldsRef);
    return lua_topointer(L, -1);
}

} // namespace

void LuaInterface::loadEventGroupLookUp()
{
    // The chunk name starts with "=", so it is never taken for the directory of a running script.
    lua_State* L = m_state;
    m_eventGroupLookUpRef = -1;
    if (luaL_loadbuffer(L, EventGroupLookUp.data(), EventGroupLookUp.size(), "=event group look-up") != 0 ||
        lua_pcall(L, 0, 1, 0) != 0) {
        lua_pop(L, 1);
        return;
    }
    m_eventGroupLookUpRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

bool LuaInterface::objectKnownToLackEvents(LuaObject& object, std::span<const uint32_t> events)
{
    if (!m_state)
        return false;
    lua_State* L = m_state;
    const int below = lua_gettop(L);
    LuaMethodCache* cache = pushServedClass(L, object, m_indexKeyRef, m_methodCachesByGetEvent);
    if (!cache)
        return false;
    const int metatable = below + 1;
    const int anchor = below + 2;
    bool lacking = true;
    // A debug hook would see the script function run, and could change the classes as it
    // returns: the reads are then made one by one.
    if (m_eventGroupLookUpRef != -1 && events.size() <= GroupLookUpEvents && lua_gethookmask(L) == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_eventGroupLookUpRef);
        lua_pushvalue(L, metatable);
        const void* fields = pushHandlerFields(L, object);
        // A name never raised on the class by its text is left to the raise itself.
        if (!cache->pushKnownEventGroupNames(L, anchor, events)) {
            lua_settop(L, below);
            return false;
        }
        lua_call(L, 3, 1);
        lacking = lua_toboolean(L, -1) != 0;
        // A script run by the reads (an "__index" function) may have given the object another
        // field table, or one that may hold handlers, which the later reads did not see.
        if (lacking) {
            lua_settop(L, anchor);
            lacking = pushHandlerFields(L, object) == fields;
        }
    } else {
        for (size_t i = 0; lacking && i < events.size(); ++i) {
            lacking = cache->pushKnownEventName(L, anchor, events[i]) &&
                      lookUpField(L, object, *cache, below + 3, metatable, anchor, true, events[i]) == FieldLookup::Nil;
            lua_settop(L, anchor);
        }
    }
    lua_settop(L, below);
    return lacking;
}

int LuaInterface::luaObjectSetEvent()
{
    // Stack: object block, key, value.
    const LuaObjectPtr* block = luadetail::objectBlockAt(m_state, 1);
    const LuaObjectPtr object = block ? *block : nullptr;
    const std::string key = toString(2);
    if (!object) {
        pop(stackSize());
        return 0;
    }

    if (key.size() >= 2 && key.compare(0, 2, "on") == 0)
        object->setHandlerPresent(key, true);

    getMetatable(1);
    getField("fieldmethods");
    getField("set_" + key);
    if (!isNil()) {
        // Stack: block, key, value, metatable, fieldmethods, setter -> setter, block, value.
        insert(1);
        pop(2);
        remove(3);
        signalCallExpecting(2, 0);
        pop(stackSize());
        return 0;
    }
    pop(3);

    object->luaSetField(key);
    pop(stackSize());
    return 0;
}

int LuaInterface::luaObjectEqualEvent()
{
    bool equal = false;
    if (isUserdata(1) && isUserdata(2)) {
        const LuaObjectPtr* first = luadetail::objectBlockAt(m_state, 1);
        const LuaObjectPtr* second = luadetail::objectBlockAt(m_state, 2);
        equal = first && second && first->get() == second->get();
    }
    pop(stackSize());
    pushBoolean(equal);
    return 1;
}

int LuaInterface::luaObjectCollectEvent()
{
    LuaObjectPtr* block = luadetail::objectBlockAt(m_state, 1);
    pop(stackSize());
    if (block && *block) {
        block->reset();
        --m_totalObjectRefs;
    }
    return 0;
}
