/*
 * Tests how C++ functions bound to Lua are called: free functions, lambdas, class members, statics
 * and singleton functions. The fixture registers a small class family, binds its functions and
 * leaves one object in the script global "item"; the tests then run script text and compare the
 * result as a string. Object lifetime is followed through a static count of live items, which the
 * fixture resets before it creates that object. Other tests cover skipped calls, refused
 * arguments, native stack access and objects whose script base lies at an offset.
 */
#include "engine/script/LuaBinder.h"

#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct BinderRecord
{
    // The default differs from the 7 held by an item's own record, so a test can tell a
    // default-constructed answer from a real one.
    int x = 65535;
};

class BinderThing : public LuaObject
{
public:
    virtual std::string describe() const { return "thing"; }
    int getWeight() const { return m_weight; }

protected:
    int m_weight = 3;
};

// Counts its live instances, so tests can see when the script side has let go of an object. It
// overrides describe() but inherits getWeight(), which covers both a virtual call through the base
// and a base member bound under the subclass.
class BinderItem : public BinderThing
{
public:
    BinderItem() { ++s_alive; }
    ~BinderItem() override { --s_alive; }

    std::string describe() const override { return "item"; }
    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    std::string join(int count, std::string_view text) { return std::to_string(count) + std::string(text); }
    const BinderRecord& getRecord() const { return m_record; }
    // Goes through the object's existing shared ownership rather than making a second owner, so
    // the script gets the same object back.
    std::shared_ptr<BinderItem> self() { return std::static_pointer_cast<BinderItem>(shared_from_this()); }
    void setWeight(int weight) { m_weight = weight; }
    // Runs a full collection in the middle of a call and counts the items that survived it.
    int aliveAfterCollection()
    {
        g_lua.collectGarbage();
        return s_alive;
    }
    // A native member function: reads its own arguments, pushes its own results.
    int getSandbox(LuaInterface* lua)
    {
        // The name is pushed before the stack size is read, so the height counts it. With one
        // extra script argument the stack holds that argument and the name, giving 2.
        lua->pushString("sandbox of " + m_name);
        lua->pushInteger(lua->stackSize());
        return 2;
    }

    // The returned pointer is the sole C++ owner, so the object's lifetime passes to whoever keeps
    // the result.
    static std::shared_ptr<BinderItem> create() { return std::make_shared<BinderItem>(); }
    static inline int s_alive = 0;

    BinderRecord m_record{7};
    std::string m_name;
};

class BinderUnrelated : public LuaObject
{
};

// A script class whose object block points into it at an offset: its first base is not LuaObject.
class BinderPadding
{
public:
    virtual ~BinderPadding() = default;
    long m_padding[3] = {1, 2, 3};
};

class BinderOffsetBase : public BinderPadding, public LuaObject
{
public:
    int getTag() const { return m_tag; }
    int m_tag = 41;
};

class BinderOffsetChild : public BinderOffsetBase
{
public:
    // A tag other than the base's 41 shows which of the two objects a call reached.
    BinderOffsetChild() { m_tag = 42; }
};

class BinderClock
{
public:
    long millis() { return ++m_ticks; }
    std::string echo(const std::string& text) const { return text + "!"; }
    long m_ticks = 100;
};

// Pushes the record as a table with the field "x" and returns the number of values left on the
// stack, which lets a bound getter return a BinderRecord.
int push_luavalue(const BinderRecord& record)
{
    g_lua.createTable(0, 1);
    g_lua.pushInteger(record.x);
    g_lua.setField("x");
    return 1;
}

namespace {

std::string concat(int number, const std::string& text)
{
    return std::to_string(number) + "/" + text;
}

// The singleton bindings hold this object's address, so it has to outlive them. It is shared by
// the tests in this process, and its ticks carry over from one to the next.
BinderClock g_binderClock;

class LuaBinder : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        // Has to come before the script below creates "item"; otherwise that object would not be
        // counted.
        BinderItem::s_alive = 0;
        g_lua.registerClass<BinderThing>();
        g_lua.registerClass<BinderItem, BinderThing>();
        g_lua.registerClass<BinderUnrelated>();
        g_lua.bindClassMemberFunction<BinderThing>("describe", &BinderThing::describe);
        // The member pointer belongs to BinderThing but is registered under BinderItem, so the
        // binder has to accept an inherited member.
        g_lua.bindClassMemberFunction<BinderItem>("getWeight", &BinderThing::getWeight);
        g_lua.bindClassMemberFunction<BinderItem>("setName", &BinderItem::setName);
        g_lua.bindClassMemberFunction<BinderItem>("getName", &BinderItem::getName);
        g_lua.bindClassMemberFunction<BinderItem>("join", &BinderItem::join);
        g_lua.bindClassMemberFunction<BinderItem>("getRecord", &BinderItem::getRecord);
        g_lua.bindClassMemberFunction<BinderItem>("self", &BinderItem::self);
        g_lua.bindClassMemberFunction<BinderItem>("setWeight", &BinderItem::setWeight);
        g_lua.bindClassMemberFunction<BinderItem>("aliveAfterCollection", &BinderItem::aliveAfterCollection);
        g_lua.bindClassMemberFunction<BinderItem>("getSandbox", &BinderItem::getSandbox);
        g_lua.bindClassStaticFunction<BinderItem>("create", &BinderItem::create);
        g_lua.registerSingletonClass("g_binderClock");
        g_lua.bindSingletonFunction("g_binderClock", "millis", &BinderClock::millis, &g_binderClock);
        g_lua.bindSingletonFunction("g_binderClock", "echo", &BinderClock::echo, &g_binderClock);
        g_lua.bindGlobalFunction("concat", &concat);
        g_lua.bindGlobalFunction("lambdaSum", [](int a, int b) { return a + b; });
        // The explicit std::function type tests that kind of callable separately from the plain
        // lambda above.
        g_lua.bindGlobalFunction("wrapped", std::function<std::vector<int>(int)>(
                                                [](int n) { return std::vector<int>(static_cast<size_t>(n), n); }));
        // Tests start with exactly one live item, named "sword" and held by this global; the
        // expected counts include it.
        run("item = BinderItem.create() item:setName('sword')", 0);
    }

    // The first line of a script error raised by `code`.
    std::string errorOf(const std::string& code)
    {
        // "ok" and "err" are left global on purpose, since the eval below is a separate chunk and
        // could not see locals. An error text without a newline is returned whole, because find()
        // then gives npos.
        run("ok, err = pcall(function() " + code + " end)", 0);
        const std::string error = eval("tostring(err)");
        return error.substr(0, error.find('\n'));
    }
};

TEST_F(LuaBinder, FreeStaticAndLambdaFunctionsAreCalledFromScripts)
{
    EXPECT_EQ(eval("concat(4, 'four')"), "4/four");
    EXPECT_EQ(eval("lambdaSum(2, 3)"), "5");
    // The length 3 joined to the third element 3 gives "33".
    EXPECT_EQ(eval("#wrapped(3) .. wrapped(3)[3]"), "33");
    EXPECT_EQ(eval("item:getClassName()"), "BinderItem");
    EXPECT_EQ(BinderItem::s_alive, 1);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaBinder, ArgumentCountIsFixedSilently)
{
    // A missing number reads as 0 in the same way, which is why concat() below answers "0/".
    EXPECT_EQ(eval("concat(4)"), "4/") << "a missing string reads as empty";
    EXPECT_EQ(eval("concat()"), "0/");
    EXPECT_EQ(eval("concat(1, 'a', 'ignored', 'too')"), "1/a");
    EXPECT_EQ(eval("item:join(2)"), "2");
}

TEST_F(LuaBinder, MethodsRunOnTheObjectAndTheirOverrides)
{
    EXPECT_EQ(eval("item:getName()"), "sword");
    EXPECT_EQ(eval("item:describe()"), "item") << "bound through the virtual operation of the base";
    EXPECT_EQ(eval("item:getWeight()"), "3") << "a base member registered under the subclass";
    run("item:setWeight(9)", 0);
    EXPECT_EQ(eval("item:getWeight()"), "9");
    EXPECT_EQ(eval("item:join(12, 'ab')"), "12ab");
    EXPECT_EQ(eval("item:getRecord().x"), "7");
    EXPECT_EQ(eval("tostring(item:self() == item)"), "true");
}

// A member call on nil, or on an object of another class, is skipped and answers the default.
TEST_F(LuaBinder, MemberCallOnNilOrAnotherClassIsSkipped)
{
    // A real object of an unrelated class, so these cases differ from nil while expecting the same
    // treatment.
    push_luavalue(std::make_shared<BinderUnrelated>());
    g_lua.setGlobal("other");
    struct Case
    {
        const char* call;
        const char* result;
    };
    // Each expected result is the default of the return type: an empty string, 0, nil, or a
    // default record whose x is 65535. Functions without a typed result push nothing at all, so
    // select('#') counts 0.
    const Case cases[] = {
        {"BinderItem.getName(nil)", ""},
        {"BinderItem.getName(other)", ""},
        {"BinderItem.getWeight(nil)", "0"},
        {"BinderItem.getRecord(nil).x", "65535"},
        {"tostring(BinderItem.self(nil))", "nil"},
        {"select('#', BinderItem.setName(nil, 'x'))", "0"},
        {"select('#', BinderItem.getSandbox(nil))", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A fresh capture for each case makes the expected count of one warning apply to that call
        // alone.
        LogCapture log;
        EXPECT_EQ(eval(c.call), c.result);
        EXPECT_EQ(
            countOccurrences(log.take(),
                             "WARNING: Lua warning: member function call skipped because the passed object is nil\n"),
            1u);
    }
    EXPECT_EQ(eval("item:getName()"), "sword");
}

TEST_F(LuaBinder, RefusedArgumentStopsTheCallBeforeEarlierArgumentsAreRead)
{
    // The string converts, but the table cannot become an int, and the message names both the Lua
    // type found and the C++ type wanted.
    EXPECT_EQ(errorOf("item:join({}, 'text')"),
              "C++ call failed: LUA ERROR: attempt to cast a 'table' lua value to 'int'");
    EXPECT_EQ(errorOf("BinderItem.join(5, 1, 'text')"),
              "C++ call failed: LUA ERROR: attempt to cast a 'number' lua value to 'std::shared_ptr<BinderItem>'")
        << "the object is converted last";
    EXPECT_EQ(errorOf("BinderItem.getSandbox(5)"),
              "C++ call failed: LUA ERROR: attempt to cast a 'number' lua value to 'std::shared_ptr<BinderItem>'");
    // An error must unwind the callback depth too, or later calls would appear to be nested in one
    // that has ended.
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
    EXPECT_EQ(eval("item:join(1, 'ok')"), "1ok") << "the state stays usable";
}

TEST_F(LuaBinder, NativeMemberFunctionReadsTheRestOfTheStack)
{
    EXPECT_EQ(eval("select('#', item:getSandbox('extra'))"), "2");
    run("name, height = item:getSandbox('extra')", 0);
    EXPECT_EQ(eval("name"), "sandbox of sword");
    EXPECT_EQ(eval("height"), "2") << "the object is removed, the extra argument and the name remain";
}

TEST_F(LuaBinder, SingletonFunctionsUseTheFixedInstance)
{
    // Another test may already have advanced the shared clock, so it is set back for the exact
    // values below: 101, then 102.
    g_binderClock.m_ticks = 100;
    EXPECT_EQ(eval("g_binderClock.millis()"), "101");
    EXPECT_EQ(eval("g_binderClock:millis()"), "102") << "the table is dropped as a surplus argument";
    EXPECT_EQ(eval("g_binderClock.echo('hi')"), "hi!");
    // The colon passes the table first and 'hi' second. The table reads as an empty string, 'hi'
    // is dropped as surplus, and only the "!" is left.
    EXPECT_EQ(eval("g_binderClock:echo('hi')"), "!") << "the table takes the first parameter's place";
}

TEST_F(LuaBinder, RegisteringAgainReplacesTheFunction)
{
    // The new function takes one parameter, so 'x' is dropped and 21 is doubled; the old one would
    // have answered "21/x".
    g_lua.bindGlobalFunction("concat", [](int a) { return a * 2; });
    EXPECT_EQ(eval("concat(21, 'x')"), "42");
}

// The handle of a temporary object is its only owner: the call must keep it while it runs.
TEST_F(LuaBinder, CalledObjectOutlivesACollectionDuringItsOwnCall)
{
    // Counts the global item and the temporary; an answer of 1 would mean the temporary was
    // destroyed while its own member was running.
    EXPECT_EQ(eval("BinderItem.create():aliveAfterCollection()"), "2");
    // With the call over, nothing holds the temporary, so this collection leaves just the global
    // item.
    g_lua.collectGarbage();
    EXPECT_EQ(BinderItem::s_alive, 1);
}

TEST_F(LuaBinder, ObjectsMadeByScriptsLiveAsLongAsTheScriptHoldsThem)
{
    // Drops both references, the fixture's item and the new one, so the collection can bring the
    // count down to zero.
    run("item = nil local made = BinderItem.create() made = nil", 0);
    g_lua.collectGarbage();
    EXPECT_EQ(BinderItem::s_alive, 0);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 0);
}

// A member found up the base chain keeps the cast of the last object type it saw: types taking turns
// (an unrelated one twice, the class itself, a subclass whose base lies at an offset) each reach
// their own object.
TEST_F(LuaBinder, MembersUpTheBaseChainReachTheirObjectWhateverTypeCameBefore)
{
    g_lua.registerClass<BinderOffsetBase>();
    g_lua.registerClass<BinderOffsetChild, BinderOffsetBase>();
    g_lua.bindClassMemberFunction<BinderOffsetBase>("getTag", &BinderOffsetBase::getTag);
    g_lua.pushObject(std::make_shared<BinderOffsetChild>());
    g_lua.setGlobal("child");
    g_lua.pushObject(std::make_shared<BinderOffsetBase>());
    g_lua.setGlobal("base");
    g_lua.pushObject(std::make_shared<BinderUnrelated>());
    g_lua.setGlobal("unrelated");
    LogCapture log;
    // All the calls go through one expression so that they follow each other directly. The child
    // answers 42 and the base 41, while the unrelated object is skipped twice and gives 0 each
    // time. The item's weight of 3 at the end checks a second inherited member in the same run.
    const std::string tags =
        eval("child:getTag() .. ' ' .. child:getTag() .. ' ' .. BinderOffsetBase.getTag(unrelated) .. ' ' .. "
             "BinderOffsetBase.getTag(unrelated) .. ' ' .. child:getTag() .. ' ' .. base:getTag() .. ' ' .. "
             "child:getTag() .. ' ' .. item:getWeight()");
    const std::string logged = log.take();
    EXPECT_EQ(tags, "42 42 0 0 42 41 42 3");
    // Two skips are expected, one for each call on the unrelated object; more would mean a valid
    // object was turned away.
    EXPECT_EQ(countOccurrences(logged, "member function call skipped"), 2u) << logged;
}

#ifndef NDEBUG
// The stack guard of bound calls: a bound function that leaves a value of its own behind is caught.
TEST_F(LuaBinder, StackGuardCatchesAnUnbalancedBoundCall)
{
    // Pushes the value by hand and also returns it, so one more value is on the stack than the
    // binder accounts for.
    g_lua.bindGlobalFunction("leaky", [](int value) {
        g_lua.pushInteger(value);
        return value;
    });
    // The death test runs the statement in a child process, so the abort does not end this one.
    // The text is matched against what the child writes to stderr.
    EXPECT_DEATH(run("leaky(1)", 0), "stackSize");
}
#endif

} // namespace
