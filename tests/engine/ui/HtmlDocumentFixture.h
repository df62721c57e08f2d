#pragma once

#include "engine/html/CssParser.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"
#include "engine/html/StyleSheet.h"
#include "engine/ui/HtmlStyleCascade.h"
#include "engine/ui/HtmlWidgetBuilder.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The UI manager with the styles of a generated UI file, and a script module that records every
// hook of the HTML front end with its arguments ("hook | receiver id | arguments...", a widget
// argument by its id, a table as {key=value,...} in key order) and defines "UIRadioGroup", whose
// groups are parentless widgets "group1", "group2"... Its attribute hook also sets a "text"
// attribute as the widget's text, as the client's modules do. A document pass runs the widget,
// cascade and attribute steps in the order the HTML manager runs them, under a parent widget
// without a node.
class HtmlDocumentTest : public UIManagerTest
{
protected:
    static constexpr uint32_t kDocumentId = 7;
    static constexpr const char* kModule = "mod";

    void SetUp() override
    {
        UIManagerTest::SetUp();
        write("html.qmui", "UIHTML < UIWidget\n"
                           "TextEdit < UITextEdit\n"
                           "QtCheckBox < UIWidget\n"
                           "QtComboBox < UIWidget\n"
                           "CheckBox < UIWidget\n"
                           "Panel < UIWidget\n"
                           "  color: #00ff00\n"
                           "Highlight < UIWidget\n"
                           "  color: #0000ff\n"
                           "Broken < UIMissingClass\n");
        ASSERT_TRUE(g_ui.importStyle("html.qmui"));
        run(R"(
            calls = {}
            local function show(value)
              if type(value) == 'table' then
                local keys = {}
                for key in pairs(value) do keys[#keys + 1] = key end
                table.sort(keys)
                local parts = {}
                for _, key in ipairs(keys) do parts[#parts + 1] = key .. '=' .. tostring(value[key]) end
                return '{' .. table.concat(parts, ',') .. '}'
              elseif type(value) == 'userdata' then
                return value:getId()
              end
              return tostring(value)
            end
            local function recorder(hook)
              return function(self, ...)
                local parts = { hook, self:getId() }
                for i = 1, select('#', ...) do parts[#parts + 1] = show(select(i, ...)) end
                calls[#calls + 1] = table.concat(parts, ' | ')
              end
            end
            for _, hook in ipairs({ '__childFor', 'addOptionFromHtml', '__onHtmlProcessFinished', 'addWidget' }) do
              UIWidget[hook] = recorder(hook)
            end
            local recordAttribute = recorder('__applyOrBindHtmlAttribute')
            function UIWidget:__applyOrBindHtmlAttribute(name, value, ...)
              recordAttribute(self, name, value, ...)
              if name == 'text' then self:setText(value) end
            end
            groupsMade = 0
            UIRadioGroup = {}
            function UIRadioGroup.create()
              groupsMade = groupsMade + 1
              local group = UIWidget.create()
              group:setId('group' .. groupsMade)
              return group
            end
        )");
        parent = g_ui.createWidget("UIWidget", g_ui.getRootWidget());
        ASSERT_NE(parent, nullptr);
        newLines();
    }

    void TearDown() override
    {
        for (auto& [name, group] : radioGroups)
            group->destroy();
        radioGroups.clear();
        parent->destroy();
        widgets.clear();
        document.reset();
        UIManagerTest::TearDown();
    }

    // Parses the markup and makes the widgets of the top-level nodes.
    void build(const std::string& html)
    {
        document = parseHtml(html);
        const std::vector<HtmlNodePtr> topLevel = document->children;
        for (const HtmlNodePtr& node : topLevel)
            createWidgetFromNode(node, parent, kDocumentId, kModule, widgets);
    }

    void cascade(const std::vector<std::string>& sheets)
    {
        for (const std::string& sheet : sheets)
            applyStyleSheet(document.get(), css::parse(sheet));
    }

    void applyAttributes()
    {
        for (const UIWidgetPtr& widget : widgets)
            applyAttributesAndStyles(widget.get(), widget->getHtmlNode().get(), radioGroups, kModule);
    }

    // The whole pass: widgets, style sheets, then attributes and styles.
    void pass(const std::string& html, const std::vector<std::string>& sheets = {})
    {
        build(html);
        cascade(sheets);
        applyAttributes();
    }

    HtmlNodePtr node(const std::string& selector) const { return document->querySelector(selector); }
    UIWidgetPtr widget(const std::string& selector) const
    {
        const HtmlNodePtr found = node(selector);
        return found ? found->widget : nullptr;
    }

    // The recorded calls of the hooks whose names start with `prefix`, oldest first; they are
    // forgotten, the others kept for later calls.
    std::vector<std::string> takeCalls(const std::string& prefix = "")
    {
        g_lua.loadBuffer("local all = calls; calls = {}; return table.concat(all, '\\n')", "@/calls.lua");
        g_lua.safeCall(0, 1);
        const std::string joined = g_lua.popString();
        for (size_t start = 0; start < joined.size();) {
            size_t end = joined.find('\n', start);
            if (end == std::string::npos)
                end = joined.size();
            m_calls.push_back(joined.substr(start, end - start));
            start = end + 1;
        }
        std::vector<std::string> found;
        std::vector<std::string> kept;
        for (std::string& call : m_calls)
            (call.starts_with(prefix) ? found : kept).push_back(std::move(call));
        m_calls = std::move(kept);
        return found;
    }

    UIWidgetPtr parent;
    HtmlNodePtr document;
    std::vector<UIWidgetPtr> widgets;
    HtmlRadioGroups radioGroups;

private:
    std::vector<std::string> m_calls;
};
