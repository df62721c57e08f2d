#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/html/HtmlNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/engine/ui/StyleFixture.h"

#include <fmt/format.h>

#include <string>
#include <vector>

// Opens the text caches and buffers of a widget to the tests, and counts its text layouts.
class TextProbe : public UIWidget
{
public:
    void updateText() override
    {
        ++layouts;
        UIWidget::updateText();
    }
    const CoordsBufferPtr& textCoords() const { return m_textCoordsBuffer; }
    const std::vector<ColorCoordsBuffer>& colorCoords() const { return m_colorCoordsBuffers; }
    const CoordsBufferPtr& imageCoords() const { return m_imageCoordsBuffer; }
    const Rect& textCachedScreenCoords() const { return m_textCachedScreenCoords; }
    void setDisplayMode(DisplayType display) { m_display = display; }
    int layouts = 0;
};

// A fresh script state with the widget classes, a dispatcher polled by the test, the HTML tasks
// read back from the widgets, and the generated font "label" (8 x 10 cells, glyph height 8, widths from the
// sheet) as every new widget's font. Fonts need the window's GL context (suites named X11*).
class WidgetTextTest : public FontFiles<GlTextureTest>
{
protected:
    void SetUp() override
    {
        FontFiles<GlTextureTest>::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_lua.registerClass<TextProbe, UIWidget>();
        font = importFont("label");
        ASSERT_NE(font, nullptr);
        // The first import is the default font; the widgets start with the widget default.
        g_fonts.setDefaultWidgetFont(font);
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : widgets)
            if (!widget->isDestroyed())
                widget->destroy();
        widgets.clear();
        g_dispatcher.poll();
        g_lua.closeState();
        font.reset();
        FontFiles<GlTextureTest>::TearDown();
    }

    std::shared_ptr<TextProbe> make(const std::string& id = "label")
    {
        auto widget = std::make_shared<TextProbe>();
        widget->setId(id);
        widgets.push_back(widget);
        return widget;
    }

    // A widget standing for an HTML node of the given type, with a computed "white-space".
    std::shared_ptr<TextProbe> makeHtml(const std::string& id, HtmlNode::Type type = HtmlNode::Type::Element,
                                        const std::string& whiteSpace = "")
    {
        auto widget = make(id);
        auto node = std::make_shared<HtmlNode>();
        node->type = type;
        if (!whiteSpace.empty())
            node->inlineStyle()["white-space"] = whiteSpace;
        widget->setHtmlNode(node);
        return widget;
    }

    // Raises "onTextChange" and "onFontChange" into the script list `events`.
    void watchEvents(const UIWidgetPtr& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal("watched");
        g_lua.loadBuffer("events = {}\n"
                         "function watched.onTextChange(self, text, old) table.insert(events, 'text ' .. text .. '<' .. old) end\n"
                         "function watched.onFontChange(self, font) table.insert(events, 'font ' .. font) end\n",
                         "@/test.lua");
        g_lua.safeCall(0, 0);
    }
    std::string takeEvents()
    {
        g_lua.evaluateExpression("table.concat(events, '; ')", "@/test.lua");
        std::string text = g_lua.popString();
        g_lua.loadBuffer("events = {}", "@/test.lua");
        g_lua.safeCall(0, 0);
        return text;
    }
    // The HTML tasks the made widgets are queued for ("size", "place"), in making order; the
    // marks are taken off, so a flush after this does nothing for them.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> taken;
        for (const UIWidgetPtr& widget : widgets) {
            std::string kinds;
            if (widget->hasProp(PropHtmlSizeTask))
                kinds += " size";
            if (widget->hasProp(PropHtmlPlacementTask))
                kinds += " place";
            if (!kinds.empty())
                taken.push_back("task " + widget->getId() + kinds);
            widget->setProp(static_cast<FlagProp>(PropHtmlSizeTask | PropHtmlPlacementTask), false);
        }
        return taken;
    }

    // The layout width of `text` in the label font (no spacing), and its glyph height.
    static int width(std::string_view text)
    {
        const fontfixtures::GlyphSheet sheet;
        int total = 0;
        for (const char c : text)
            total += c == ' ' ? sheet.cellWidth : fontfixtures::measuredWidth(sheet, static_cast<uint8_t>(c));
        return total;
    }
    static constexpr int GlyphHeight = 8;

    BitmapFontPtr font;
    std::vector<UIWidgetPtr> widgets;
    std::vector<std::string> calls;
};
