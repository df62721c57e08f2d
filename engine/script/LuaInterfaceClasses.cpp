#include "engine/script/LuaInterface.h"

#include "engine/core/Logger.h"
#include "engine/core/LuaObject.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterfaceDetail.h"
#include "engine/script/LuaMethodCache.h"
#include "engine/script/LuaRegistrationScope.h"

#include <lua.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cassert>
#include <exception>
#include <memory>
#include <new>
#include <unordered_set>

// ---------------------------------------------------------------------------------------------
// Registration trace

namespace {

// Routines run on the main thread only, before any other thread touches the script state.
int s_registrationRoutines = 0;

} // namespace

LuaRegistrationScope::LuaRegistrationScope()
{
    ++s_registrationRoutines;
}

LuaRegistrationScope::~LuaRegistrationScope()
{
    --s_registrationRoutines;
}

bool LuaRegistrationScope::isActive()
{
    return s_registrationRoutines > 0;
}

struct LuaInterface::RegistrationIndex
{
    // Singleton and class tables, and "table" + '\0' + "name" of every function ("_G" for the
    // global functions).
    std::unordered_set<std::string> tables;
    std::unordered_set<std::string> functions;
};

void LuaInterface::recordRegistration(Registration::Kind kind, std::string_view table, std::string_view name)
{
#ifndef NDEBUG
    // Every registration is indexed; only those of a routine are checked against the index.
    if (!m_registrationIndex)
        m_registrationIndex = std::make_shared<RegistrationIndex>();
    RegistrationIndex& index = *m_registrationIndex;
    const bool checked = LuaRegistrationScope::isActive();
    const auto fail = [checked](const std::string& message) {
        if (checked)
            g_logger.fatal(message);
    };
    const auto claimFunction = [&index, &fail](std::string_view owner, std::string_view function) {
        std::string key(owner);
        key += '\0';
        key += function;
        if (!index.functions.insert(std::move(key)).second)
            fail(fmt::format(fmt::runtime(RegisteredTwice), function, owner));
    };
    switch (kind) {
    case Registration::Kind::GlobalFunction:
        claimFunction("_G", name);
        break;
    case Registration::Kind::Singleton:
    case Registration::Kind::Class:
        // The root class is its own base.
        if (kind == Registration::Kind::Class && name != table && !index.tables.contains(std::string(name)))
            fail(fmt::format(fmt::runtime(ClassBeforeBase), table, name));
        if (!index.tables.insert(std::string(table)).second) {
            fail(fmt::format(fmt::runtime(TableMadeTwice), table));
            // A table made again starts empty.
            std::erase_if(index.functions, [&table](const std::string& key) {
                return key.size() > table.size() && key.compare(0, table.size(), table) == 0 &&
                       key[table.size()] == '\0';
            });
        }
        break;
    case Registration::Kind::Function:
        if (!index.tables.contains(std::string(table)))
            fail(fmt::format(fmt::runtime(TableNeverMade), name, table));
        claimFunction(table, name);
        break;
    }
#endif
    m_registrationTrace.push_back({kind, std::string(table), std::string(name)});
}

std::vector<std::string> LuaInterface::describeRegistrations(size_t from) const
{
    std::vector<std::string> lines;
    for (size_t i = from; i < m_registrationTrace.size(); ++i) {
        const Registration& entry = m_registrationTrace[i];
        switch (entry.kind) {
        case Registration::Kind::GlobalFunction:
            lines.push_back("global " + entry.name);
            break;
        case Registration::Kind::Singleton:
            lines.push_back("singleton " + entry.table);
            break;
        case Registration::Kind::Class:
            lines.push_back("class " + entry.table + " : " + entry.name);
            break;
        case Registration::Kind::Function:
            lines.push_back(entry.table + "." + entry.name);
            break;
        }
    }
    return lines;
}

void LuaInterface::resetRegistrationTrace()
{
    m_registrationTrace.clear();
    m_registrationIndex.reset();
}

// ---------------------------------------------------------------------------------------------
// Class registry and objects

void LuaInterface::registerClass(std::string_view className, std::string_view baseClass)
{
    const std::string name(className);
    const std::string base(baseClass);
    recordRegistration(Registration::Kind::Class, name, base);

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
    // The interface owns the cache: a script may drop the get event while objects still use it.
    auto methodCache = std::make_shared<LuaMethodCache>();
    m_methodCaches.push_back(methodCache);
    LuaMethodCache* cache = methodCache.get();
    pushCppFunction([cache](LuaInterface* lua) { return lua->luaObjectGetEvent(*cache); });
    // The reference keeps the get event, and so its address, until the state closes.
    pushValue(-1);
    ref();
    const void* getEvent = lua_topointer(m_state, -1);
    m_methodCachesByGetEvent.insert(
        std::lower_bound(m_methodCachesByGetEvent.begin(), m_methodCachesByGetEvent.end(), getEvent,
                         [](const auto& entry, const void* address) { return entry.first < address; }),
        {getEvent, cache});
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
    // The marker's value is the anchor of the get event's cache.
    pushLightUserdata(&luadetail::objectBlockMarker);
    newTable();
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
    recordRegistration(Registration::Kind::Singleton, globalName, {});
    newTable();
    setGlobal(globalName);
}

void LuaInterface::registerClassMemberFunction(std::string_view className, std::string_view field,
                                               const LuaCppFunction& function)
{
    recordRegistration(Registration::Kind::Function, className, field);
    getGlobal(className);
    pushCppFunction(function);
    setField(field);
    pop();
}

void LuaInterface::registerGlobalFunction(std::string_view functionName, const LuaCppFunction& function)
{
    recordRegistration(Registration::Kind::GlobalFunction, {}, functionName);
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
    luadetail::ThreadScope scope(g_lua.m_state, L);
    auto* function = *static_cast<LuaCppFunction**>(lua_touserdata(L, lua_upvalueindex(1)));

    // Only the text is kept inside the handlers: the script error is raised after them, so no
    // native exception is in flight while the script library unwinds.
    std::string error;
    {
        const luadetail::CallbackDepthScope depth(g_lua.m_cppCallbackDepth);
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
    luadetail::ThreadScope scope(g_lua.m_state, L);
    auto** block = static_cast<LuaCppFunction**>(lua_touserdata(L, -1));
    g_lua.pop();
    if (block && *block) {
        delete *block;
        *block = nullptr;
        --g_lua.m_totalFunctionRefs;
    }
    return 0;
}
