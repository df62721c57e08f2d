#include "engine/script/LuaEvents.h"

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

class EventWidget : public LuaObject
{
};

class EventButton : public EventWidget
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
        g_lua.registerClass<EventButton, EventWidget>();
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

// The point of the handler caches: an event nobody handles makes no script call and pushes no
// object block, not even on its first raise on a new object, and allocates no script memory.
TEST_F(LuaEvents, UnhandledEventCostsNoScriptCallNorObjectBlock)
{
    std::vector<std::shared_ptr<EventWidget>> fresh;
    for (int i = 0; i < 100; ++i)
        fresh.push_back(std::make_shared<EventWidget>());
    // The class learns the three names once; new objects of it then cost no script memory.
    m_widget->callLuaField("onHoverChange", true);
    m_widget->luaCallLuaField("onGeometryChange", 1, 2);
    m_widget->callLuaField<bool>("onMousePress", TPoint<int>(1, 2));
    lua_State* L = g_lua.getLuaState();
    lua_gc(L, LUA_GCSTOP, 0);
    const int scriptBytes = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    const int objectsBefore = g_lua.getTotalObjectRefs();
    lua_sethook(L, countCalls, LUA_MASKCALL, 0);
    g_hookedCalls = 0;

    for (const auto& widget : fresh) {
        widget->callLuaField("onHoverChange", true);
        EXPECT_EQ(widget->luaCallLuaField("onGeometryChange", 1, 2), -1);
        EXPECT_EQ(widget->callLuaField<bool>("onMousePress", TPoint<int>(1, 2)), false);
        EXPECT_EQ(widget->getHandlerState("onHoverChange"), 0);
    }
    for (int i = 0; i < 1000; ++i)
        m_widget->callLuaField("onHoverChange", true);
    lua_sethook(L, nullptr, 0, 0);
    EXPECT_EQ(g_hookedCalls, 0);
    EXPECT_EQ(g_lua.getTotalObjectRefs(), objectsBefore) << "no object block was pushed";
    EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0), scriptBytes);
    lua_gc(L, LUA_GCRESTART, 0);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// A class's answer that an event has no handler holds only until a script gives one: to the class,
// a base class, the getters, or the object's own fields.
TEST_F(LuaEvents, HandlersGivenAfterTheObjectWasMadeAreFound)
{
    auto button = std::make_shared<EventButton>();
    push_luavalue(button);
    g_lua.setGlobal("button");
    const auto raise = [&](const std::string& name) {
        const int rets = button->luaCallLuaField(name);
        if (rets > 0)
            g_lua.pop(rets);
        return rets;
    };
    struct Case
    {
        const char* event;
        const char* script;
        const char* mark;
    };
    // The last two replace the get event of the class: with another class's, which reads the
    // same tables of the object's class, then with one of the script's.
    const Case cases[] = {
        {"onA", "function EventButton:onA() mark('a') end", "a"},
        {"onB", "function EventWidget:onB() mark('b') end", "b"},
        {"onC", "function LuaObject:onC() mark('c') end", "c"},
        {"onD", "function EventWidget_fieldmethods.get_onD() return function() mark('d') end end", "d"},
        {"addWidget", "button.addWidget = function() mark('e') end", "e"},
        {"onF", "EventButton_mt.__index = EventWidget_mt.__index function EventButton:onF() mark('f') end", "f"},
        {"onG", "EventButton_mt.__index = function(_, key) "
                "if key == 'onG' then return function() mark('g') end end end",
         "g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        run("calls = ''", 0);
        EXPECT_EQ(raise(c.event), -1);
        run(c.script, 0);
        EXPECT_GE(raise(c.event), 0);
        EXPECT_EQ(eval("calls"), c.mark);
    }

    // A class table whose reads the script answers is looked up the ordinary way.
    run("calls = '' setmetatable(EventWidget, { __index = function(_, key) "
        "if key == 'onF' then return function() mark('f') end end end })",
        0);
    const int rets = m_widget->luaCallLuaField("onF");
    EXPECT_GE(rets, 0);
    g_lua.pop(rets);
    EXPECT_EQ(eval("calls"), "f");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// A handler that goes away is not called any more, and one stored again is found again.
TEST_F(LuaEvents, HandlersTakenAwayAndGivenBackAreFollowed)
{
    run("function EventWidget:onTick() mark('class') end", 0);
    EXPECT_GE(m_widget->luaCallLuaField("onTick"), 0);
    run("EventWidget.onTick = nil", 0);
    EXPECT_EQ(m_widget->luaCallLuaField("onTick"), -1);
    run("function EventWidget:onTick() mark('again') end", 0);
    EXPECT_GE(m_widget->luaCallLuaField("onTick"), 0);

    run("widget.addItem = function() mark('field') end", 0);
    EXPECT_GE(m_widget->luaCallLuaField("addItem"), 0);
    run("widget.addItem = nil", 0);
    EXPECT_EQ(m_widget->luaCallLuaField("addItem"), -1);
    EXPECT_EQ(eval("calls"), "classagainfield");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// Only the raising object caches a missing handler: another object of the class made earlier
// that never raised the event finds the handler the class gained since.
TEST_F(LuaEvents, AnotherObjectsCachedAbsenceHidesNothing)
{
    auto other = std::make_shared<EventWidget>();
    m_widget->callLuaField("onOpen");
    EXPECT_EQ(m_widget->getHandlerState("onOpen"), 0);
    run("function EventWidget:onOpen() mark('open') end", 0);
    other->callLuaField("onOpen");
    m_widget->callLuaField("onOpen");
    EXPECT_EQ(eval("calls"), "open");
    EXPECT_EQ(other->getHandlerState("onOpen"), 1);
}

// The class remembers which event names its chains lack, so a new object answers those without
// a look-up; a handler one object holds in its own fields is still found on that object, however
// it came there, and on no other object of the class.
TEST_F(LuaEvents, ObjectFieldHandlersStayWithTheirObject)
{
    const auto raise = [](EventWidget& widget, const char* name) {
        const int rets = widget.luaCallLuaField(name);
        if (rets > 0)
            g_lua.pop(rets);
        return rets;
    };
    EXPECT_EQ(raise(*m_widget, "onPing"), -1);
    auto scripted = std::make_shared<EventWidget>();
    auto native = std::make_shared<EventWidget>();
    auto plain = std::make_shared<EventWidget>();
    push_luavalue(scripted);
    g_lua.setGlobal("scripted");
    run("scripted.onPing = function() mark('scripted') end", 0);
    // Stored by native code, past the script's assignment.
    g_lua.evaluateExpression("function() mark('native') end");
    native->luaSetField("onPing");
    // Fields that are no event names leave the class's answer standing.
    g_lua.pushInteger(7);
    plain->luaSetField("panel");

    EXPECT_GE(raise(*scripted, "onPing"), 0);
    EXPECT_GE(raise(*native, "onPing"), 0);
    EXPECT_EQ(raise(*plain, "onPing"), -1);
    EXPECT_EQ(raise(*m_widget, "onPing"), -1);
    EXPECT_EQ(raise(*std::make_shared<EventWidget>(), "onPing"), -1);
    native->callLuaField("onPing");
    plain->callLuaField("onPing");
    EXPECT_EQ(eval("calls"), "scriptednativenative");

    // The field table handed to a script may gain handlers past the set event: stored raw, by a
    // plain store into the table, or behind a metatable of the table.
    const char* stores[] = {
        "rawset(t, 'onPing', function() mark('|raw') end)",
        "t.onPing = function() mark('|plain') end",
        "setmetatable(t, { __index = { onPing = function() mark('|inherited') end } })",
    };
    for (const char* store : stores) {
        SCOPED_TRACE(store);
        auto holder = std::make_shared<EventWidget>();
        push_luavalue(holder);
        g_lua.setGlobal("holder");
        run(std::string("holder.panel = 1 local t = holder:getFieldsTable() ") + store, 0);
        holder->callLuaField("onPing");
    }
    EXPECT_EQ(eval("calls"), "scriptednativenative|raw|plain|inherited");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// A group of event names is known absent only when every one of them was raised on the class
// by its text and a fresh look-up finds none of them; anything else leaves the ordinary raise.
TEST_F(LuaEvents, AGroupOfEventsIsKnownAbsentOnlyWhenAFreshLookUpFindsNone)
{
    const uint32_t pair[] = {LuaObject::handlerNameNumber("onLeft"), LuaObject::handlerNameNumber("onRight")};
    const auto lacks = [&](EventWidget& widget) { return g_lua.objectKnownToLackEvents(widget, pair); };
    EXPECT_FALSE(lacks(*m_widget)); // nothing recorded yet
    m_widget->callLuaField("onLeft");
    EXPECT_FALSE(lacks(*m_widget)); // one name of the two
    m_widget->callLuaField("onRight");
    EXPECT_TRUE(lacks(*m_widget));
    EXPECT_EQ(g_lua.stackSize(), 0);

    auto plain = std::make_shared<EventWidget>();
    g_lua.pushInteger(7);
    plain->luaSetField("panel");
    EXPECT_TRUE(lacks(*plain));
    // Event names of its own are looked up, and other names do not hide these.
    auto scripted = std::make_shared<EventWidget>();
    g_lua.evaluateExpression("function() end");
    scripted->luaSetField("onOther");
    EXPECT_TRUE(lacks(*scripted));
    g_lua.evaluateExpression("function() end");
    scripted->luaSetField("onRight");
    EXPECT_FALSE(lacks(*scripted));
    // A name never raised on the class is unknown.
    const uint32_t fresh[] = {LuaObject::handlerNameNumber("onLeft"), LuaObject::handlerNameNumber("onNever")};
    EXPECT_FALSE(g_lua.objectKnownToLackEvents(*plain, fresh));

    // The class tables are asked each time: an unrelated key changes nothing, a handler of one
    // of the names in a base class or raw in the class table is seen at once.
    run("function EventWidget:unrelated() end", 0);
    EXPECT_TRUE(lacks(*m_widget));
    run("function LuaObject:onLeft() end", 0);
    EXPECT_FALSE(lacks(*m_widget));
    run("LuaObject.onLeft = nil rawset(EventWidget, 'onRight', function() end)", 0);
    EXPECT_FALSE(lacks(*m_widget));
    run("rawset(EventWidget, 'onRight', nil)", 0);
    EXPECT_TRUE(lacks(*m_widget));
    // A replaced metatable read is not followed.
    run("EventWidget_mt.__index = function() return nil end", 0);
    EXPECT_FALSE(lacks(*m_widget));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// The group's look-up runs as a compiled script function, or as one read after another while a
// debug hook is set; both answer what reading each name of the object in turn finds, also when
// the reads run scripts that change the classes or the object's field table on the way. Each
// state is asked many times, so that the compiled form answers too.
TEST_F(LuaEvents, AGroupAnswersWhatReadingEachNameFinds)
{
    struct Case
    {
        const char* script;
        bool lacking;
        // The names are raised again after the script (a get event of another class starts
        // its names over).
        bool raiseAgain = false;
    };
    const Case cases[] = {
        {"", true},
        {"function EventWidget:onRight() end", false},
        {"function LuaObject:onLeft() end", false},
        {"rawset(EventButton, 'onLeft', function() end)", false},
        {"function EventWidget_fieldmethods.get_onRight() return nil end", false},
        {"button.panel = 1", true},
        {"button.onRight = false", false},
        {"button.x = 1 rawset(button:getFieldsTable(), 'onLeft', 1)", false},
        {"setmetatable(EventWidget, { __index = function() return nil end })", true},
        {"setmetatable(EventWidget, { __index = function(_, k) if k == 'onRight' then return 1 end end })", false},
        // Reading the first name gives the class the second.
        {"setmetatable(EventWidget, { __index = function(_, k) "
         "  if k == 'onLeft' then rawset(EventButton, 'onRight', 1) end end })",
         false},
        // Reading the first name's getter gives the object a field table holding the second.
        {"setmetatable(EventWidget_fieldmethods, { __index = function(_, k) "
         "  if k == 'get_onLeft' then button.onRight = 1 end end })",
         false},
        // A replaced get event is not followed; another class's get event is, and it reads the
        // object's class tables.
        {"EventButton_mt.__index = function() return nil end", false},
        {"EventButton_mt.__index = EventWidget_mt.__index", true, true},
        {"EventButton_mt.__index = EventWidget_mt.__index function EventButton:onRight() end", false, true},
        {"EventButton_mt.__index = EventWidget_mt.__index button.onLeft = 1", false, true},
    };
    const uint32_t pair[] = {LuaObject::handlerNameNumber("onLeft"), LuaObject::handlerNameNumber("onRight")};
    for (const bool hooked : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(hooked ? "hooked: " : "") + c.script);
            TearDown();
            SetUp();
            auto button = std::make_shared<EventButton>();
            push_luavalue(button);
            g_lua.setGlobal("button");
            // The class learns both names from a raise on another object.
            auto other = std::make_shared<EventButton>();
            other->callLuaField("onLeft");
            other->callLuaField("onRight");
            run(c.script, 0);
            if (c.raiseAgain) {
                auto third = std::make_shared<EventButton>();
                third->callLuaField("onLeft");
                third->callLuaField("onRight");
            }
            lua_State* L = g_lua.getLuaState();
            if (hooked)
                lua_sethook(L, countCalls, LUA_MASKCOUNT, 1 << 30);
            for (int i = 0; i < 200; ++i)
                ASSERT_EQ(g_lua.objectKnownToLackEvents(*button, pair), c.lacking) << "asked " << i;
            lua_sethook(L, nullptr, 0, 0);
            EXPECT_EQ(g_lua.stackSize(), 0);
        }
    }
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

// A handled global event allocates no script memory of its own: the protected call's message
// handler is not a new closure per call, which would be garbage for every event raised.
TEST_F(LuaEvents, HandledGlobalEventMakesNoGarbage)
{
    struct Case
    {
        const char* script;
        bool typed;
    };
    const Case cases[] = {
        {"g_game = { onTick = function(a, b) end }", false},
        {"g_game = { onTick = { function(a, b) end, function(a, b) return false end } }", false},
        {"g_game = { onTick = function(a, b) return true end }", true},
    };
    lua_State* L = g_lua.getLuaState();
    const auto scriptBytes = [L] { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); };
    // Compiled traces are script memory too; the interpreter alone keeps the count exact.
    run("jit.off()", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        run(c.script, 0);
        const auto raise = [&c] {
            if (c.typed)
                EXPECT_TRUE(g_lua.callGlobalField<bool>("g_game", "onTick"));
            else
                g_lua.callGlobalField("g_game", "onTick", 1, 2);
        };
        raise();
        lua_gc(L, LUA_GCSTOP, 0);
        const int before = scriptBytes();
        for (int i = 0; i < 1000; ++i)
            raise();
        EXPECT_EQ(scriptBytes(), before);
        lua_gc(L, LUA_GCRESTART, 0);
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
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
