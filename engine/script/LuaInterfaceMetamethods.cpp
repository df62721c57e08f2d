#include "engine/script/LuaInterface.h"

#include "engine/core/LuaObject.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterfaceDetail.h"
#include "engine/script/LuaMethodCache.h"

#include <lua.hpp>

#include <array>
#include <cstdint>
#include <typeinfo>
#include <vector>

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

    // A copy: a script run below (a getter, the field table's own metamethods) may grow the cache.
    const LuaMethodCache::Entry* found = cache.find(L, 2);
    if (!found) {
        lua_settop(L, 3);
        return luaObjectGetEventUncached(object);
    }
    const LuaMethodCache::Entry entry = *found;

    if (entry.hasGetter) {
        if (!LuaMethodCache::pushGetter(L, 4, entry)) {
            cache.clear();
            lua_settop(L, 3);
            return luaObjectGetEventUncached(object);
        }
        // Stack: block, key, metatable, anchor, getter -> getter, block.
        lua_replace(L, 2);
        lua_settop(L, 2);
        lua_insert(L, 1);
        signalCallExpecting(1, 1);
        return 1;
    }

    if (object->getFieldsTableRef() != -1) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, object->getFieldsTableRef());
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_settop(L, 4);
    }

    if (!entry.hasMethod) {
        lua_pushnil(L);
        return 1;
    }
    if (!LuaMethodCache::pushMethod(L, 4, entry)) {
        cache.clear();
        lua_settop(L, 3);
        return luaObjectGetEventUncached(object);
    }
    return 1;
}

namespace {

// What the get event's cache answered for each event name on one class, by name number: 1 when
// its chains hold a getter or a method of that name, 0 when they hold neither. It holds while
// no class table gained a key and the state stays the same; the class metatable's "__index" is
// checked at every use, as a script may replace it without any hook seeing it. Script thread only.
struct ClassHandlers
{
    // Whether the record is still that of class `of` in the state of `serial`, from this generation.
    bool holds(const std::type_info& of, unsigned serial) const
    {
        return type == &of && stateSerial == serial && generation == luadetail::classTableGeneration;
    }
    // Whether the class metatable still has the recorded cache's get event as its "__index".
    bool stillServed(lua_State* L) const
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRef);
        const bool served = cache->servesMetatable(L, lua_gettop(L));
        lua_pop(L, 1);
        return served;
    }

    const std::type_info* type = nullptr;
    unsigned stateSerial = 0;
    unsigned generation = 0;
    int metatableRef = -1;
    LuaMethodCache* cache = nullptr;
    std::vector<int8_t> states;
};

constexpr int8_t kUnknown = -1;
constexpr size_t kClassSlots = 64;

ClassHandlers& classHandlersOf(const std::type_info& type)
{
    static std::array<ClassHandlers, kClassSlots> slots;
    return slots[(reinterpret_cast<uintptr_t>(&type) >> 4) % kClassSlots];
}

} // namespace

bool LuaInterface::objectMayHaveField(LuaObject& object, std::string_view field)
{
    // An event name no class chain holds needs only the object's own fields, and an object that
    // never stored an event name holds none of them.
    const uint32_t name = LuaObject::handlerNameNumber(field);
    ClassHandlers& known = classHandlersOf(typeid(object));
    if (!known.holds(typeid(object), m_stateSerial)) {
        known.type = &typeid(object);
        known.stateSerial = m_stateSerial;
        known.generation = luadetail::classTableGeneration;
        known.metatableRef = -1;
        known.cache = nullptr;
        known.states.clear();
    }
    lua_State* L = m_state;
    if (name < known.states.size() && known.states[name] == 0 && known.cache &&
        (object.getFieldsTableRef() == -1 || (field.starts_with("on") && !object.fieldsMayHoldHandler())) &&
        known.stillServed(L))
        return false;

    // The same lookup as the get event's, answered from the class's cache: stack from `key` up:
    // key, metatable, anchor, as the cache wants them.
    const int below = lua_gettop(L);
    const int key = below + 1;
    const int metatable = below + 2;
    lua_pushlstring(L, field.data(), field.size());
    const int metatableRef = object.luaGetMetatable();
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRef);
    bool may = true;
    if (lua_istable(L, metatable)) {
        lua_pushlightuserdata(L, &luadetail::methodCacheMarker);
        lua_rawget(L, metatable);
        auto* cache = static_cast<LuaMethodCache*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (cache && cache->servesMetatable(L, metatable)) {
            lua_pushlightuserdata(L, &luadetail::objectBlockMarker);
            lua_rawget(L, metatable);
            const LuaMethodCache::Entry* entry = lua_istable(L, -1) ? cache->find(L, key) : nullptr;
            may = !entry || entry->hasGetter || entry->hasMethod;
            // The cache may have started over (a class table gained a key): the answer counts
            // from the generation it was found in.
            if (entry && known.generation == luadetail::classTableGeneration) {
                if (known.states.size() <= name)
                    known.states.resize(name + 1, kUnknown);
                known.states[name] = may ? 1 : 0;
                known.metatableRef = metatableRef;
                known.cache = cache;
            }
            if (!may && object.getFieldsTableRef() != -1) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, object.getFieldsTableRef());
                lua_pushvalue(L, key);
                lua_gettable(L, -2);
                may = !lua_isnil(L, -1);
            }
        }
    }
    lua_settop(L, below);
    return may;
}

bool LuaInterface::objectKnownToLackEvents(LuaObject& object, std::span<const uint32_t> events)
{
    if (!m_state)
        return false;
    const ClassHandlers& known = classHandlersOf(typeid(object));
    if (!known.holds(typeid(object), m_stateSerial) || !known.cache)
        return false;
    if (object.getFieldsTableRef() != -1 && object.fieldsMayHoldHandler())
        return false;
    for (const uint32_t name : events)
        if (name >= known.states.size() || known.states[name] != 0)
            return false;
    return known.stillServed(m_state);
}

int LuaInterface::luaObjectGetEventUncached(LuaObject* object)
{
    // Stack: block, key (text), metatable.
    lua_State* L = m_state;

    // Getter: fieldmethods of the class, through its chain of base classes.
    lua_getfield(L, 3, "fieldmethods");
    lua_pushliteral(L, "get_");
    lua_pushvalue(L, 2);
    lua_concat(L, 2);
    lua_gettable(L, 4);
    if (!lua_isnil(L, -1)) {
        // Stack: block, key, metatable, fieldmethods, getter -> getter, block.
        lua_replace(L, 2);
        lua_settop(L, 2);
        lua_insert(L, 1);
        signalCallExpecting(1, 1);
        return 1;
    }
    lua_settop(L, 3);

    // Stack: block, key, metatable.
    if (object->getFieldsTableRef() != -1) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, object->getFieldsTableRef());
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_settop(L, 3);
    }

    lua_getfield(L, 3, "methods");
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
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
