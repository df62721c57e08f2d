/*
 * Creates and closes the script state behind g_lua and wraps its stack API for the rest of the
 * engine. init must succeed before the stack methods are used, since they pass the state on
 * unchecked; cleanup calls such as unref and collectGarbage accept a missing state. Values that
 * must outlive their stack slot are kept in the registry by ref, or in one weak table by weakRef.
 * Named access goes through getField and setField, which correct relative indices for the key they
 * push.
 */
#include "engine/script/LuaInterface.h"

#include "engine/core/Cast.h"
#include "engine/core/Logger.h"
#include "engine/core/LuaObject.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterfaceDetail.h"
#include "engine/script/LuaStateObjectHost.h"

#include <lua.hpp>

LuaInterface g_lua;

// Only the address matters: it is the key that marks a metatable as belonging to an object block,
// and no script can produce an equal key by accident.
char luadetail::objectBlockMarker;

// Tells the engine's object blocks from other userdata by the marker in their metatable, and gives
// null for anything else. The raw read keeps script metamethods out of the test.
LuaObjectPtr* luadetail::objectBlockAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, &objectBlockMarker);
    lua_rawget(L, -2);
    const bool isBlock = lua_toboolean(L, -1);
    // Drops the metatable and the marker's value, so that a relative index such as -1 means the
    // caller's value again in the next line.
    lua_pop(L, 2);
    return isBlock ? static_cast<LuaObjectPtr*>(lua_touserdata(L, index)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lifetime

void LuaInterface::init()
{
    m_state = luaL_newstate();
    if (!m_state) {
        g_logger.fatal("Unable to create lua state");
        return;
    }
    m_cppCallbackDepth = 0;
    // Each successful init gets a new number, so a state can be told from the one before it.
    ++m_stateSerial;
    resetRegistrationTrace();

    luaL_openlibs(m_state);

    // Tracebacks use the library's own function, taken before any script can replace the
    // script-visible "debug" table.
    getGlobal("debug");
    getField("traceback");
    // ref takes the function off the stack, which leaves the debug table for the pop that follows.
    m_tracebackRef = ref();
    pop();

    // One message handler for every protected call: pushing a C function makes a new closure
    // object each time, and events raise many protected calls.
    pushCFunction(&LuaInterface::luaErrorHandler);
    m_errorHandlerRef = ref();
    pushString("__index");
    m_indexKeyRef = ref();
    loadEventGroupLookUp();

    // The second table becomes the metatable of the first. Mode "v" makes the values weak, so an
    // entry made by weakRef does not keep its object alive.
    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

    getGlobal("package");
    getField("loaders");
    pushCFunction(&LuaInterface::luaScriptLoader);
    // The standard library fills slots 1 to 4, so require tries the engine's loader after its own.
    rawSeti(5);
    pop(2);

    // Must come after luaL_openlibs, which would otherwise put the standard dofile and loadfile
    // back over these.
    pushCFunction(&LuaInterface::lua_dofile);
    setGlobal("dofile");
    pushCFunction(&LuaInterface::lua_dofiles);
    setGlobal("dofiles");
    pushCFunction(&LuaInterface::lua_loadfile);
    setGlobal("loadfile");

    // Remembers the main thread's original globals, which newSandboxEnvironment uses as the
    // fallback for reads.
    pushThread();
    getEnv();
    m_globalEnvironmentRef = ref();
    pop();

    registerClass("LuaObject", "LuaObject");
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    registerClassMemberFunction("LuaObject", "getFieldsTable", [](LuaInterface* lua) {
        // This copy shares ownership, so the object stays valid after the next line clears the
        // stack and its block.
        const LuaObjectPtr object = lua->toObject(1);
        lua->pop(lua->stackSize());
        if (object && object->getFieldsTableRef() != -1) {
            // The script may now store anything in it, past the set event.
            object->noteFieldsTableShared();
            lua->getRef(object->getFieldsTableRef());
        } else
            lua->pushNil();
        return 1;
    });

    LuaObject::setHost(&luaStateObjectHost());
    g_logger.setScriptTraceback(
        [] { return g_lua.getCppCallbackDepth() != 0 ? g_lua.traceback("", 1) : std::string(); });
}

// Detaches the logger and the object host first, because lua_close runs finalizers while the state
// is being torn down. Afterwards the null state turns a late unref or a second close into a no-op.
void LuaInterface::closeState()
{
    if (!m_state)
        return;
    g_logger.setScriptTraceback(nullptr);
    LuaObject::setHost(nullptr);
    lua_close(m_state);
    m_state = nullptr;
    m_methodCaches.clear();
    m_methodCachesByGetEvent.clear();
}

namespace {

// Set while collectGarbage runs: a finalizer that asks for a collection or a step gets neither.
bool s_collecting = false;

} // namespace

void LuaInterface::collectGarbage()
{
    if (s_collecting || !m_state)
        return;
    s_collecting = true;
    // The first pass runs the finalizers of dead userdata; their memory can only be freed by a
    // further pass.
    lua_gc(m_state, LUA_GCCOLLECT, 0);
    lua_gc(m_state, LUA_GCCOLLECT, 0);
    s_collecting = false;
}

void LuaInterface::stepGarbage(int kilobytes)
{
    if (s_collecting || !m_state)
        return;
    lua_gc(m_state, LUA_GCSTEP, kilobytes);
}

int LuaInterface::usedKilobytes() const
{
    return m_state ? lua_gc(m_state, LUA_GCCOUNT, 0) : 0;
}

// ---------------------------------------------------------------------------------------------
// Environments

void LuaInterface::setGlobalEnvironment(int envRef)
{
    pushThread();
    getRef(envRef);
    setEnv();
    pop();
}

// Reads of missing names fall through to the original globals, while writes stay in the new table.
// The caller owns the returned reference and gives it back with unref.
int LuaInterface::newSandboxEnvironment()
{
    newTable();
    newTable();
    getRef(m_globalEnvironmentRef);
    setField("__index");
    setMetatable();
    return ref();
}

// ---------------------------------------------------------------------------------------------
// Stack primitives

void LuaInterface::pushNil()
{
    lua_pushnil(m_state);
}
void LuaInterface::pushBoolean(bool value)
{
    lua_pushboolean(m_state, value ? 1 : 0);
}
// Script numbers are doubles, so integers beyond 2^53 lose precision: 9007199254740993 arrives as
// 9007199254740992.
void LuaInterface::pushInteger(int64_t value)
{
    lua_pushinteger(m_state, static_cast<lua_Integer>(value));
}
void LuaInterface::pushNumber(double value)
{
    lua_pushnumber(m_state, value);
}
// Keeps zero bytes inside the text, whereas pushCString stops at the first one and pushes nil for
// a null pointer.
void LuaInterface::pushString(std::string_view value)
{
    lua_pushlstring(m_state, value.data(), value.size());
}
void LuaInterface::pushCString(const char* value)
{
    lua_pushstring(m_state, value);
}
void LuaInterface::pushLightUserdata(void* pointer)
{
    lua_pushlightuserdata(m_state, pointer);
}
void LuaInterface::pushThread()
{
    lua_pushthread(m_state);
}
void LuaInterface::pushValue(int index)
{
    lua_pushvalue(m_state, index);
}
void LuaInterface::pushCFunction(int (*function)(lua_State*), int numUpvalues)
{
    lua_pushcclosure(m_state, function, numUpvalues);
}
void LuaInterface::newTable()
{
    lua_newtable(m_state);
}
void LuaInterface::createTable(int arraySize, int recordSize)
{
    lua_createtable(m_state, arraySize, recordSize);
}

int LuaInterface::stackSize() const
{
    return lua_gettop(m_state);
}

// With three values on the stack, 3 and -3 are accepted and 0, 4 and -4 are not. Pseudo-indices
// such as the registry are refused too.
bool LuaInterface::hasIndex(int index) const
{
    const int size = stackSize();
    return index != 0 && (index > 0 ? index <= size : -index <= size);
}

int LuaInterface::type(int index) const
{
    return lua_type(m_state, index);
}
const char* LuaInterface::typeName(int index) const
{
    return lua_typename(m_state, lua_type(m_state, index));
}
bool LuaInterface::isNil(int index) const
{
    return lua_isnil(m_state, index);
}
bool LuaInterface::isNoneOrNil(int index) const
{
    return lua_isnoneornil(m_state, index);
}
bool LuaInterface::isBoolean(int index) const
{
    return lua_isboolean(m_state, index);
}
// Also true for a string that converts to a number, such as "10"; isString is likewise true for
// numbers.
bool LuaInterface::isNumber(int index) const
{
    return lua_isnumber(m_state, index) != 0;
}
bool LuaInterface::isString(int index) const
{
    return lua_isstring(m_state, index) != 0;
}
bool LuaInterface::isTable(int index) const
{
    return lua_istable(m_state, index);
}
bool LuaInterface::isFunction(int index) const
{
    return lua_isfunction(m_state, index);
}
bool LuaInterface::isCFunction(int index) const
{
    return lua_iscfunction(m_state, index) != 0;
}
bool LuaInterface::isLuaFunction(int index) const
{
    return isFunction(index) && !isCFunction(index);
}
bool LuaInterface::isUserdata(int index) const
{
    return lua_type(m_state, index) == LUA_TUSERDATA;
}
bool LuaInterface::isLightUserdata(int index) const
{
    return lua_islightuserdata(m_state, index);
}

bool LuaInterface::toBoolean(int index) const
{
    return lua_toboolean(m_state, index) != 0;
}
int64_t LuaInterface::toInteger(int index) const
{
    return lua_tointeger(m_state, index);
}
double LuaInterface::toNumber(int index) const
{
    return lua_tonumber(m_state, index);
}

// Tables, booleans and other types give an empty string. A number is turned into a string in its
// stack slot, so calling this on a key during a next loop would break the traversal.
std::string LuaInterface::toString(int index) const
{
    size_t length = 0;
    const char* text = nullptr;
    const int valueType = lua_type(m_state, index);
    if (valueType == LUA_TSTRING || valueType == LUA_TNUMBER)
        text = lua_tolstring(m_state, index, &length);
    return text ? std::string(text, length) : std::string();
}

// The view points into the script's own string, so use it before the value is popped. It ends at
// the first zero byte: for the bytes a, b, 0, c it holds two characters, where toString returns
// four.
std::string_view LuaInterface::toStringView(int index) const
{
    const int valueType = lua_type(m_state, index);
    if (valueType != LUA_TSTRING && valueType != LUA_TNUMBER)
        return {};
    const char* text = lua_tostring(m_state, index);
    return text ? std::string_view(text) : std::string_view();
}

void* LuaInterface::toUserdata(int index) const
{
    return lua_touserdata(m_state, index);
}
const void* LuaInterface::toPointer(int index) const
{
    return lua_topointer(m_state, index);
}

LuaObjectPtr LuaInterface::toObject(int index) const
{
    const LuaObjectPtr* block = luadetail::objectBlockAt(m_state, index);
    return block ? *block : nullptr;
}

// Borrows the object without taking a share; the pointer is good only while the block or another
// owner keeps it alive.
LuaObject* LuaInterface::toObjectPointer(int index) const
{
    const LuaObjectPtr* block = luadetail::objectBlockAt(m_state, index);
    return block ? block->get() : nullptr;
}

void LuaInterface::pop(int count)
{
    // A count of -1 would reach the library as a request for height 0 and empty the whole stack.
    if (count > 0)
        lua_pop(m_state, count);
}

std::string LuaInterface::popString()
{
    // The copy is made before the pop, after which the script string may be collected.
    std::string text = toString(-1);
    pop();
    return text;
}

int64_t LuaInterface::popInteger()
{
    const auto value = stdext::wrapToInt(toInteger(-1));
    pop();
    return value;
}

double LuaInterface::popNumber()
{
    const double value = toNumber(-1);
    pop();
    return value;
}

bool LuaInterface::popBoolean()
{
    const bool value = toBoolean(-1);
    pop();
    return value;
}

LuaObjectPtr LuaInterface::popObject()
{
    LuaObjectPtr object = toObject(-1);
    pop();
    return object;
}

void LuaInterface::insert(int index)
{
    lua_insert(m_state, index);
}
void LuaInterface::remove(int index)
{
    lua_remove(m_state, index);
}
void LuaInterface::replace(int index)
{
    lua_replace(m_state, index);
}

// A relative index below the top, for use once `pushed` more values lie above it.
static int belowPushed(int index, int pushed)
{
    // With one value pushed, -1 becomes -2. Positive indices and pseudo-indices, which lie at or
    // below LUA_REGISTRYINDEX, do not depend on the height and pass unchanged.
    return index < 0 && index > LUA_REGISTRYINDEX ? index - pushed : index;
}

// The key is pushed as it stands: the event paths look fields up by name every call, and a copy
// for lua_getfield's terminating zero would allocate for every name beyond the small-string size.
void LuaInterface::getField(std::string_view key, int index)
{
    lua_pushlstring(m_state, key.data(), key.size());
    lua_gettable(m_state, belowPushed(index, 1));
}

void LuaInterface::setField(std::string_view key, int index)
{
    lua_pushlstring(m_state, key.data(), key.size());
    // lua_settable expects the key beneath the value, and the value was already on top when the
    // key was pushed.
    lua_insert(m_state, -2);
    lua_settable(m_state, belowPushed(index, 1));
}

void LuaInterface::getGlobal(std::string_view key)
{
    getField(key, LUA_GLOBALSINDEX);
}
void LuaInterface::setGlobal(std::string_view key)
{
    setField(key, LUA_GLOBALSINDEX);
}

// Leaves exactly one value: the field, or nil when the global itself is missing. A global that
// cannot be indexed raises a script error.
void LuaInterface::getGlobalField(std::string_view globalKey, std::string_view fieldKey)
{
    getGlobal(globalKey);
    if (!isNil()) {
        getField(fieldKey);
        remove(-2);
    }
}

void LuaInterface::setGlobalField(std::string_view globalKey, std::string_view fieldKey)
{
    getGlobal(globalKey);
    if (!isNil()) {
        // Moves the table beneath the value, where setField expects it. Both branches leave one
        // item for the last pop, so the value is consumed even when the global is missing.
        insert(-2);
        setField(fieldKey);
    } else {
        pop();
    }
    pop();
}

// The index is not adjusted here or in the raw variants: it counts the key already on the stack,
// so a table just below its key is -2.
void LuaInterface::getTable(int index)
{
    lua_gettable(m_state, index);
}
void LuaInterface::setTable(int index)
{
    lua_settable(m_state, index);
}
void LuaInterface::rawGet(int index)
{
    lua_rawget(m_state, index);
}
void LuaInterface::rawSet(int index)
{
    lua_rawset(m_state, index);
}
void LuaInterface::rawGeti(int n, int index)
{
    lua_rawgeti(m_state, index, n);
}
void LuaInterface::rawSeti(int n, int index)
{
    lua_rawseti(m_state, index, n);
}
bool LuaInterface::getMetatable(int index)
{
    return lua_getmetatable(m_state, index) != 0;
}
void LuaInterface::setMetatable(int index)
{
    lua_setmetatable(m_state, index);
}
// Replaces the key on top with the next key and its value. At the end it removes the key and
// pushes nothing, so the loop needs no cleanup.
bool LuaInterface::next(int index)
{
    return lua_next(m_state, index) != 0;
}
void LuaInterface::getEnv(int index)
{
    lua_getfenv(m_state, index);
}
void LuaInterface::setEnv(int index)
{
    lua_setfenv(m_state, index);
}
size_t LuaInterface::objectLength(int index) const
{
    return lua_objlen(m_state, index);
}

// Pops the value and keeps it alive until unref. A nil yields a negative reference, which unref
// ignores.
int LuaInterface::ref()
{
    return luaL_ref(m_state, LUA_REGISTRYINDEX);
}

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && m_state)
        luaL_unref(m_state, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref)
{
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, ref);
}

int64_t LuaInterface::weakRef()
{
    // Counted in doubles' exact integer range, the ids never come round again in practice.
    static int64_t id = 0;
    // Counting starts at 1, and the counter carries on across states, so an id from a closed state
    // does not match a newer entry.
    ++id;
    getRef(m_weakTableRef);
    insert(-2);
    pushNumber(static_cast<double>(id));
    insert(-2);
    rawSet();
    pop();
    return id;
}

// Pushes one value, which is nil once the object has been collected or if the id was never issued.
void LuaInterface::getWeakRef(int64_t weakRef)
{
    getRef(m_weakTableRef);
    pushNumber(static_cast<double>(weakRef));
    rawGet();
    remove(-2);
}
