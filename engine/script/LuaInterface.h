#pragma once

#include "engine/script/declarations.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace stdext {
std::string demangle_name(const char* name);
}

struct lua_State;
class LuaMethodCache;

// The one script state of the program and every operation on its stack: lifetime, stack
// primitives, protected calls, script loading and the class registry. Used only by the thread that
// runs scripts (the logic thread while it runs, the main thread before and after). The global
// g_lua owns the state; nothing else closes it.
class LuaInterface
{
public:
    // Where scripts come from. The resource manager installs it (ResourceManager::installScriptHooks);
    // without one, loading a script file fails with kNoScriptFileSource.
    struct ScriptFileSource
    {
        // The path a script name stands for ("name" may stand for "name.lua").
        std::function<std::string(const std::string& name)> resolve;
        // The contents of a script file, from the search paths only; throws when it cannot be read.
        std::function<std::string(const std::string& path)> read;
        // The names in a directory, and whether a path is a directory.
        std::function<std::list<std::string>(const std::string& directory)> list;
        std::function<bool(const std::string& path)> isDirectory;
    };
    static constexpr std::string_view kNoScriptFileSource = "no script file source is installed";

    void setScriptFileSource(ScriptFileSource source) { m_fileSource = std::move(source); }

    // Lifetime.
    void init();
    void closeState();
    void terminate() { closeState(); }
    // Two full collection cycles, unless one started here is already under way.
    void collectGarbage();
    // One incremental step of the collector worth `kilobytes` of script allocation; a step while
    // no cycle runs starts one. Skipped while collectGarbage runs.
    void stepGarbage(int kilobytes);
    // The script heap in use, in KiB (0 without a state).
    int usedKilobytes() const;
    bool hasState() const { return m_state != nullptr; }

    // Protected calls and errors.
    int safeCall(int numArgs = 0, int numRets = -1);
    int signalCall(int numArgs = 0);
    std::string traceback(std::string_view message = {}, int level = 0);
    std::string getSource(int level = 2);

    // Script loading.
    void loadScript(const std::string& fileName);
    void loadBuffer(std::string_view buffer, std::string_view chunkName);
    void loadFiles(const std::string& directory, bool recursive = false, const std::string& contains = {});
    std::string getCurrentSourcePath();
    void evaluateExpression(std::string_view expression, std::string_view chunkName = "lua expression");

    // Class registry and objects.
    void registerClass(std::string_view className, std::string_view baseClass = "LuaObject");
    template<class C, class B = LuaObject> void registerClass()
    {
        registerClass(scriptClassName<C>(), scriptClassName<B>());
    }
    void registerSingletonClass(std::string_view globalName);
    void registerClassMemberFunction(std::string_view className, std::string_view field,
                                     const LuaCppFunction& function);
    template<class C> void registerClassMemberFunction(std::string_view field, const LuaCppFunction& function)
    {
        registerClassMemberFunction(scriptClassName<C>(), field, function);
    }
    void registerGlobalFunction(std::string_view functionName, const LuaCppFunction& function);

    // The registration trace: every global function, singleton table, class and class or
    // singleton function the register calls above made in the current state, in their order
    // ("LuaObject" and its two functions first). A new state starts a new trace. In debug builds
    // the calls made while a registration routine runs (LuaRegistrationScope) assert that no name
    // comes twice in a table, no table is made twice, no class comes before its base and no
    // function goes into a table never made; a breach is fatal, with one of the messages below.
    struct Registration
    {
        enum class Kind : uint8_t
        {
            GlobalFunction,
            Singleton,
            Class,
            Function
        };
        Kind kind;
        // The class or singleton table; empty for a global function.
        std::string table;
        // The function's name; a class's base class; empty for a singleton.
        std::string name;
    };
    const std::vector<Registration>& getRegistrationTrace() const { return m_registrationTrace; }
    // The trace from entry `from` on, one line per entry: "global NAME", "singleton NAME",
    // "class NAME : BASE" and "TABLE.NAME" for a function.
    std::vector<std::string> describeRegistrations(size_t from = 0) const;
    static constexpr std::string_view RegisteredTwice = "script name '{}' registered twice in '{}'";
    static constexpr std::string_view TableMadeTwice = "script table '{}' made twice";
    static constexpr std::string_view ClassBeforeBase = "script class '{}' registered before its base class '{}'";
    static constexpr std::string_view TableNeverMade = "script name '{}' registered in '{}', which was never made";

    void pushCppFunction(const LuaCppFunction& function);
    void pushObject(const LuaObjectPtr& object);
    // Pushes what a script reading `field` of the object would get and answers true, or pushes
    // nothing and answers false when that is nil. Looks the field up afresh, without pushing
    // the object unless a getter has to be called.
    bool pushObjectField(LuaObject& object, std::string_view field);
    // True when reading each of `events` (numbers from LuaObject::handlerNameNumber of names
    // starting with "on") of the object would give nil now, looked up afresh the way
    // pushObjectField does: a group of events raised together is settled at once. False when any
    // of them may be there, a getter would have to be called, or a name was never raised on the
    // class by its text (callers then raise each name as usual).
    bool objectKnownToLackEvents(LuaObject& object, std::span<const uint32_t> events);

    // Environments: the main globals and module sandboxes.
    int getGlobalEnvironmentRef() const { return m_globalEnvironmentRef; }
    void setGlobalEnvironment(int envRef);
    // Pushes nothing; returns the registry reference of a new table whose reads fall through to the
    // main globals and whose writes stay in it.
    int newSandboxEnvironment();

    // Stack primitives.
    void pushNil();
    void pushBoolean(bool value);
    void pushInteger(int64_t value);
    void pushNumber(double value);
    void pushString(std::string_view value);
    void pushCString(const char* value);
    void pushLightUserdata(void* pointer);
    void pushThread();
    void pushValue(int index);
    void pushCFunction(int (*function)(lua_State*), int numUpvalues = 0);
    void newTable();
    void createTable(int arraySize, int recordSize);

    int stackSize() const;
    bool hasIndex(int index) const;
    int type(int index) const;
    const char* typeName(int index = -1) const;
    bool isNil(int index = -1) const;
    bool isNoneOrNil(int index = -1) const;
    bool isBoolean(int index = -1) const;
    bool isNumber(int index = -1) const;
    bool isString(int index = -1) const;
    bool isTable(int index = -1) const;
    bool isFunction(int index = -1) const;
    bool isCFunction(int index = -1) const;
    bool isLuaFunction(int index = -1) const;
    bool isUserdata(int index = -1) const;
    bool isLightUserdata(int index = -1) const;

    bool toBoolean(int index = -1) const;
    int64_t toInteger(int index = -1) const;
    double toNumber(int index = -1) const;
    std::string toString(int index = -1) const;
    std::string_view toStringView(int index = -1) const;
    void* toUserdata(int index = -1) const;
    const void* toPointer(int index = -1) const;
    // The object held by an object block, or null for any other value.
    LuaObjectPtr toObject(int index = -1) const;
    // The same without a share: valid while the block stays on the stack.
    LuaObject* toObjectPointer(int index = -1) const;

    void pop(int count = 1);
    std::string popString();
    int64_t popInteger();
    double popNumber();
    bool popBoolean();
    LuaObjectPtr popObject();

    void insert(int index);
    void remove(int index);
    void replace(int index);

    void getField(std::string_view key, int index = -1);
    void setField(std::string_view key, int index = -2);
    void getGlobal(std::string_view key);
    void setGlobal(std::string_view key);
    void getGlobalField(std::string_view globalKey, std::string_view fieldKey);
    void setGlobalField(std::string_view globalKey, std::string_view fieldKey);
    void getTable(int index = -2);
    void setTable(int index = -3);
    void rawGet(int index = -2);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    bool getMetatable(int index = -1);
    void setMetatable(int index = -2);
    bool next(int index = -2);
    void getEnv(int index = -1);
    void setEnv(int index = -2);
    size_t objectLength(int index = -1) const;

    // Registry references; -1 stands for none.
    int ref();
    void unref(int ref);
    void getRef(int ref);
    // Ids of the weak-value table are never handed out twice, so a holder of an old id can never
    // reach a value stored later.
    int64_t weakRef();
    void getWeakRef(int64_t weakRef);

    // Value conversions (defined in LuaValueCasts.h): the value at `index` as T, or
    // LuaBadValueCastException; polymorphicPop converts the top value and pops it on success.
    template<typename T> T castValue(int index);
    template<typename T> T polymorphicPop();

    // Script events on global tables (defined in LuaEvents.h): calls globals[global][field] with the
    // arguments when it is set. Refused with a warning from a thread other than the script thread.
    template<typename... T> void callGlobalField(std::string_view global, std::string_view field, const T&... args);
    template<typename R, typename... T>
    R callGlobalField(std::string_view global, std::string_view field, const T&... args);

    // Binding of native functions (defined in LuaBinder.h, included by the *LuaBindings.cpp files).
    template<class C, typename F> void bindClassMemberFunction(std::string_view functionName, F function);
    template<class C, typename F> void bindClassStaticFunction(std::string_view functionName, F function);
    template<class C, typename F>
    void bindSingletonFunction(std::string_view className, std::string_view functionName, F function, C* instance);
    template<typename F> void bindGlobalFunction(std::string_view functionName, F function);

    // Counters read by the logger and by tests.
    int getCppCallbackDepth() const { return m_cppCallbackDepth; }
    int getTotalObjectRefs() const { return m_totalObjectRefs; }
    int getTotalFunctionRefs() const { return m_totalFunctionRefs; }

    lua_State* getLuaState() const { return m_state; }
    // Counts the states created so far; caches of registry references compare it.
    unsigned getStateSerial() const { return m_stateSerial; }

    // The messages of the native-call boundary and of the listener calls.
    static constexpr std::string_view CppCallFailed = "C++ call failed: {}";
    static constexpr std::string_view CppStdException = "C++ std::exception: {}";
    static constexpr std::string_view UnknownCppException = "Unknown C++ exception";

private:
    friend class LuaObject;

    // The script name of a class: its demangled native name (as stdext::demangle_class gives it).
    template<class C> static std::string scriptClassName()
    {
        const char* name = typeid(C).name();
        if (*name == '*')
            ++name;
        return stdext::demangle_name(name);
    }

    // The listener call of the get and set events: exactly `expected` values come back (0 or 1).
    void signalCallExpecting(int numArgs, int expected);
    void callListenersExpecting(int numArgs, int expected);
    // Calls each function of the listener table below `numArgs` arguments and pops them all.
    bool callListenerTable(int numArgs);
    void newStateReset();
    // Appends to the trace; in debug builds first checks the entry against the names made so far.
    void recordRegistration(Registration::Kind kind, std::string_view table, std::string_view name);
    void resetRegistrationTrace();

    int luaObjectGetEvent(LuaMethodCache& cache);
    // Compiles the script function that looks a group of event names up at once and keeps it in
    // m_eventGroupLookUpRef.
    void loadEventGroupLookUp();
    int luaObjectSetEvent();
    int luaObjectEqualEvent();
    int luaObjectCollectEvent();

    static int luaErrorHandler(lua_State* L);
    static int luaCppFunctionCallback(lua_State* L);
    static int luaCollectCppFunction(lua_State* L);
    static int luaScriptLoader(lua_State* L);
    // Pops the file-name argument of a loading function (nil when there is none) and loads that
    // script onto the stack. On failure nothing is pushed and the message is handed back.
    static std::string loadScriptArgument(lua_State* L, bool& loaded);
    static int lua_dofile(lua_State* L);
    static int lua_dofiles(lua_State* L);
    static int lua_loadfile(lua_State* L);

    lua_State* m_state;
    int m_weakTableRef;
    int m_cppCallbackDepth;
    int m_totalObjectRefs;
    int m_totalFunctionRefs;
    int m_globalEnvironmentRef;
    int m_tracebackRef;
    int m_errorHandlerRef;
    int m_eventGroupLookUpRef;
    unsigned m_stateSerial;
    ScriptFileSource m_fileSource;
    // One per registered class, kept until the state closes.
    std::vector<std::shared_ptr<LuaMethodCache>> m_methodCaches;
    // The same by the address of the class's get event, in address order. The registry keeps
    // every get event until the state closes, so no other value takes one of these addresses.
    std::vector<std::pair<const void*, LuaMethodCache*>> m_methodCachesByGetEvent;
    // A registry reference to the string "__index", read without making it.
    int m_indexKeyRef = -1;
    std::vector<Registration> m_registrationTrace;
    // The names made so far in this state, for the debug checks (shared: the type stays private
    // to the registry's source).
    struct RegistrationIndex;
    std::shared_ptr<RegistrationIndex> m_registrationIndex;
};

extern LuaInterface g_lua;
