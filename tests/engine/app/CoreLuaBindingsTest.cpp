/*
 * Checks the engine functions and singletons that scripts call by running short Lua snippets and
 * comparing their results as text. The fixture registers the bindings on top of a script state,
 * and the tests then go through run for statements, eval for values and errorOf for failures. The
 * logger, clock and dispatcher are process-wide objects, so what one test leaves in them can reach
 * the next. Script listeners and events run only when the dispatcher is polled, so those tests
 * poll between acting and checking.
 */
#include "engine/app/CoreLuaBindings.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <string>

namespace {

class CoreLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        // The build stamp is read through the virtual file system.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        LuaFixture::SetUp();
        // The dispatcher outlives a single test, so it is initialised only while it has no
        // buffers.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_app.registerLuaFunctions();
    }

    void TearDown() override
    {
        // The script's log listener goes first, then the poll drains queued calls, and both come
        // before the base fixture's teardown because those calls may refer to script functions.
        g_logger.setOnLog({});
        g_dispatcher.poll();
        LuaFixture::TearDown();
        PHYSFS_deinit();
    }

    // Leaves pcall's results in the Lua globals ok and err and returns the first line of the
    // error. Code that succeeds leaves err nil, so the result is then "nil".
    std::string errorOf(const std::string& code)
    {
        run("ok, err = pcall(function() " + code + " end)", 0);
        const std::string error = eval("tostring(err)");
        return error.substr(0, error.find('\n'));
    }
};

TEST_F(CoreLuaBindings, TextFormsConvertBothWays)
{
    struct Case
    {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        {"(function() local r = torect('10 20 30 40') return r.x .. r.y .. r.width .. r.height end)()", "10203040"},
        {"recttostring(torect('10 20 30 40'))", "10 20 30 40"},
        {"recttostring(nil)", "0 0 0 0"},
        {"pointtostring(topoint('3 4'))", "3 4"},
        {"sizetostring(tosize('5 6'))", "5 6"},
        {"tosize('5 6').width", "5"},
        {"colortostring({ r = 255, g = 0, b = 0, a = 255 })", "#ff0000ff"},
        {"colortostring(tocolor('#00ff00'))", "#00ff00ff"},
        {"iptostring(16777343)", "127.0.0.1"},
        {"stringtoip('127.0.0.1')", "16777343"},
        {"stringtoip('192.168.1.0')", "108736"},
        {"ucwords('hello  wORLD\\tx')", "Hello  WORLD\tX"},
        {"ucwords('')", ""},
        {"g_getClientBuildStamp(1, 2) == g_getClientBuildStamp() and 'same' or 'different'", "same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(eval(c.expression), c.result);
    }
    EXPECT_EQ(errorOf("torect('1 2')"), "C++ call failed: failed to cast value of type "
                                        "'std::__cxx11::basic_string<char, std::char_traits<char>, "
                                        "std::allocator<char> >' to type 'TRect<int>'");
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the message stays open.
    EXPECT_EQ(errorOf("stringtoip('300.1.1.1')").rfind("C++ std::exception: ", 0), 0u);
    EXPECT_EQ(errorOf("stringtoip(nil)").rfind("C++ std::exception: ", 0), 0u);
}

TEST_F(CoreLuaBindings, SubnetAddressesSkipNetworkAndBroadcastNumbers)
{
    // The host part of the given address is masked off: .77 with 24 bits lists .1 to .254.
    run("list = listSubnetAddresses(stringtoip('192.168.1.77'), 24)", 0);
    EXPECT_EQ(eval("#list"), "254");
    EXPECT_EQ(eval("iptostring(list[1]) .. ' ' .. iptostring(list[254])"), "192.168.1.1 192.168.1.254");
    EXPECT_EQ(eval("#listSubnetAddresses(stringtoip('10.0.0.4'), 31)"), "2");
    EXPECT_EQ(eval("iptostring(listSubnetAddresses(stringtoip('10.0.0.4'), 31)[2])"), "10.0.0.5");
    // Last octets 0 and 255 are left out of all 256 blocks, not just at the ends of the range: 256
    // * 254 = 65024.
    EXPECT_EQ(eval("#listSubnetAddresses(stringtoip('10.1.2.3'), 16)"), "65024");
    // A 32-bit prefix returns the address itself, even when it ends in 255.
    EXPECT_EQ(eval("iptostring(listSubnetAddresses(stringtoip('10.0.0.255'), 32)[1])"), "10.0.0.255");
    EXPECT_EQ(
        errorOf("listSubnetAddresses(1, 8)").rfind("C++ call failed: listSubnetAddresses: a prefix length of 8", 0),
        0u);
}

TEST_F(CoreLuaBindings, RegexMatchCollectsEveryMatchOfTheRemainder)
{
    struct Case
    {
        const char* call;
        const char* result;
    };
    // Searching restarts on what follows the last match, so '^a' matches three times in 'aaa'. A
    // group that took no part gives an empty string, and an invalid pattern gives an empty list.
    const Case cases[] = {
        {"regexMatch('a1b22', '[a-z](\\\\d+)')", "a1,1;b22,22;"},
        {"regexMatch('aaa', '^a')", "a;a;a;"},
        {"regexMatch('abc', '(')", ""},
        {"regexMatch('', 'a')", ""},
        {"regexMatch('ab', 'a(x)?')", "a,;"},
    };
    run("function flat(list) local out = '' for _, e in ipairs(list) do out = out .. table.concat(e, ',') .. ';' end "
        "return out end",
        0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(eval(std::string("flat(") + c.call + ")"), c.result);
    }
    // 'x*' matches emptily before 'a', so the remainder never gets shorter and only the cap of
    // 10000 entries ends the search.
    EXPECT_EQ(eval("#regexMatch('abc', 'x*')"), "10000");
}

TEST_F(CoreLuaBindings, SingletonsAnswerFromTheirEngineObjects)
{
    EXPECT_EQ(eval("type(g_clock.millis())"), "number");
    EXPECT_EQ(eval("g_clock.realMillis() >= g_clock.millis() and 'ok' or 'no'"), "ok");
    EXPECT_EQ(eval("g_platform.getDevice().type"), "1");
    EXPECT_EQ(eval("tostring(g_platform.isDesktop())"), "true");
    EXPECT_EQ(eval("g_platform.getTempPath()"), "/tmp/");
    EXPECT_EQ(eval("g_logger.getLevel()"), "1");

    LogCapture log;
    run("g_logger.warning('from a script') g_logger.log(4, 'logged at error')", 0);
    EXPECT_EQ(log.take(), "WARNING: from a script\nERROR: logged at error\n");
}

// The logger's listener installed by a script runs through g_dispatcher with the level, the line
// and the time.
TEST_F(CoreLuaBindings, ScriptLogListenerReceivesEachMessage)
{
    run("seen = {} function listener(level, line, when) seen[#seen + 1] = level .. '|' .. line .. '|' .. type(when) "
        "end g_logger.setOnLog(listener)",
        0);
    {
        // The capture covers only the warning and has ended before the poll below.
        LogCapture quiet;
        g_logger.warning("watch this");
    }
    EXPECT_EQ(eval("#seen"), "0") << "the listener runs at the dispatcher's poll";
    g_dispatcher.poll();
    // The line arrives with its "WARNING: " prefix already added; the time varies, so only its
    // type is checked.
    EXPECT_EQ(eval("seen[1]"), "3|WARNING: watch this|number");
}

TEST_F(CoreLuaBindings, DispatcherEventsAreScriptObjects)
{
    // Both callbacks are globals, which keeps them referenced until the poll. The delay of 100000
    // keeps the second from coming due in this test.
    run("ran = '' function first() ran = ran .. 'a' end function later() ran = ran .. 'b' end "
        "event = g_dispatcher.addEvent(first) scheduled = g_dispatcher.scheduleEvent(later, 100000)",
        0);
    EXPECT_EQ(eval("event:getClassName() .. ' ' .. scheduled:getClassName()"), "Event ScheduledEvent");
    EXPECT_EQ(eval("tostring(event:isExecuted())"), "false");
    EXPECT_EQ(eval("scheduled:delay()"), "100000");
    g_dispatcher.poll();
    EXPECT_EQ(eval("ran"), "a");
    EXPECT_EQ(eval("tostring(event:isExecuted())"), "true");

    run("scheduled:cancel()", 0);
    EXPECT_EQ(eval("tostring(scheduled:isCanceled())"), "true") << "through the base class";
    // A nil receiver answers false instead of raising an error.
    EXPECT_EQ(eval("tostring(Event.isCanceled(nil))"), "false");
}

} // namespace

// An anonymous function given to an event is held weakly; once it is collected, the event says
// once where it was scheduled and is cancelled, rather than failing at every due time forever.
TEST_F(CoreLuaBindings, AnEventWhoseFunctionWasCollectedLogsOnceAndIsCancelled)
{
    for (const char* kind : {"cycleEvent", "scheduleEvent"}) {
        SCOPED_TRACE(kind);
        // The global held keeps the event object alive, while nothing in the script refers to the
        // anonymous function.
        run(std::string("held = g_dispatcher.") + kind + "(function() end, 10)", 0);
        g_lua.collectGarbage();
        g_lua.collectGarbage();
        LogCapture capture;
        // Static, so the second kind continues from 50000100 and the clock never runs backwards
        // between the two rounds.
        static int64_t now = 50000000;
        // Steps of 20 ms exceed the 10 ms delay, so an event that was not cancelled would have
        // several chances to log again.
        for (int i = 0; i < 5; ++i) {
            now += 20;
            g_clock.setMicros(now * 1000);
            g_dispatcher.poll();
        }
        const std::string logged = capture.take();
        EXPECT_EQ(countOccurrences(logged, "ERROR: "), 1u) << logged;
        EXPECT_EQ(logged.rfind("ERROR: the function of the event scheduled at /test.lua:1 was collected (hold a "
                               "reference to it); the event is cancelled\n",
                               0),
                  0u)
            << logged;
        EXPECT_EQ(eval("tostring(held:isCanceled())"), "true");
    }
}
