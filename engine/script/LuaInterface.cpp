#include "engine/script/LuaInterface.h"

#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/core/ThreadId.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaObject.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <cassert>
#include <exception>
#include <new>

LuaInterface g_lua;

namespace {

// Key of the marker every class metatable carries, so that object blocks are told apart from
// other userdata (script libraries make their own).
char g_objectBlockMarker;

// Native functions run on the stack of the thread that called them, which is a coroutine when a
// script calls from one. For the duration of such a call g_lua's stack operations act on that
// thread; the previous one comes back when the scope ends (also when a script error unwinds it).
class ThreadScope
{
public:
    ThreadScope(lua_State*& current, lua_State* running) : m_current(current), m_previous(current)
    {
        m_current = running;
    }
    ~ThreadScope() { m_current = m_previous; }
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

private:
    lua_State*& m_current;
    lua_State* m_previous;
};

// Counts a native function as running for the scope's duration, however the scope is left.
class CallbackDepthScope
{
public:
    explicit CallbackDepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~CallbackDepthScope() { --m_depth; }
    CallbackDepthScope(const CallbackDepthScope&) = delete;
    CallbackDepthScope& operator=(const CallbackDepthScope&) = delete;

private:
    int& m_depth;
};

constexpr std::string_view kUnexpectedResults = "function call didn't return the expected number of results";
constexpr std::string_view kNonFunctionListener = "attempt to call a non function";
constexpr std::string_view kNonFunctionValue = "attempt to call a non function value";

} // namespace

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
    ++m_stateSerial;

    luaL_openlibs(m_state);

    // Tracebacks use the library's own function, taken before any script can replace the
    // script-visible "debug" table.
    getGlobal("debug");
    getField("traceback");
    m_tracebackRef = ref();
    pop();

    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

    getGlobal("package");
    getField("loaders");
    pushCFunction(&LuaInterface::luaScriptLoader);
    rawSeti(5);
    pop(2);

    pushCFunction(&LuaInterface::lua_dofile);
    setGlobal("dofile");
    pushCFunction(&LuaInterface::lua_dofiles);
    setGlobal("dofiles");
    pushCFunction(&LuaInterface::lua_loadfile);
    setGlobal("loadfile");

    pushThread();
    getEnv();
    m_globalEnvironmentRef = ref();
    pop();

    registerClass("LuaObject", "LuaObject");
    bindClassMemberFunction<LuaObject>("getClassName", &LuaObject::getClassName);
    registerClassMemberFunction("LuaObject", "getFieldsTable", [](LuaInterface* lua) {
        const LuaObjectPtr object = lua->toObject(1);
        lua->pop(lua->stackSize());
        if (object && object->getFieldsTableRef() != -1)
            lua->getRef(object->getFieldsTableRef());
        else
            lua->pushNil();
        return 1;
    });

    g_resources.setScriptDirectorySource([this] { return getCurrentSourcePath(); });
}

void LuaInterface::closeState()
{
    if (!m_state)
        return;
    g_resources.setScriptDirectorySource({});
    lua_close(m_state);
    m_state = nullptr;
}

void LuaInterface::collectGarbage()
{
    static bool collecting = false;
    if (collecting || !m_state)
        return;
    collecting = true;
    lua_gc(m_state, LUA_GCCOLLECT, 0);
    lua_gc(m_state, LUA_GCCOLLECT, 0);
    collecting = false;
}

// ---------------------------------------------------------------------------------------------
// Protected calls and errors

int LuaInterface::safeCall(int numArgs, int numRets)
{
    assert(hasIndex(-numArgs - 1));
    const int previousStackSize = stackSize();

    pushCFunction(&LuaInterface::luaErrorHandler);
    insert(-numArgs - 2);
    const int handlerIndex = previousStackSize - numArgs;

    const int status = lua_pcall(m_state, numArgs, LUA_MULTRET, handlerIndex);
    remove(handlerIndex);

    if (status != 0) {
        const std::string error = popString();
        g_logger.error("Lua exception: {}", error);
        throw LuaException(error, -1);
    }

    const int results = stackSize() + numArgs + 1 - previousStackSize;
    if (numRets == -1)
        return results;
    for (int i = results; i < numRets; ++i)
        pushNil();
    if (results > numRets)
        pop(results - numRets);
    return numRets;
}

int LuaInterface::signalCall(int numArgs)
{
    const int valueIndex = -numArgs - 1;
    try {
        if (isFunction(valueIndex))
            return safeCall(numArgs);

        if (isTable(valueIndex)) {
            pushBoolean(callListenerTable(numArgs));
            return 1;
        }

        if (isNil(valueIndex)) {
            pop(numArgs + 1);
            return 0;
        }

        throw LuaException(kNonFunctionValue, 0);
    } catch (const stdext::exception& e) {
        g_logger.error("protected lua call failed: {}", e.what());
    }
    return 0;
}

bool LuaInterface::callListenerTable(int numArgs)
{
    // The table sits below the arguments; each listener gets its own copy of them, and the first
    // that answers true ends the walk.
    bool done = false;
    pushNil();
    while (next(-numArgs - 2)) {
        if (!isFunction())
            throw LuaException(kNonFunctionListener, 0);
        for (int i = 0; i < numArgs; ++i)
            pushValue(-numArgs - 2);
        const int rets = safeCall(numArgs);
        if (rets == 1) {
            done = popBoolean();
            if (done) {
                pop();
                break;
            }
        } else if (rets != 0) {
            throw LuaException(kUnexpectedResults, 0);
        }
    }
    pop(numArgs + 1);
    return done;
}

void LuaInterface::signalCallExpecting(int numArgs, int expected)
{
    try {
        callListenersExpecting(numArgs, expected);
    } catch (const stdext::exception& e) {
        g_logger.error("protected lua call failed: {}", e.what());
        for (int i = 0; i < expected; ++i)
            pushNil();
    }
}

void LuaInterface::callListenersExpecting(int numArgs, int expected)
{
    const int valueIndex = -numArgs - 1;
    const int frameBase = stackSize() - numArgs - 1;

    if (isFunction(valueIndex)) {
        if (safeCall(numArgs) != expected)
            throw LuaException(kUnexpectedResults, 0);
    } else if (isTable(valueIndex)) {
        const bool done = callListenerTable(numArgs);
        if (expected == 1)
            pushBoolean(done);
    } else if (isNil(valueIndex)) {
        pop(numArgs + 1);
    } else {
        throw LuaException(kNonFunctionValue, 0);
    }

    for (int count = stackSize() - frameBase; count < expected; ++count)
        pushNil();
}

int LuaInterface::luaErrorHandler(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    std::string error = g_lua.popString();
    if (error.find("stack traceback:") == std::string::npos)
        error = g_lua.traceback(error, 1);
    g_lua.pushString(error);
    return 1;
}

std::string LuaInterface::traceback(std::string_view message, int level)
{
    if (!m_state)
        return std::string(message);
    getRef(m_tracebackRef);
    pushString(message);
    pushInteger(level);
    lua_call(m_state, 2, 1);
    return popString();
}

std::string LuaInterface::getSource(int level)
{
    lua_Debug ar{};
    ar.short_src[0] = '\0';
    ar.currentline = 0;
    if (m_state && lua_getstack(m_state, level, &ar) == 1)
        lua_getinfo(m_state, "Sl", &ar);
    return fmt::format("{}:{}", ar.short_src, ar.currentline);
}

// ---------------------------------------------------------------------------------------------
// Script loading

void LuaInterface::loadScript(const std::string& fileName)
{
    std::string path = fileName;
    if (fileName.empty() || fileName[0] != '/')
        path = getCurrentSourcePath() + "/" + fileName;
    path = ResourceManager::guessFilePath(path, "lua");

    // Downloaded files are data, never code: scripts are read from the search paths only.
    const std::string buffer = g_resources.readFileContents(path, ResourceManager::FileSource::SearchPathsOnly);
    loadBuffer(buffer, "@" + path);
}

void LuaInterface::loadBuffer(std::string_view buffer, std::string_view chunkName)
{
    const std::string name(chunkName);
    if (luaL_loadbuffer(m_state, buffer.data(), buffer.size(), name.c_str()) != 0) {
        const std::string error = popString();
        throw LuaException(error, 0);
    }
}

void LuaInterface::loadFiles(const std::string& directory, bool recursive, const std::string& contains)
{
    for (const std::string& fileName : g_resources.listDirectoryFiles(directory, false, false, false)) {
        const std::string fullPath = directory + "/" + fileName;
        if (recursive && g_resources.directoryExists(fullPath)) {
            loadFiles(fullPath, true, contains);
            continue;
        }
        if (!ResourceManager::isFileType(fileName, "lua"))
            continue;
        if (!contains.empty() && fileName.find(contains) == std::string::npos)
            continue;
        loadScript(fullPath);
        lua_call(m_state, 0, 0);
    }
}

std::string LuaInterface::getCurrentSourcePath()
{
    if (!m_state)
        return {};

    const int16_t luaThreadId = g_luaThreadId.load(std::memory_order_relaxed);
    if (luaThreadId >= 0 && luaThreadId != static_cast<int16_t>(stdext::getThreadId())) {
        g_logger.warning("getCurrentSourcePath is being called outside the context of the lua call.");
        return {};
    }

    lua_Debug ar{};
    for (int level = 0;; ++level) {
        if (lua_getstack(m_state, level, &ar) != 1)
            return {};
        lua_getinfo(m_state, "f", &ar);
        if (lua_isfunction(m_state, -1) && !lua_iscfunction(m_state, -1)) {
            lua_getinfo(m_state, ">S", &ar);
            const std::string_view source = ar.source ? ar.source : "";
            if (source.empty() || source[0] != '@')
                return {};
            std::string_view path = source.substr(1);
            if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
                path = path.substr(0, slash);
            if (const auto colon = path.rfind(':'); colon != std::string_view::npos)
                path = path.substr(0, colon);
            return std::string(path);
        }
        pop();
    }
}

void LuaInterface::evaluateExpression(std::string_view expression, std::string_view chunkName)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    loadBuffer(fmt::format("__exp = ({})", expression), chunkName);
    safeCall(0, -1);
    getGlobal("__exp");
    pushNil();
    setGlobal("__exp");
}

std::string LuaInterface::loadScriptArgument(lua_State* L, bool& loaded)
{
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    const std::string fileName = g_lua.popString();
    loaded = false;
    try {
        g_lua.loadScript(fileName);
    } catch (const stdext::exception& e) {
        return e.what();
    }
    loaded = true;
    return {};
}

int LuaInterface::lua_dofile(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    bool loaded;
    std::string error = loadScriptArgument(L, loaded);
    if (!loaded) {
        g_lua.pushString(error);
        return lua_error(L);
    }
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L);
}

int LuaInterface::lua_dofiles(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    std::string contains;
    if (g_lua.stackSize() > 2)
        contains = g_lua.popString();
    bool recursive = false;
    if (g_lua.stackSize() > 1)
        recursive = g_lua.popBoolean();
    const std::string directory = g_lua.popString();
    try {
        g_lua.loadFiles(directory, recursive, contains);
    } catch (const stdext::exception& e) {
        g_lua.pushString(e.what());
        return lua_error(L);
    }
    return 0;
}

int LuaInterface::lua_loadfile(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    bool loaded;
    std::string error = loadScriptArgument(L, loaded);
    if (!loaded) {
        g_lua.pushString(error);
        return lua_error(L);
    }
    return 1;
}

int LuaInterface::luaScriptLoader(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    bool loaded;
    const std::string error = loadScriptArgument(L, loaded);
    // The package searcher answers a failure with its message instead of raising it.
    if (!loaded)
        g_lua.pushString(fmt::format("\n\t{}", error));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Class registry and objects

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    const std::string name(className);
    const std::string base(baseClass);

    newTable();
    pushValue(-1);
    setGlobal(name);
    pushString(name);
    setField("__name");
    pushString(base);
    setField("__baseName");

    newTable();
    pushValue(-1);
    setGlobal(name + "_fieldmethods");
    pushString(name);
    setField("__name");
    pushString(base);
    setField("__baseName");

    newTable();
    pushValue(-1);
    setGlobal(name + "_mt");
    pushString(name);
    setField("__name");
    pushString(base);
    setField("__baseName");
    pushCppFunction([](LuaInterface* lua) { return lua->luaObjectGetEvent(); });
    setField("__index");
    pushCppFunction([](LuaInterface* lua) { return lua->luaObjectSetEvent(); });
    setField("__newindex");
    pushCppFunction([](LuaInterface* lua) { return lua->luaObjectEqualEvent(); });
    setField("__eq");
    pushCppFunction([](LuaInterface* lua) { return lua->luaObjectCollectEvent(); });
    setField("__gc");
    pushValue(-3);
    setField("methods");
    pushValue(-2);
    setField("fieldmethods");
    pushLightUserdata(&g_objectBlockMarker);
    pushBoolean(true);
    rawSet();

    if (!name.empty() && name != "LuaObject") {
        newTable();
        getGlobal(base);
        setField("__index");
        setMetatable(-4);

        newTable();
        getGlobal(base + "_fieldmethods");
        setField("__index");
        setMetatable(-3);
    }

    pop(3);
}

void LuaInterface::registerSingletonClass(std::string_view globalName)
{
    newTable();
    setGlobal(globalName);
}

void LuaInterface::registerClassMemberFunction(std::string_view className, std::string_view field,
                                               const LuaCppFunction& function)
{
    getGlobal(className);
    pushCppFunction(function);
    setField(field);
    pop();
}

void LuaInterface::registerGlobalFunction(std::string_view functionName, const LuaCppFunction& function)
{
    pushCppFunction(function);
    setGlobal(functionName);
}

void LuaInterface::pushCppFunction(const LuaCppFunction& function)
{
    auto** block = static_cast<LuaCppFunction**>(lua_newuserdata(m_state, sizeof(LuaCppFunction*)));
    *block = nullptr;
    *block = new LuaCppFunction(function);
    ++m_totalFunctionRefs;

    newTable();
    pushCFunction(&LuaInterface::luaCollectCppFunction);
    setField("__gc");
    setMetatable();

    lua_pushcclosure(m_state, &LuaInterface::luaCppFunctionCallback, 1);
}

void LuaInterface::pushObject(const LuaObjectPtr& object)
{
    assert(object);
    new (lua_newuserdata(m_state, sizeof(LuaObjectPtr))) LuaObjectPtr(object);
    ++m_totalObjectRefs;

    getRef(object->luaGetMetatable());
    if (isNil())
        g_logger.fatal(
            fmt::format("metatable for class '{}' not found, did you bind the C++ class?", object->getClassName()));
    setMetatable();
}

int LuaInterface::luaCppFunctionCallback(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    auto* function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));

    // Only the text is kept inside the handlers: the script error is raised after them, so no
    // native exception is in flight while the script library unwinds.
    std::string error;
    {
        const CallbackDepthScope depth(g_lua.m_cppCallbackDepth);
        try {
            const int numRets = (*function)(&g_lua);
            assert(numRets >= 0 && numRets <= g_lua.stackSize());
            return numRets;
        } catch (const stdext::exception& e) {
            error = fmt::format(fmt::runtime(CppCallFailed), e.what());
        } catch (const std::exception& e) {
            error = fmt::format(fmt::runtime(CppStdException), e.what());
        } catch (...) {
            // A script error raised by a call inside the function unwinds the native frames as a
            // foreign exception, which has no exception object: it goes on, untouched, to the
            // protected call that waits for it.
            if (!std::current_exception())
                throw;
            error = UnknownCppException;
        }
    }

    g_lua.pop(g_lua.stackSize());
    // The traceback is taken of the whole text, so the exception's message leads it.
    g_lua.pushString(g_lua.traceback(error, 0));
    return lua_error(L);
}

int LuaInterface::luaCollectCppFunction(lua_State* L)
{
    ThreadScope scope(g_lua.m_state, L);
    auto** block = static_cast<LuaCppFunction**>(lua_touserdata(L, -1));
    g_lua.pop();
    if (block && *block) {
        delete *block;
        *block = nullptr;
        --g_lua.m_totalFunctionRefs;
    }
    return 0;
}

namespace {

// The block at `index` when it is an object block, else null.
LuaObjectPtr* objectBlockAt(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, &g_objectBlockMarker);
    lua_rawget(L, -2);
    const bool isBlock = lua_toboolean(L, -1);
    lua_pop(L, 2);
    return isBlock ? static_cast<LuaObjectPtr*>(lua_touserdata(L, index)) : nullptr;
}

} // namespace

int LuaInterface::luaObjectGetEvent()
{
    // Stack: object block, key. The key stays at index 2 as text for every lookup below; the
    // block at index 1 keeps the object alive meanwhile.
    lua_State* L = m_state;
    const LuaObjectPtr* block = objectBlockAt(L, 1);
    LuaObject* object = block ? block->get() : nullptr;
    lua_settop(L, 2);
    const int keyType = lua_type(L, 2);
    if (keyType == LUA_TNUMBER)
        lua_tolstring(L, 2, nullptr);
    else if (keyType != LUA_TSTRING) {
        lua_pushliteral(L, "");
        lua_replace(L, 2);
    }
    if (!object || !lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }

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
    const LuaObjectPtr* block = objectBlockAt(m_state, 1);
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
        const LuaObjectPtr* first = objectBlockAt(m_state, 1);
        const LuaObjectPtr* second = objectBlockAt(m_state, 2);
        equal = first && second && first->get() == second->get();
    }
    pop(stackSize());
    pushBoolean(equal);
    return 1;
}

int LuaInterface::luaObjectCollectEvent()
{
    LuaObjectPtr* block = objectBlockAt(m_state, 1);
    pop(stackSize());
    if (block && *block) {
        block->reset();
        --m_totalObjectRefs;
    }
    return 0;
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
void LuaInterface::pushInteger(int64_t value)
{
    lua_pushinteger(m_state, static_cast<lua_Integer>(value));
}
void LuaInterface::pushNumber(double value)
{
    lua_pushnumber(m_state, value);
}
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

std::string LuaInterface::toString(int index) const
{
    size_t length = 0;
    const char* text = nullptr;
    const int valueType = lua_type(m_state, index);
    if (valueType == LUA_TSTRING || valueType == LUA_TNUMBER)
        text = lua_tolstring(m_state, index, &length);
    return text ? std::string(text, length) : std::string();
}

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
    const LuaObjectPtr* block = objectBlockAt(m_state, index);
    return block ? *block : nullptr;
}

void LuaInterface::pop(int count)
{
    if (count > 0)
        lua_pop(m_state, count);
}

std::string LuaInterface::popString()
{
    std::string text = toString(-1);
    pop();
    return text;
}

int64_t LuaInterface::popInteger()
{
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(toInteger(-1))));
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

void LuaInterface::getField(std::string_view key, int index)
{
    const std::string name(key);
    lua_getfield(m_state, index, name.c_str());
}

void LuaInterface::setField(std::string_view key, int index)
{
    const std::string name(key);
    lua_setfield(m_state, index, name.c_str());
}

void LuaInterface::getGlobal(std::string_view key)
{
    getField(key, LUA_GLOBALSINDEX);
}
void LuaInterface::setGlobal(std::string_view key)
{
    setField(key, LUA_GLOBALSINDEX);
}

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
        insert(-2);
        setField(fieldKey);
    } else {
        pop();
    }
    pop();
}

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
    ++id;
    getRef(m_weakTableRef);
    insert(-2);
    pushNumber(static_cast<double>(id));
    insert(-2);
    rawSet();
    pop();
    return id;
}

void LuaInterface::getWeakRef(int64_t weakRef)
{
    getRef(m_weakTableRef);
    pushNumber(static_cast<double>(weakRef));
    rawGet();
    remove(-2);
}
