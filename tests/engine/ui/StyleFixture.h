#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The first node of a QMML text, as if read from the file `source`.
inline QMMLNodePtr parseStyle(const std::string& text, const std::string& source = "/ui/test.qmui")
{
    std::istringstream in(text);
    return QMMLDocument::parse(in, source)->atIndex(0);
}

// The errors logged from its construction on, each without the stack trace that follows it. A
// marker line logged at construction divides them from earlier lines of the logger's history.
class StyleLog
{
public:
    StyleLog() : m_marker("style test begins: " + std::to_string(++s_count)) { g_logger.info(m_marker); }

    std::vector<std::string> errors() const
    {
        const std::vector<std::string> all = testing_support::loggedTexts(g_logger);
        const auto marker = std::find(all.rbegin(), all.rend(), m_marker);
        std::vector<std::string> lines;
        for (auto it = marker.base(); it != all.end(); ++it) {
            if (it->starts_with("ERROR: "))
                lines.push_back(it->substr(7, it->find("\nC++ stack traceback:") - 7));
        }
        return lines;
    }

private:
    std::string m_marker;
    static inline int s_count = 0;
};

// A fresh script state with the widget class, a dispatcher whose deferred work the test runs with
// poll(). Style text parses as written in a file
// of the given source.
class StyleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        uibindings::registerWidgetClasses();
    }

    void TearDown() override
    {
        g_dispatcher.poll();
        g_lua.closeState();
    }

    static QMMLNodePtr style(const std::string& text, const std::string& source = "/ui/test.qmui")
    {
        return parseStyle(text, source);
    }

    static UIWidgetPtr styled(const std::string& text)
    {
        const UIWidgetPtr widget = UIWidget::create();
        widget->setStyleFromNode(style(text));
        return widget;
    }

    void poll() { g_dispatcher.poll(); }

    std::vector<std::string> errors() const { return m_log.errors(); }

    // The script value stored in a widget's field, as text ("nil" when there is none).
    static std::string field(const UIWidgetPtr& widget, const std::string& name)
    {
        widget->luaGetField(name);
        g_lua.getGlobal("tostring");
        g_lua.insert(-2);
        g_lua.safeCall(1, 1);
        return g_lua.popString();
    }

private:
    StyleLog m_log;
};
