#include "engine/script/LuaInterface.h"

#include "engine/core/LuaObject.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterfaceDetail.h"
#include "engine/script/LuaMethodCache.h"

#include <lua.hpp>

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
// event name (for native raises of names that start with "on").
FieldLookup lookUpField(lua_State* L, LuaObject& object, LuaMethodCache& cache, int keyIndex, int metatableIndex,
                        int anchorIndex, bool fieldsWithoutHandlers)
{
    const int top = lua_gettop(L);
    lua_rawgeti(L, anchorIndex, LuaMethodCache::FieldMethodsSlot);
    lua_gettable(L, metatableIndex);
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

// Pushes the object's class metatable and, when its "__index" is still the class's get event,
// the cache's anchor; answers that class's cache, or null (the stack then back at its height).
LuaMethodCache* pushServedClass(lua_State* L, LuaObject& object)
{
    const int below = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, object.luaGetMetatable());
    if (!lua_istable(L, below + 1)) {
        lua_settop(L, below);
        return nullptr;
    }
    lua_pushlightuserdata(L, &luadetail::methodCacheMarker);
    lua_rawget(L, below + 1);
    auto* cache = static_cast<LuaMethodCache*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!cache || !cache->servesMetatable(L, below + 1)) {
        lua_settop(L, below);
        return nullptr;
    }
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
    if (LuaMethodCache* cache = pushServedClass(L, object)) {
        const int metatable = below + 1;
        const int anchor = below + 2;
        const int key = below + 3;
        cache->pushEventName(L, anchor, LuaObject::handlerNameNumber(field), field);
        switch (lookUpField(L, object, *cache, key, metatable, anchor, field.starts_with("on"))) {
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

bool LuaInterface::objectKnownToLackEvents(LuaObject& object, std::span<const uint32_t> events)
{
    if (!m_state)
        return false;
    lua_State* L = m_state;
    const int below = lua_gettop(L);
    LuaMethodCache* cache = pushServedClass(L, object);
    bool lacking = cache != nullptr;
    for (size_t i = 0; lacking && i < events.size(); ++i) {
        // A name never raised on the class by its text is left to the raise itself.
        lacking = cache->pushKnownEventName(L, below + 2, events[i]) &&
                  lookUpField(L, object, *cache, below + 3, below + 1, below + 2, true) == FieldLookup::Nil;
        lua_settop(L, below + 2);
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
