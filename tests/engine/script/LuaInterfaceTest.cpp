/*
 * Drives the global script interface g_lua from native code and checks what each operation leaves
 * behind: stack contents, exceptions, log text and counters. LuaStack, LuaProtectedCall and
 * LuaNativeFunction are aliases of one fixture, so they only group the tests by stack handling,
 * calls into scripts and calls from scripts back into native code. Script globals carry results
 * between chunks run in the same test, while stackSize() shows whether an operation pushed or
 * popped more than it should. Tests of logged errors open a LogCapture just before the failing
 * call and take its text before checking it.
 */
#include "engine/script/LuaInterface.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/LuaObject.h"
#include "engine/script/LuaException.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

// A script-visible class whose objects carry a field table.
class FieldHolder : public LuaObject
{
};

using LuaStack = LuaFixture;

// A pop count may be computed at run time, as in the signal test below, which pops a result count
// that can be 0. Such a count must leave both integers in place.
TEST_F(LuaStack, PopOfZeroOrNegativeCountLeavesStack)
{
    g_lua.pushInteger(1);
    g_lua.pushInteger(2);
    g_lua.pop(0);
    g_lua.pop(-3);
    EXPECT_EQ(g_lua.stackSize(), 2);
}

// One value is pushed whether the table is missing, the field is missing or the field exists, so a
// caller can pop exactly once without first asking which case it met.
TEST_F(LuaStack, GetGlobalFieldPushesExactlyOneValue)
{
    g_lua.getGlobalField("g_missing", "field");
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    run("g_app = { name = 'app' }", 0);
    g_lua.getGlobalField("g_app", "onMissing");
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    g_lua.getGlobalField("g_app", "name");
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "app");
}

// Values other than strings and numbers give empty text rather than an error, so an empty result
// doesn't prove that the value was an empty string.
TEST_F(LuaStack, ToStringGivesTextOnlyForStringsAndNumbers)
{
    struct Case
    {
        const char* expression;
        std::string text;
    };
    // In the last row the script source reads 'a\0b', which Lua turns into three bytes with a zero
    // in the middle. The expected text needs the explicit length 3, because building it from a
    // plain C string would stop after "a".
    const Case cases[] = {
        {"{}", ""}, {"true", ""}, {"nil", ""}, {"3", "3"}, {"2.5", "2.5"}, {"'a\\0b'", std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        g_lua.evaluateExpression(c.expression, "@/test.lua");
        EXPECT_EQ(g_lua.toString(-1), c.text);
        g_lua.pop();
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

// With one value pushed, index 1 is the number and index 2 lies above the top. Lua tells such an
// empty slot apart from a slot that holds nil, and calls it "no value".
TEST_F(LuaStack, TypeNameAboveTheTopIsNoValue)
{
    g_lua.pushInteger(1);
    EXPECT_STREQ(g_lua.typeName(1), "number");
    EXPECT_STREQ(g_lua.typeName(2), "no value");
    g_lua.pop();
}

TEST_F(LuaStack, WeakRefDoesNotKeepItsValueAlive)
{
    run("held = function() end", 0);
    g_lua.getGlobal("held");
    // weakRef() takes the function off the stack, so from here only the global "held" keeps it
    // alive.
    const int64_t heldId = g_lua.weakRef();
    // This function is never stored in a global. Once weakRef() has popped it, nothing strong
    // refers to it and the collector may free it.
    g_lua.loadBuffer("return function() end", "@/test.lua");
    g_lua.safeCall(0, 1);
    const int64_t droppedId = g_lua.weakRef();
    EXPECT_NE(heldId, droppedId);
    EXPECT_EQ(g_lua.stackSize(), 0);

    // The full collection has to come before the lookups, since an unreachable function can still
    // be found until the collector has run.
    g_lua.collectGarbage();
    g_lua.getWeakRef(heldId);
    EXPECT_TRUE(g_lua.isFunction());
    // A dead reference still pushes one value, nil, which is why two values are popped at the end.
    g_lua.getWeakRef(droppedId);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop(2);
}

TEST_F(LuaStack, SandboxReadsFallThroughAndWritesStayInside)
{
    run("shared = 'main'", 0);
    const int sandbox = g_lua.newSandboxEnvironment();

    // Chunks loaded from here on use the sandbox as their globals, until the main environment is
    // put back two lines below. Without that switch the eval() calls would read the sandbox
    // instead of the main globals.
    g_lua.setGlobalEnvironment(sandbox);
    // "seen" is assigned before the sandbox has its own "shared", so the read falls through and
    // finds 'main'. The next assignment creates a separate "shared" inside the sandbox.
    run("seen = shared; shared = 'sandbox'; onlyHere = true", 0);
    g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironmentRef());

    EXPECT_EQ(eval("shared"), "main");
    EXPECT_EQ(eval("tostring(onlyHere)"), "nil");
    // The sandbox table stays on the stack while its fields are read: each getField() pushes a
    // value above it, popString() removes that value, and the last pop() drops the table.
    g_lua.getRef(sandbox);
    g_lua.getField("seen");
    EXPECT_EQ(g_lua.popString(), "main");
    g_lua.getField("shared");
    EXPECT_EQ(g_lua.popString(), "sandbox");
    g_lua.pop();
}

// Closing twice in a row must do no harm, and the source path can be asked for without a state. A
// later init() makes the interface usable again, and TearDown() then closes that new state.
TEST_F(LuaStack, ClosedStateIsForgotten)
{
    g_lua.closeState();
    EXPECT_FALSE(g_lua.hasState());
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
    g_lua.closeState();
    g_lua.init();
    EXPECT_TRUE(g_lua.hasState());
}

using LuaProtectedCall = LuaFixture;

TEST_F(LuaProtectedCall, ScriptErrorIsLoggedOnceWithOneTraceback)
{
    // Capturing starts before the failing call, as the error is written to the log while the call
    // fails and not when the exception is caught here.
    LogCapture log;
    try {
        run("local function fails() error('the script broke') end\nfails()");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "starts with". The same test is used throughout these files.
        EXPECT_EQ(what.rfind("LUA ERROR:\n", 0), 0u) << what;
        EXPECT_NE(what.find("the script broke"), std::string::npos);
        EXPECT_EQ(countOccurrences(what, "stack traceback:"), 1u);
    }
    const std::string written = log.take();
    EXPECT_EQ(countOccurrences(written, "Lua exception: "), 1u) << written;
    EXPECT_EQ(written.rfind("ERROR: Lua exception: /test.lua:1: the script broke\nstack traceback:", 0), 0u) << written;
    EXPECT_EQ(countOccurrences(written, "stack traceback:"), 1u);
    // The failed call has removed the chunk and left no error value behind.
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// debug.traceback('inner') already puts a traceback into the error text. pcall() hands that text
// back as err, and error(err, 0) raises it again without adding a position. The error handler must
// then leave the existing traceback as the only one.
TEST_F(LuaProtectedCall, ErrorRethrownThroughNestedCallsKeepsOneTraceback)
{
    LogCapture log;
    EXPECT_THROW(run("local ok, err = pcall(error, debug.traceback('inner')) error(err, 0)"), LuaException);
    const std::string written = log.take();
    EXPECT_EQ(countOccurrences(written, "stack traceback:"), 1u) << written;
}

// A script that replaces or removes the debug library must not take the error path down with it.
TEST_F(LuaProtectedCall, TracebackSurvivesReplacedDebugTable)
{
    // The order matters because all three replacements act on the same state: "debug = {}" gives
    // the third one a table to write to, while right after "debug = nil" it would fail on indexing
    // nil.
    for (const char* replacement : {"debug = nil", "debug = {}", "debug.traceback = 42"}) {
        SCOPED_TRACE(replacement);
        run(replacement, 0);
        LogCapture log;
        EXPECT_THROW(run("error('after replacing debug')"), LuaException);
        const std::string written = log.take();
        EXPECT_NE(written.find("after replacing debug\nstack traceback:"), std::string::npos) << written;
        // The traceback is also asked for directly, outside any failing call, and must not depend
        // on the script's debug table either.
        EXPECT_NE(g_lua.traceback("message", 0).find("message\nstack traceback:"), std::string::npos);
    }
}

TEST_F(LuaProtectedCall, ResultCountIsAdjustedToTheExpectedOne)
{
    // Asking for 0 results drops all three returned values.
    EXPECT_EQ(run("return 1, 2, 3", 0), 0);
    EXPECT_EQ(g_lua.stackSize(), 0);

    // One value is returned and three are asked for, so two nils are added above it: the 1 sits at
    // index -3 and the top is nil.
    EXPECT_EQ(run("return 1", 3), 3);
    EXPECT_EQ(g_lua.stackSize(), 3);
    EXPECT_TRUE(g_lua.isNil(-1));
    EXPECT_EQ(g_lua.toInteger(-3), 1);
    g_lua.pop(3);

    // The default count of -1 keeps every result, and the return value tells the caller how many
    // to pop.
    EXPECT_EQ(run("return 1, 2"), 2);
    g_lua.pop(2);
}

TEST_F(LuaProtectedCall, GetSourceNamesTheRunningLine)
{
    // Level 0 would be this native function itself, so level 1 is the script code that called it.
    g_lua.registerGlobalFunction("where", [](LuaInterface* lua) {
        lua->pushString(lua->getSource(1));
        return 1;
    });
    // The call stands on the second line of the expression, hence ":2". Its result goes through
    // the local s because "return where()" would be a tail call, which gives up the calling frame
    // before where() can look at it.
    EXPECT_EQ(eval("(function()\nlocal s = where()\nreturn s\nend)()"), "/test.lua:2");
    // No call is 50 levels deep here, so the name comes back empty and the line as 0.
    EXPECT_EQ(g_lua.getSource(50), ":0");
}

// One handler for signalCall() and what it should do. The handler is Lua source assigned to a
// global. A case with logged text expects 0 results, and answer is filled in only where a listener
// table ran to its end or was stopped by a true.
struct SignalCase
{
    const char* name;
    const char* handler;
    std::string calls;  // listeners called, in order
    int results;        // values signalCall reports
    const char* logged; // part of the error line, or "" for none
    const char* answer; // the boolean left for a table, "" otherwise
};

// A function is called directly and keeps its own result. A table is walked in order until a
// listener returns true, and leaves one boolean. Nil is ignored quietly, and other values are
// logged as errors. Failures are reported through the log and a result of 0, not thrown as they
// are by safeCall(). In the second case, 'a' and 'b1' are marked, true stops the walk, and 'c' is
// never reached.
TEST_F(LuaProtectedCall, SignalCallRunsFunctionsAndListenerTables)
{
    const SignalCase cases[] = {
        {"function", "function(a, b) mark('f' .. a .. b) return 'r' end", "f12", 1, "", ""},
        {"stops at first true",
         "{ function() mark('a') end, function(a) mark('b' .. a) return true end, function() mark('c') end }", "ab1", 1,
         "", "true"},
        {"no listener answers", "{ function() mark('a') end, function() mark('b') end }", "ab", 1, "", "false"},
        {"non-function listener", "{ function() mark('a') end, 5, function() mark('c') end }", "a", 0,
         "protected lua call failed: LUA ERROR: attempt to call a non function\nstack traceback:", ""},
        {"two results from a listener", "{ function() return 1, 2 end }", "", 0,
         "protected lua call failed: LUA ERROR: function call didn't return the expected number of results", ""},
        {"nil", "nil", "", 0, "", ""},
        {"string", "'text'", "", 0, "protected lua call failed: LUA ERROR: attempt to call a non function value", ""},
        {"failing listener", "{ function() error('bad listener') end, function() mark('b') end }", "", 0,
         "protected lua call failed: LUA ERROR:\n/test.lua:1: bad listener", ""},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is shared by all cases, so the record of calls starts empty each time.
        run("calls = '' function mark(s) calls = calls .. s end", 0);
        run(std::string("handler = ") + c.handler, 0);
        // The 99 marks the stack below the call. A successful signalCall(2) should take only the
        // handler and its two arguments, leaving its results directly above the 99.
        g_lua.pushInteger(99);
        g_lua.getGlobal("handler");
        g_lua.pushInteger(1);
        g_lua.pushInteger(2);
        LogCapture log;
        const int results = g_lua.signalCall(2);
        // The capture ends before eval() runs, so the text holds only what signalCall() wrote.
        const std::string written = log.take();
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(eval("calls"), c.calls);
        if (*c.logged)
            EXPECT_NE(written.find(c.logged), std::string::npos) << written;
        else
            EXPECT_EQ(written, "");
        // eval() has popped its own value again, so the top of the stack is still the boolean left
        // by signalCall().
        if (*c.answer) {
            ASSERT_TRUE(g_lua.isBoolean());
            EXPECT_EQ(g_lua.toBoolean() ? "true" : "false", std::string(c.answer));
        }
        g_lua.pop(results);
        // A failed call empties the frame; otherwise the value below the call stays.
        if (*c.logged)
            EXPECT_EQ(g_lua.stackSize(), 0);
        else
            EXPECT_EQ(g_lua.popInteger(), 99);
        // Clears whatever a mismatch left behind, so that one failing case doesn't upset the
        // counts of the next.
        g_lua.pop(g_lua.stackSize());
    }
}

// The exception collects a script traceback while it is being built. The integer pushed first
// would reveal a value added or removed on the way.
TEST_F(LuaProtectedCall, BadValueCastMessageCarriesTypesAndTraceback)
{
    g_lua.pushInteger(1);
    const LuaBadValueCastException e("table", "int");
    EXPECT_EQ(g_lua.stackSize(), 1) << "a cast failure leaves the stack as it was";
    EXPECT_EQ(
        std::string(e.what()).rfind("LUA ERROR: attempt to cast a 'table' lua value to 'int'\nstack traceback:", 0), 0u)
        << e.what();
    g_lua.pop();
}

using LuaNativeFunction = LuaFixture;

// Each kind of native exception becomes its own script error, and the state stays usable.
TEST_F(LuaNativeFunction, ThrownExceptionsBecomeScriptErrors)
{
    struct Case
    {
        const char* name;
        void (*raise)();
        const char* message;
    };
    const Case cases[] = {
        {"engine exception", [] { throw stdext::exception("engine broke"); }, "C++ call failed: engine broke\n"},
        {"script exception", [] { throw LuaException("nested script error", -1); },
         "C++ call failed: LUA ERROR:\nnested script error\n"},
        {"standard exception", [] { throw std::runtime_error("standard broke"); },
         "C++ std::exception: standard broke\n"},
        {"anything else", [] { throw 42; }, "Unknown C++ exception\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registered function holds its own copy of the pointer, so it doesn't refer to the
        // loop variable.
        const auto raise = c.raise;
        g_lua.registerGlobalFunction("native", [raise](LuaInterface* lua) {
            // These two values are on the stack when the exception leaves the function. They must
            // be dropped, or one of them could pass for the error value. The "return 2" is never
            // reached, as every raise throws.
            lua->pushString("left behind");
            lua->pushString("also left behind");
            raise();
            return 2;
        });
        run("ok, err = pcall(native, 1, 2, 3)", 0);
        EXPECT_EQ(eval("tostring(ok)"), "false");
        const std::string error = eval("err");
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_EQ(countOccurrences(error, "stack traceback:"), 1u) << error;
        EXPECT_EQ(error.find("left behind"), std::string::npos);
        // The depth counter has to come back down on the exception path as well as on a normal
        // return.
        EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);

        // Replaces the throwing function under the same name. It reports its stack size, so 3
        // means it sees just its three arguments and nothing left over from the failed call.
        g_lua.registerGlobalFunction("native", [](LuaInterface* lua) {
            lua->pushInteger(lua->stackSize());
            return 1;
        });
        EXPECT_EQ(eval("native(1, 2, 3)"), "3");
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

// A script error raised inside a native call unwinds the native frames; the catch-all took it for
// a native exception and replaced its message with "Unknown C++ exception".
TEST_F(LuaNativeFunction, ScriptErrorsRaisedInsideANativeCallKeepTheirMessage)
{
    // The class must be registered before an object of it is handed to the script as "holder".
    g_lua.registerClass<FieldHolder>();
    g_lua.pushObject(std::make_shared<FieldHolder>());
    g_lua.setGlobal("holder");
    g_lua.registerGlobalFunction("indexNumber", [](LuaInterface* lua) {
        lua->pushInteger(1);
        lua->pushNil();
        lua->getTable(-2); // unprotected: indexing a number raises a script error
        return 0;
    });
    // "first" is stored before the metatable is set. Lua calls __newindex only for absent keys, so
    // the later "holder.second = 2" raises the error while "first" stays readable. Level 0 keeps
    // the source position out of the message.
    run("holder.first = 1 "
        "setmetatable(holder:getFieldsTable(), { __newindex = function() error('field refused', 0) end })",
        0);

    struct Case
    {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"indexNumber()", "attempt to index a number value"},
        {"holder.second = 2", "field refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        run(std::string("ok, err = pcall(function() ") + c.call + " end)", 0);
        EXPECT_EQ(eval("tostring(ok)"), "false");
        // The text is compared whole, so neither a prefix nor a traceback may be added on the way
        // through the native frames.
        EXPECT_EQ(eval("err"), c.message);
        EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
    EXPECT_EQ(eval("holder.first"), "1") << "the state goes on working";
}

TEST_F(LuaNativeFunction, FunctionBlocksAreCountedAndReleased)
{
    // The test compares against the count at the start, so functions that are already registered
    // don't matter.
    const int before = g_lua.getTotalFunctionRefs();
    g_lua.registerGlobalFunction("temporary", [](LuaInterface*) { return 0; });
    EXPECT_EQ(g_lua.getTotalFunctionRefs(), before + 1);
    // Clearing the global removes the last reference, but the native block is released only when
    // the collector frees the function.
    run("temporary = nil", 0);
    g_lua.collectGarbage();
    EXPECT_EQ(g_lua.getTotalFunctionRefs(), before);

    // Closing the state releases the remaining function blocks too, so here the count is compared
    // with 0 itself.
    g_lua.closeState();
    EXPECT_EQ(g_lua.getTotalFunctionRefs(), 0);
    g_lua.init();
}

// A coroutine has a Lua stack of its own, and the native function must read its arguments from
// there and not from the main stack. Resuming with 4 calls sum(4, 5), and select(2, ...) skips the
// success flag that resume() returns first, leaving 9.
TEST_F(LuaNativeFunction, CalledFromACoroutineSeesItsOwnArguments)
{
    g_lua.registerGlobalFunction("sum", [](LuaInterface* lua) {
        const int64_t total = lua->toInteger(1) + lua->toInteger(2);
        // Empties the function's own frame, so that the total is the only value left to return.
        lua->pop(lua->stackSize());
        lua->pushInteger(total);
        return 1;
    });
    EXPECT_EQ(eval("select(2, coroutine.resume(coroutine.create(function(a) return sum(a, 5) end), 4))"), "9");
}

// A traced error from native code called by a script carries the script's traceback before the
// native one.
TEST_F(LuaNativeFunction, TracedErrorIncludesTheScriptTraceback)
{
    g_lua.registerGlobalFunction("complain", [](LuaInterface*) {
        g_logger.traceError("native complaint");
        return 0;
    });
    LogCapture log;
    run("complain()", 0);
    const std::string written = log.take();
    EXPECT_EQ(written.rfind("ERROR: native complaint\nstack traceback:", 0), 0u) << written;
    EXPECT_NE(written.find("\nC++ stack traceback:\n\t[C++]: Logger::traceError"), std::string::npos) << written;

    // Google Test allows one capture of standard output at a time, so this one may start only
    // after log.take() has ended the first. With no script running, the native traceback follows
    // the message directly.
    LogCapture outside;
    g_logger.traceError("outside any script");
    EXPECT_EQ(outside.take().rfind("ERROR: outside any script\nC++ stack traceback:", 0), 0u);
}
