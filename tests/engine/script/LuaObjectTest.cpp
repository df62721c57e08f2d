/*
 * Pushes native objects derived from LuaObject into the global g_lua state and checks what scripts
 * and native code then see of them: lifetime, per-object fields, class lookups, getters, setters
 * and errors. The fixture registers a base and a derived test class for each test, and
 * setGlobalObject puts a shared pointer under a script name. Tests then run or evaluate Lua text
 * and compare the outcome with the handle count, a live-instance counter and the object's field
 * table reference. Handles give up their share of an object when they are finalised, so tests
 * collect garbage before they check a release.
 */
#include "engine/core/LuaObject.h"

#include "engine/script/LuaInterface.h"
#include "engine/script/LuaMethodCache.h"
#include "tests/engine/script/LuaFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

// Script-visible test classes with lifetime counters. Their script names are their native names.
class ScriptCreature : public LuaObject
{
public:
    ScriptCreature() { ++s_alive; }
    ~ScriptCreature() override { --s_alive; }
    // Counts ScriptPlayer instances too, since a derived constructor runs this one. Being static,
    // it carries over between tests until SetUp resets it.
    static inline int s_alive = 0;
};

class ScriptPlayer : public ScriptCreature
{
};

// Not registered with any state; it serves the test that uses an object without the fixture.
class ScriptOrphan : public LuaObject
{
};

namespace {

class LuaObjects : public LuaFixture
{
protected:
    // The order matters: the base fixture runs first, and ScriptCreature is registered before
    // ScriptPlayer, because a class registered before its base inherits nothing.
    void SetUp() override
    {
        LuaFixture::SetUp();
        ScriptCreature::s_alive = 0;
        g_lua.registerClass<ScriptCreature>();
        g_lua.registerClass<ScriptPlayer, ScriptCreature>();
        g_lua.registerClassMemberFunction<ScriptCreature>("kind", [](LuaInterface* lua) {
            // The stack holds the call's arguments, self among them. Clearing it leaves the string
            // as the one value that the returned count of 1 refers to.
            lua->pop(lua->stackSize());
            lua->pushString("creature");
            return 1;
        });
    }

    // Each call pushes a new handle, so one object set under two names has two handles. Reusing a
    // name just makes the earlier handle garbage.
    static void setGlobalObject(const char* name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }
};

TEST_F(LuaObjects, ScriptsKeepTheObjectAliveExactlyWhileTheyHoldIt)
{
    auto creature = std::make_shared<ScriptCreature>();
    setGlobalObject("a", creature);
    setGlobalObject("b", creature);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 2);
    // One native pointer plus one share for each of the two handles: 1 + 2 = 3.
    EXPECT_EQ(creature.use_count(), 3);

    creature.reset();
    g_lua.collectGarbage();
    EXPECT_EQ(ScriptCreature::s_alive, 1) << "the script still holds it";

    run("a = nil", 0);
    // Assigning nil only makes the handle unreachable. Its share is given back when the collector
    // finalises it, so the collection must come before the check.
    g_lua.collectGarbage();
    EXPECT_EQ(ScriptCreature::s_alive, 1) << "one handle is left";

    run("b = nil", 0);
    g_lua.collectGarbage();
    EXPECT_EQ(ScriptCreature::s_alive, 0);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 0);
}

// The field table belongs to the object and not to a handle. A note written through a handle that
// has since been collected is found again through a new one.
TEST_F(LuaObjects, NativeOwnerOutlivesEveryHandleAndKeepsItsFields)
{
    auto creature = std::make_shared<ScriptCreature>();
    setGlobalObject("a", creature);
    run("a.note = 'kept' a = nil", 0);
    g_lua.collectGarbage();
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 0);
    // The handle's share is gone, which leaves the local pointer as the one owner.
    EXPECT_EQ(creature.use_count(), 1);

    setGlobalObject("again", creature);
    EXPECT_EQ(eval("again.note"), "kept");
}

// One object has a native owner and the other is held by its handle alone, so closing the state
// must destroy exactly one of the two.
TEST_F(LuaObjects, ClosingTheStateReleasesEveryHandleAndFieldTable)
{
    auto kept = std::make_shared<ScriptCreature>();
    setGlobalObject("kept", kept);
    setGlobalObject("dropped", std::make_shared<ScriptCreature>());
    run("kept.x = 1 dropped.y = 2", 0);
    // A reference of -1 means that the object has no field table; the assignment to kept.x has
    // just made one.
    EXPECT_NE(kept->getFieldsTableRef(), -1);

    g_lua.closeState();
    EXPECT_EQ(ScriptCreature::s_alive, 1);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 0);
    kept.reset(); // destroying it now must not touch the closed state
    EXPECT_EQ(ScriptCreature::s_alive, 0);
    // Leaves g_lua initialised again, as the test found it, though without the fixture's classes.
    g_lua.init();
}

// Reference numbers start over in a new state, so a number remembered from the closed one can come
// to name a stranger's table. The test brings about that clash on purpose and checks that the
// object neither uses nor releases the stranger's table.
TEST_F(LuaObjects, FieldTableOfAClosedStateIsNotTakenForOneOfTheNextState)
{
    auto kept = std::make_shared<ScriptCreature>();
    setGlobalObject("kept", kept);
    run("kept.x = 1", 0);
    const int oldRef = kept->getFieldsTableRef();
    ASSERT_GE(oldRef, 0);
    g_lua.closeState();
    g_lua.init();
    g_lua.registerClass<ScriptCreature>();

    // Fill the new registry up to the old reference's number with tables of our own.
    int ref = -1;
    // Stops as soon as a new reference reaches the old number. The limit of 1000 ends the loop if
    // that never happens, and the assertion after it then fails.
    for (int i = 0; i < 1000 && ref < oldRef; ++i) {
        g_lua.newTable();
        g_lua.pushInteger(i);
        g_lua.setField("marker");
        ref = g_lua.ref();
    }
    ASSERT_EQ(ref, oldRef);

    // Pushed again, the object has no fields in this state and stores new ones apart.
    setGlobalObject("kept", kept);
    // A marker table has no x either, so this read alone would not expose a stale reference. The
    // check of the marker table at the end does.
    EXPECT_EQ(eval("tostring(kept.x)"), "nil");
    run("kept.y = 2", 0);
    EXPECT_EQ(eval("kept.y"), "2");

    // Destroying it releases only what it holds in this state.
    g_lua.pushNil();
    // The script's handle has to go first, so that kept.reset() drops the last share and runs the
    // destructor at that point.
    g_lua.setGlobal("kept");
    g_lua.collectGarbage();
    kept.reset();
    // Had the destructor released the old number, this would no longer fetch the marker table.
    g_lua.getRef(oldRef);
    ASSERT_TRUE(g_lua.isTable());
    g_lua.getField("marker");
    EXPECT_TRUE(g_lua.isNumber());
    // Removes the marker value and the table beneath it.
    g_lua.pop(2);
}

// The method kind is registered for ScriptCreature alone, yet a player answers to it, while the
// class name it reports stays its own.
TEST_F(LuaObjects, MethodsAndGettersAreInherited)
{
    setGlobalObject("player", std::make_shared<ScriptPlayer>());
    EXPECT_EQ(eval("player:kind()"), "creature");
    EXPECT_EQ(eval("player:getClassName()"), "ScriptPlayer");
    EXPECT_EQ(eval("player.__name"), "ScriptPlayer");
    EXPECT_EQ(eval("ScriptPlayer.__baseName"), "ScriptCreature");

    // A getter is a function named get_ plus the key in the class's _fieldmethods table. Reading
    // player.health finds the base class's get_health and yields its result, not the function.
    run("function ScriptCreature_fieldmethods.get_health(self) return 100 end", 0);
    EXPECT_EQ(eval("player.health"), "100");
    EXPECT_EQ(eval("tostring(player.nothing)"), "nil");
}

// Lookups are remembered per class: each case reads the key once so that it is cached, changes the
// class tables, and reads it again through the same handle.
TEST_F(LuaObjects, LookupsSeeClassTablesChangedAfterTheFirstRead)
{
    // A change to the class tables, the expression read after it, and the text that expression
    // must give. The tostring and "and" forms keep an absent method from raising an error.
    struct Case
    {
        const char* change;
        const char* read;
        const char* expected;
    };
    const Case cases[] = {
        {"function ScriptPlayer:added() return 'new' end", "tostring(player.added and player:added())", "new"},
        {"function ScriptCreature:kind() return 'replaced' end", "player:kind()", "replaced"},
        {"ScriptCreature.kind = nil", "tostring(player.kind)", "nil"},
        {"function ScriptCreature:inherited() return 'base' end", "tostring(player.inherited and player:inherited())",
         "base"},
        {"function ScriptPlayer:kind() return 'shadowed' end", "player:kind()", "shadowed"},
        {"function ScriptCreature_fieldmethods.get_kind(self) return 'getter' end", "player.kind", "getter"},
        {"function ScriptCreature_fieldmethods.get_hp(self) return 1 end ScriptCreature_fieldmethods.get_hp = "
         "function(self) return 2 end",
         "player.hp", "2"},
        {"function ScriptCreature_fieldmethods.get_hp(self) return 1 end ScriptCreature_fieldmethods.get_hp = nil",
         "tostring(player.hp)", "nil"},
        {"function LuaObject:rootMethod() return 'root' end", "tostring(player.rootMethod and player:rootMethod())",
         "root"},
        // Changes no assignment to a class table shows.
        {"getmetatable(ScriptPlayer).__index = setmetatable({ added = function() return 'mixin' end }, "
         "{ __index = ScriptCreature })",
         "tostring(player.added and player:added())", "mixin"},
        {"getmetatable(ScriptPlayer).__index = LuaObject", "tostring(player.kind)", "nil"},
        {"rawset(ScriptPlayer, 'added', function() return 'raw' end)", "tostring(player.added and player:added())",
         "raw"},
        {"rawset(ScriptCreature_fieldmethods, 'get_hp', function() return 5 end)", "player.hp", "5"},
        // Last: the class keeps the replaced metatable.
        {"setmetatable(ScriptPlayer, { __index = { kind = function() return 'mixin' end } })", "player:kind()",
         "mixin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // A new object for each case, so no field or handle carries over from the case before.
        setGlobalObject("player", std::make_shared<ScriptPlayer>());
        // Reads misses as well as hits. At this point added is absent, for example, so a
        // remembered miss would hide the method that the first case adds.
        run("local _ = player.added, player.kind, player.inherited, player.hp, player.rootMethod", 0);
        run(c.change, 0);
        EXPECT_EQ(eval(c.read), c.expected);
        // The key also resolves the same way for a handle pushed after the change.
        setGlobalObject("player", std::make_shared<ScriptPlayer>());
        EXPECT_EQ(eval(c.read), c.expected);
        // Undoes the changes for the next case. Assigning nil also removes entries made with
        // rawset; kind comes back as a script function giving the same text as the native one, and
        // __index points to the base class again.
        run("ScriptPlayer.added = nil ScriptPlayer.kind = nil ScriptCreature.inherited = nil "
            "ScriptCreature_fieldmethods.get_kind = nil ScriptCreature_fieldmethods.get_hp = nil "
            "LuaObject.rootMethod = nil "
            "ScriptCreature.kind = function() return 'creature' end "
            "getmetatable(ScriptPlayer).__index = ScriptCreature",
            0);
    }
}

// Per-object fields win over methods but not over getters, before and after the key is cached.
TEST_F(LuaObjects, FieldsShadowMethodsAndGettersShadowFields)
{
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    setGlobalObject("b", std::make_shared<ScriptCreature>());
    EXPECT_EQ(eval("a:kind()"), "creature");
    // The field goes into a's own table, so the class method that b uses stays as it was.
    run("a.kind = 'own'", 0);
    EXPECT_EQ(eval("a.kind"), "own");
    EXPECT_EQ(eval("b:kind()"), "creature") << "a field of one object is not seen by another";
    // Assigning nil removes the field, and the class method shows through again.
    run("a.kind = nil", 0);
    EXPECT_EQ(eval("a:kind()"), "creature");

    run("a.level = 3", 0);
    EXPECT_EQ(eval("a.level"), "3");
    // The stored 3 is hidden rather than overwritten: reads give 9 while the getter exists, and 3
    // again once it is removed.
    run("function ScriptCreature_fieldmethods.get_level(self) return 9 end", 0);
    EXPECT_EQ(eval("a.level"), "9");
    run("ScriptCreature_fieldmethods.get_level = nil", 0);
    EXPECT_EQ(eval("a.level"), "3");
}

// A script that reads many distinct keys must keep getting right answers once the cache is full.
TEST_F(LuaObjects, ManyDistinctKeysStayCorrect)
{
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    // The first loop reads 3000 missing keys, the second writes every seventh from k1 on, and the
    // third checks them all. So k8 must give 8, while k9 must still be nil. A remembered miss that
    // outlived the write, or an answer mixed up between keys, raises an error.
    run("for i = 1, 3000 do local _ = a['k' .. i] end "
        "for i = 1, 3000, 7 do a['k' .. i] = i end "
        "for i = 1, 3000 do local v = a['k' .. i] "
        "  if (i % 7 == 1 and v ~= i) or (i % 7 ~= 1 and v ~= nil) then error('key ' .. i) end end",
        0);
    EXPECT_EQ(eval("a:kind()"), "creature");
}

// The get event's cache of key names starts over once its anchor is full. A getter read before
// that is still found after it, and the anchor (the one table that the class metatable keeps
// under a light userdata key) stays within its slots however many distinct keys a script reads.
TEST_F(LuaObjects, CacheStartsOverWithinItsSlotsAndKeepsFindingGetters)
{
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    run("function ScriptCreature_fieldmethods.get_health(self) return 100 end", 0);
    // MaxSlots missing keys plus health make one more distinct key than there are slots. The
    // getter is read before and after them within one chunk, and its two answers come back as one
    // string.
    run(fmt::format("local before = a.health "
                    "for i = 1, {} do local _ = a['k' .. i] end "
                    "return tostring(before) .. ' ' .. tostring(a.health)",
                    LuaMethodCache::MaxSlots),
        1);
    EXPECT_EQ(g_lua.popString(), "100 100");

    // Wrapped in a function that is called at once, because eval takes an expression and the count
    // needs loops. It returns the number of entries in the first table found under a userdata key.
    const std::string anchorSize = "(function() "
                                   "  for k, v in pairs(ScriptCreature_mt) do "
                                   "    if type(k) == 'userdata' and type(v) == 'table' then "
                                   "      local n = 0 for _ in pairs(v) do n = n + 1 end return n end end "
                                   "end)()";
    // Five times as many new keys as slots, under another prefix, so that none of them was read
    // before.
    run(fmt::format("for i = 1, {} do local _ = a['m' .. i] end", 5 * LuaMethodCache::MaxSlots), 0);
    const int entries = std::stoi(eval(anchorSize));
    // Keeps the upper bound below from passing on a table that is all but empty.
    EXPECT_GT(entries, 2);
    EXPECT_LE(entries, LuaMethodCache::MaxSlots);
    EXPECT_EQ(eval("a.health"), "100");
}

// The base is looked up when the child is registered, and a base made later is not linked in.
// Inside a LuaRegistrationScope the same order is fatal in builds without NDEBUG; this test opens
// none.
TEST_F(LuaObjects, ClassRegisteredBeforeItsBaseInheritsNothing)
{
    g_lua.registerClass("EarlyChild", "LateBase");
    g_lua.registerClass("LateBase");
    run("function LateBase.hello() return 'hi' end", 0);
    EXPECT_EQ(eval("tostring(EarlyChild.hello)"), "nil");
    // The base itself works, so the nil above comes from the missing link.
    EXPECT_EQ(eval("LateBase.hello()"), "hi");
}

TEST_F(LuaObjects, FieldsAreStoredPerObject)
{
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    setGlobalObject("b", std::make_shared<ScriptCreature>());
    run("a.name = 'first' b.name = 'second' a[1] = 5", 0);
    EXPECT_EQ(eval("a.name .. b.name"), "firstsecond");
    // A number key is stored under its text, so a[1] and a['1'] name the same field and the two
    // fives join to "55".
    EXPECT_EQ(eval("a[1] .. a['1']"), "55");
    EXPECT_EQ(eval("a:getFieldsTable()['1']"), "5");
    EXPECT_EQ(eval("tostring(ScriptCreature.name)"), "nil") << "fields are not class members";

    run("a.name = nil", 0);
    EXPECT_EQ(eval("tostring(a.name)"), "nil");

    // The field table is made by the first write; an object that was never written to reports nil.
    setGlobalObject("fresh", std::make_shared<ScriptCreature>());
    EXPECT_EQ(eval("tostring(fresh:getFieldsTable())"), "nil");
}

TEST_F(LuaObjects, NativeCodeReadsAndDropsTheFieldTable)
{
    auto creature = std::make_shared<ScriptCreature>();
    setGlobalObject("a", creature);
    run("a.level = 7", 0);
    // Leaves the field's value on the Lua stack, where popInteger takes it.
    creature->luaGetField("level");
    EXPECT_EQ(g_lua.popInteger(), 7);

    // Dropping the table loses its fields but not the ability to have some: the next assignment
    // makes a new table.
    creature->dropFieldsTable();
    EXPECT_EQ(creature->getFieldsTableRef(), -1);
    EXPECT_EQ(eval("tostring(a.level)"), "nil");
    run("a.level = 8", 0);
    EXPECT_EQ(eval("a.level"), "8");
}

// A state of 1 means present, and -1 that nothing is recorded for the name. Assigning nil to
// onClick also gives 1, so the mark says that the field was assigned and not that a function is
// there. The names other and o check that a first letter o is not enough.
TEST_F(LuaObjects, AssigningAnOnFieldMarksItsHandlerPresent)
{
    auto creature = std::make_shared<ScriptCreature>();
    creature->setHandlerPresent("onClick", false);
    setGlobalObject("a", creature);
    run("a.onClick = nil a.other = 1 a.o = 2", 0);
    EXPECT_EQ(creature->getHandlerState("onClick"), 1);
    EXPECT_EQ(creature->getHandlerState("other"), -1);
    EXPECT_EQ(creature->getHandlerState("o"), -1);
}

// With a set_speed function in the class's _fieldmethods table, the assignment calls it with the
// object and the value. Nothing is stored, so the object still has no field table.
TEST_F(LuaObjects, SettersTakeTheValueInsteadOfTheFieldTable)
{
    auto creature = std::make_shared<ScriptCreature>();
    setGlobalObject("a", creature);
    run("function ScriptCreature_fieldmethods.set_speed(self, v) seen = v end a.speed = 12", 0);
    EXPECT_EQ(eval("seen"), "12");
    EXPECT_EQ(creature->getFieldsTableRef(), -1);
}

TEST_F(LuaObjects, FailingGettersAndSettersAreLoggedAndContained)
{
    // An accessor that breaks the rules, a script that uses it, and text the log must contain.
    struct Case
    {
        const char* definition;
        const char* access;
        const char* logged;
    };
    // A getter must return exactly one value and a setter none, and both must be functions. The
    // setter scripts return the text 'nil' themselves, which shows that the script ran on after
    // the refused write. The newline ending the last text tells it from the getter's longer
    // wording, "non function value".
    const Case cases[] = {
        {"function ScriptCreature_fieldmethods.get_x(self) error('getter broke') end", "return tostring(a.x)",
         "getter broke"},
        {"function ScriptCreature_fieldmethods.get_x(self) return 1, 2 end", "return tostring(a.x)",
         "protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"ScriptCreature_fieldmethods.get_x = 5", "return tostring(a.x)",
         "protected lua call failed: LUA ERROR: attempt to call a non function value"},
        {"function ScriptCreature_fieldmethods.set_x(self, v) return v end", "a.x = 3 return 'nil'",
         "protected lua call failed: LUA ERROR: function call didn't return the expected number of results"},
        {"ScriptCreature_fieldmethods.set_x = { 'not a function' }", "a.x = 3 return 'nil'",
         "protected lua call failed: LUA ERROR: attempt to call a non function\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        // Accessors belong to the class, so those of the previous case would still act on the new
        // object.
        run("ScriptCreature_fieldmethods.get_x = nil ScriptCreature_fieldmethods.set_x = nil", 0);
        setGlobalObject("a", std::make_shared<ScriptCreature>());
        run(c.definition, 0);
        // Capturing starts after the definition, so the text comes from the access alone.
        LogCapture log;
        run(c.access, 1);
        const std::string written = log.take();
        EXPECT_EQ(g_lua.popString(), "nil");
        EXPECT_NE(written.find(c.logged), std::string::npos) << written;
        EXPECT_EQ(eval("tostring(a:getFieldsTable())"), "nil") << "a refused write never reaches the field table";
    }
}

// Lua compares userdata with == through a metamethod but looks up table keys by identity. With two
// handles of one object, t[a] and t[b] are separate entries and add up to 1 + 2 = 3; a shared
// entry would give 2 + 2 = 4.
TEST_F(LuaObjects, HandlesOfOneObjectAreEqualButDistinctKeys)
{
    auto creature = std::make_shared<ScriptCreature>();
    setGlobalObject("a", creature);
    setGlobalObject("b", creature);
    setGlobalObject("other", std::make_shared<ScriptCreature>());
    setGlobalObject("player", std::make_shared<ScriptPlayer>());
    EXPECT_EQ(eval("tostring(a == b)"), "true");
    EXPECT_EQ(eval("tostring(a == other)"), "false");
    EXPECT_EQ(eval("tostring(a == player)"), "false");
    EXPECT_EQ(eval("(function() local t = {} t[a] = 1 t[b] = 2 return t[a] + t[b] end)()"), "3");
}

// The same native class is pushed in two states in turn. Its method answers differently in each,
// so the text shows whose metatable the second object received.
TEST_F(LuaObjects, ObjectPushedToASecondStateFindsThatStatesMetatable)
{
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    EXPECT_EQ(eval("a:kind()"), "creature");
    g_lua.closeState();
    g_lua.init();
    // A new state knows none of the fixture's classes, so the class and its method are registered
    // again.
    g_lua.registerClass<ScriptCreature>();
    g_lua.registerClassMemberFunction<ScriptCreature>("kind", [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        lua->pushString("second state");
        return 1;
    });
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    EXPECT_EQ(eval("a:kind()"), "second state");
}

TEST_F(LuaObjects, ForeignUserdataIsNotAnObject)
{
    setGlobalObject("a", std::make_shared<ScriptCreature>());
    // A Lua file handle is userdata as well, but with the io library's own metatable.
    run("file = io.tmpfile()", 0);
    g_lua.getGlobal("file");
    EXPECT_EQ(g_lua.toObject(-1), nullptr);
    g_lua.pop();
    // Calling a metamethod by hand with something else must not crash.
    EXPECT_EQ(eval("tostring(getmetatable(a).__index(file, 'x'))"), "nil");
    // Neither call may raise an error, and the finaliser must not count the file as a released
    // handle: the one reference left below is a's.
    run("getmetatable(a).__gc(file) getmetatable(a).__newindex({}, 'k', 1)", 0);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 1);
}

// Uses TEST instead of the fixture, so nothing here sets up a state. An object without a field
// table must accept the drop, and its class name must not depend on registration.
TEST(LuaObjectOutsideState, FieldTableNeedsNoStateToDrop)
{
    auto orphan = std::make_shared<ScriptOrphan>();
    EXPECT_EQ(orphan->getFieldsTableRef(), -1);
    orphan->dropFieldsTable();
    EXPECT_EQ(orphan->getClassName(), "ScriptOrphan");
}

} // namespace

// Left unregistered, so that pushing it must fail. It stands outside the anonymous namespace to
// keep its script name plain, as the expected message has it.
class ScriptUnbound : public LuaObject
{
};

// Collects from its destructor, which runs inside a collection.
class ScriptCollectingFinaliser : public LuaObject
{
public:
    // The counter goes up after the nested call, so it shows that the call came back.
    ~ScriptCollectingFinaliser() override
    {
        g_lua.collectGarbage();
        ++s_destroyed;
    }
    static inline int s_destroyed = 0;
};

namespace {

TEST_F(LuaObjects, CollectionAskedForDuringACollectionReturnsAtOnce)
{
    g_lua.registerClass<ScriptCollectingFinaliser>();
    ScriptCollectingFinaliser::s_destroyed = 0;
    // The handle holds the only share, so popping it leaves the object to the next collection,
    // whose finaliser runs the destructor above.
    g_lua.pushObject(std::make_shared<ScriptCollectingFinaliser>());
    g_lua.pop();
    g_lua.collectGarbage();
    EXPECT_EQ(ScriptCollectingFinaliser::s_destroyed, 1);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), 0);
}

using LuaObjectsDeathTest = LuaObjects;

// EXPECT_EXIT runs the block in a child process, so neither the redirected output nor the exit
// reaches the test program. The expected text is a regular expression, hence the escaped plus
// signs and question mark.
TEST_F(LuaObjectsDeathTest, PushingAnObjectOfAnUnregisteredClassIsFatal)
{
    // The logger writes to standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            g_lua.pushObject(std::make_shared<ScriptUnbound>());
        },
        ::testing::ExitedWithCode(255),
        "metatable for class 'ScriptUnbound' not found, did you bind the C\\+\\+ class\\?");
}

} // namespace
