#include "engine/script/LuaEvents.h"

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <thread>

class EventWidget : public LuaObject
{
};

// Raises an event from its own constructor, before any shared pointer owns it.
class EventEarlyRaiser : public LuaObject
{
public:
    EventEarlyRaiser() { m_answer = luaCallLuaField("onCreate"); }
    int m_answer = 0;
};

namespace {

int g_hookedCalls = 0;
void countCalls(lua_State*, lua_Debug*)
{
    ++g_hookedCalls;
}

class LuaEvents : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        g_lua.registerClass<EventWidget>();
        g_lua.registerClass<EventEarlyRaiser>();
        m_widget = std::make_shared<EventWidget>();
        push_luavalue(m_widget);
        g_lua.setGlobal("widget");
        run("calls = '' function mark(s) calls = calls .. s end", 0);
    }

    void TearDown() override
    {
        g_luaThreadId = -1;
        LuaFixture::TearDown();
    }

    // Makes another thread the script thread for the rest of the test.
    static void moveScriptThreadElsewhere()
    {
        int16_t otherId = -1;
        std::thread([&] { otherId = static_cast<int16_t>(stdext::getThreadId()); }).join();
        g_luaThreadId = otherId;
    }

    std::shared_ptr<EventWidget> m_widget;
};

TEST_F(LuaEvents, HandlerReceivesTheObjectAndTheArguments)
{
    run("function widget:onMove(x, text, point) mark(tostring(self == widget) .. x .. text .. point.x .. point.y) end",
        0);
    m_widget->callLuaField("onMove", 5, std::string("px"), TPoint<int>(1, 2));
    EXPECT_EQ(eval("calls"), "true5px12");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEvents, EventWithoutHandlerIsCachedUntilAScriptAssignsIt)
{
    EXPECT_EQ(m_widget->luaCallLuaField("onClick"), -1);
    m_widget->callLuaField("onClick");
    EXPECT_EQ(m_widget->getHandlerState("onClick"), 0);

    // A handler added to the class later is not seen by this object.
    run("function EventWidget.onClick() mark('class') end", 0);
    m_widget->callLuaField("onClick");
    EXPECT_EQ(eval("calls"), "");

    run("widget.onClick = function() mark('object') end", 0);
    m_widget->callLuaField("onClick");
    EXPECT_EQ(eval("calls"), "object");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// The point of the handler cache: after the first raise, an event nobody handles makes no script call.
TEST_F(LuaEvents, UnhandledEventCostsNoScriptCallAfterTheFirst)
{
    lua_sethook(g_lua.getLuaState(), countCalls, LUA_MASKCALL, 0);
    g_hookedCalls = 0;
    m_widget->callLuaField("onHoverChange", true);
    const int firstRaise = g_hookedCalls;
    EXPECT_GT(firstRaise, 0) << "the first raise looks the handler up";
    const int objectsBefore = g_lua.getTotalObjectRefs();

    for (int i = 0; i < 1000; ++i)
        m_widget->callLuaField("onHoverChange", true);
    lua_sethook(g_lua.getLuaState(), nullptr, 0, 0);
    EXPECT_EQ(g_hookedCalls, firstRaise);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), objectsBefore) << "no object block was pushed";
}

TEST_F(LuaEvents, ListenerTableStopsAtTheFirstTrueAnswer)
{
    run("widget.onMousePress = { function() mark('1') return true end, function() mark('2') end }", 0);
    EXPECT_TRUE(m_widget->callLuaField<bool>("onMousePress", TPoint<int>(3, 4)));
    EXPECT_EQ(eval("calls"), "1");
    run("widget.onMousePress = { function() mark('a') end, function() mark('b') end }", 0);
    EXPECT_FALSE(m_widget->callLuaField<bool>("onMousePress", TPoint<int>(3, 4)));
    EXPECT_EQ(eval("calls"), "1ab");
}

// Every result of a handler is gone after the call, typed calls included.
TEST_F(LuaEvents, CallsLeaveTheStackAsTheyFoundIt)
{
    g_lua.pushString("below");
    run("function widget:onResize() return 1, 2, 3 end function widget:onAnswer() return 'x', true end", 0);
    m_widget->callLuaField("onResize", 1, 2);
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_TRUE(m_widget->callLuaField<bool>("onAnswer"));
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(m_widget->callLuaField<int>("onMissing"), 0);
    EXPECT_EQ(g_lua.stackSize(), 1);
    run("g_app = { onClose = function() return 'a', 'b', true end }", 0);
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_EQ(g_lua.popString(), "below");
}

TEST_F(LuaEvents, FailingHandlerGivesTheDefault)
{
    run("function widget:onBroken() error('handler broke') end", 0);
    LogCapture log;
    EXPECT_FALSE(m_widget->callLuaField<bool>("onBroken"));
    m_widget->callLuaField("onBroken");
    const std::string written = log.take();
    EXPECT_EQ(countOccurrences(written, "protected lua call failed: "), 2u) << written;
    EXPECT_EQ(m_widget->getHandlerState("onBroken"), 1) << "a failing handler is still a handler";
}

TEST_F(LuaEvents, TypedResultThatDoesNotConvertThrows)
{
    run("function widget:onQuery() return {} end", 0);
    EXPECT_THROW(m_widget->callLuaField<int>("onQuery"), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEvents, GlobalEventsCallTheFieldOfTheGlobalTable)
{
    run("g_game = { onTeleport = function(a, b) mark('t' .. a .. b) end }", 0);
    g_lua.callGlobalField("g_game", "onTeleport", 1, std::string_view("x"));
    g_lua.callGlobalField("g_game", "onMissing", 1);
    g_lua.callGlobalField("g_missing", "onTeleport");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_missing", "onClose"));
    EXPECT_EQ(eval("calls"), "t1x");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEvents, CallsFromAnotherThreadAreSkippedWithAWarning)
{
    run("function widget:onClick() mark('object') end g_app = { onRun = function() mark('global') end }", 0);
    moveScriptThreadElsewhere();
    LogCapture log;
    EXPECT_EQ(m_widget->luaCallLuaField("onClick"), 0);
    m_widget->callLuaField("onFresh");
    EXPECT_FALSE(m_widget->callLuaField<bool>("onClick"));
    g_lua.callGlobalField("g_app", "onRun");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onRun"));
    const std::string written = log.take();
    EXPECT_EQ(eval("calls"), "");
    EXPECT_EQ(countOccurrences(
                  written, "WARNING: luaCallLuaField(onClick) is being called outside the context of the lua call.\n"),
              2u)
        << written;
    EXPECT_EQ(countOccurrences(written,
                               "WARNING: callGlobalField(g_app, onRun) is being called outside the context of the lua "
                               "call.\n"),
              2u)
        << written;
    EXPECT_EQ(m_widget->getHandlerState("onFresh"), 1) << "a refused raise keeps the event looked up next time";

    // On the script thread itself the calls run.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    m_widget->callLuaField("onClick");
    EXPECT_EQ(eval("calls"), "object");
}

TEST_F(LuaEvents, ObjectUnderConstructionCannotRaiseEvents)
{
    LogCapture log;
    auto early = std::make_shared<EventEarlyRaiser>();
    const std::string written = log.take();
    EXPECT_EQ(early->m_answer, -1);
    EXPECT_NE(written.find("WARNING: (EventEarlyRaiser):luaCallLuaField: Calling lua during object construction is "
                           "not allowed."),
              std::string::npos)
        << written;
}

} // namespace
