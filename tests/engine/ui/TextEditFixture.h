#pragma once

#include "engine/core/Clock.h"
#include "engine/core/InputEvent.h"
#include "engine/core/Platform.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UITextEdit.h"
#include "tests/engine/ui/WidgetTextFixture.h"

#include <memory>
#include <string>

// Text edits laid out in the generated font "fixed": every glyph 8 x 8, lines 10 pixels apart
// (spacing 0 2), the widget font of every new widget. g_ui runs with a root of 200 x 200, the
// clock is driven by the test, and script events land in the list `events`.
class TextEditTest : public WidgetTextTest
{
protected:
    static constexpr int Glyph = 8;
    static constexpr int LineStep = 10;

    void SetUp() override
    {
        g_clock.setMicros(0);
        WidgetTextTest::SetUp();
        fixed = importFont("fixed", {"fixed-glyph-width: 8", "spacing: 0 2"});
        ASSERT_NE(fixed, nullptr);
        g_fonts.setDefaultWidgetFont(fixed);
        g_platform.setDevice({Platform::DeviceType::Desktop, Platform::OperatingSystem::Linux});
        uibindings::registerUIManager();
        g_ui.init();
        g_ui.getRootWidget()->setRect({0, 0, 200, 200});
        g_dispatcher.poll();
    }

    void TearDown() override
    {
        g_ui.terminate();
        fixed.reset();
        WidgetTextTest::TearDown();
    }

    // A text edit in the root with the given rectangle and text, the cursor where setText left it.
    std::shared_ptr<UITextEdit> edit(const std::string& text = "", const Rect& rect = {0, 0, 100, 20})
    {
        auto widget = UITextEdit::create();
        widgets.push_back(widget);
        g_ui.getRootWidget()->addChild(widget);
        widget->setRect(rect);
        widget->setText(text);
        g_dispatcher.poll();
        return widget;
    }

    // Script events of the edit: text changes and area updates, as lines in `events`.
    void watchEdit(const std::shared_ptr<UITextEdit>& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal("watched");
        run("events = {}\n"
            "function watched.onTextChange(self, text, old) table.insert(events, 'text ' .. text .. '<' .. old) end\n"
            "function watched.onTextAreaUpdate(self, o, v, t)\n"
            "  table.insert(events, string.format('area %d,%d %dx%d %dx%d', o.x, o.y, v.width, v.height, t.width, t.height))\n"
            "end\n");
    }

    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        g_lua.safeCall(0, 0);
    }

    static void key(Fw::Key code, int modifiers = 0)
    {
        InputEvent event;
        event.type = Fw::InputEventType::KeyPress;
        event.keyCode = code;
        event.keyboardModifiers = modifiers;
        g_ui.inputEvent(event);
    }

    static void type(const std::string& text)
    {
        InputEvent event;
        event.type = Fw::InputEventType::KeyText;
        event.keyText = text;
        g_ui.inputEvent(event);
    }

    BitmapFontPtr fixed;
};
