#include "engine/core/EventDispatcher.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/ui/WidgetEventFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The lookups behind script events and object reads keep answers between reads. Each row stores
// a handler or a class-table key in one way after those answers were made (every kind of read and
// unhandled raise on another widget of the class), and what the widgets then see is compared with
// the same state built in a new script state that made no answers before. A row that differs has
// a cache answering what a fresh lookup would not.
class ScriptCacheDifferential : public WidgetEventTest
{
protected:
    struct Row
    {
        const char* name;
        // Runs before the warm-up; "m" is the measured widget.
        const char* setup;
        // Runs after the warm-up.
        const char* change;
    };

    // A widget known to the script as `name` that raised nothing yet (make() sets its id, which
    // raises "onIdChange").
    UIWidgetPtr quiet(const std::string& name)
    {
        auto widget = std::make_shared<UIWidget>();
        m_quiet.push_back(widget);
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
        return widget;
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : m_quiet)
            widget->destroy();
        m_quiet.clear();
        WidgetEventTest::TearDown();
    }

    // The events the widgets' handlers saw and the values the keys read, after the row's setup,
    // the warm-up when asked for, and the row's change.
    std::string outcome(const Row& row, bool warm)
    {
        run("function handler(name) return function(self, ...) return record(self:getId() .. '.' .. name, ...) end end "
            "Mixin = setmetatable({}, { __index = LuaObject })",
            0);
        quiet("m");
        run(row.setup, 0);
        if (warm) {
            quiet("w");
            // Reads of the measured keys (nil), methods and unhandled raises of every measured event.
            run("local _ = m.someKey, UIWidget.someKey, w.someKey, m.onIdChange, m:getId(), w.getId "
                "w:setId('w') w:setRect({ x = 0, y = 0, width = 5, height = 5 })",
                0);
            g_dispatcher.poll();
            run("w:setRect({ x = 0, y = 0, width = 6, height = 7 })", 0);
            g_dispatcher.poll();
        }
        run(row.change, 0);
        takeEvents();

        quiet("n");
        run("m:setId('m') n:setId('n') "
            "m:setRect({ x = 1, y = 2, width = 3, height = 4 }) n:setRect({ x = 1, y = 2, width = 3, height = 4 })",
            0);
        g_dispatcher.poll();
        const std::string events = takeEvents();
        const std::string values = eval("tostring(m.someKey) .. ' ' .. tostring(n.someKey) .. ' ' .. "
                                        "tostring(UIWidget.someKey) .. ' ' .. type(m.onIdChange)");
        return "events [" + events + "] values [" + values + "]";
    }

    // The same row built again in a new script state.
    std::string freshOutcome(const Row& row)
    {
        TearDown();
        SetUp();
        return outcome(row, false);
    }

    std::vector<UIWidgetPtr> m_quiet;
};

TEST_F(ScriptCacheDifferential, WarmedLookupsAnswerAsFreshOnes)
{
    const Row rows[] = {
        {"assignment to the object", "", "m.onIdChange = handler('onIdChange') m.onResize = handler('onResize')"},
        {"raw store in the field table", "m.payload = 1",
         "rawset(m:getFieldsTable(), 'onIdChange', handler('onIdChange')) "
         "rawset(m:getFieldsTable(), 'someKey', 'raw')"},
        {"store in the handed-out field table", "m.payload = 1",
         "local fields = m:getFieldsTable() fields.onIdChange = handler('onIdChange') "
         "fields.onGeometryChange = handler('onGeometryChange')"},
        {"field table handed out before the warm-up", "m.payload = 1 fields = m:getFieldsTable()",
         "fields.onIdChange = handler('onIdChange') fields.onResize = handler('onResize')"},
        {"metatable with __index on the field table", "m.payload = 1",
         "setmetatable(m:getFieldsTable(), { __index = { onIdChange = handler('onIdChange'), "
         "onWidthChange = handler('onWidthChange'), someKey = 'inherited' } })"},
        {"class table key added", "",
         "UIWidget.someKey = 'class' UIWidget.onIdChange = handler('onIdChange') "
         "UIWidget.onHeightChange = handler('onHeightChange')"},
        {"class table key stored raw", "",
         "rawset(UIWidget, 'someKey', 'raw') rawset(UIWidget, 'onResize', handler('onResize'))"},
        {"getter added to the field-method table", "",
         "UIWidget_fieldmethods.get_someKey = function() return 'got' end"},
        {"class metatable __index re-pointed at a mixin", "",
         "Mixin.someKey = 'mixin' Mixin.onIdChange = handler('onIdChange') Mixin.onResize = handler('onResize') "
         "getmetatable(UIWidget).__index = Mixin"},
        {"class metatable replaced by a mixin's", "",
         "Mixin.someKey = 'mixin' Mixin.onGeometryChange = handler('onGeometryChange') "
         "setmetatable(UIWidget, { __index = Mixin })"},
        {"key added to a mixin already in the chain", "getmetatable(UIWidget).__index = Mixin",
         "Mixin.someKey = 'late' Mixin.onIdChange = handler('onIdChange') Mixin.onWidthChange = handler('onWidthChange')"},
        {"class key removed", "UIWidget.someKey = 'gone' UIWidget.onIdChange = handler('onIdChange')",
         "UIWidget.someKey = nil UIWidget.onIdChange = nil"},
        {"class key reassigned", "UIWidget.someKey = 'old'", "UIWidget.someKey = 'new'"},
        {"object field removed", "m.onIdChange = handler('onIdChange') m.someKey = 'own'",
         "m.onIdChange = nil m.someKey = nil"},
        {"mixin re-pointed away again", "Mixin.someKey = 'mixin' getmetatable(UIWidget).__index = Mixin",
         "getmetatable(UIWidget).__index = LuaObject"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string warmed = outcome(row, true);
        const std::string fresh = freshOutcome(row);
        EXPECT_EQ(warmed, fresh) << "row '" << row.name << "': warmed caches against a fresh state";
        // Each row begins in a new state.
        TearDown();
        SetUp();
    }
}

} // namespace
