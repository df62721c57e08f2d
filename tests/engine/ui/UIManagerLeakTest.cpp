#include "engine/ui/UIManager.h"

#include "engine/resources/ModuleManager.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Destroying the widget that grabbed the mouse or the keyboard gives the grab back to the root.
TEST_F(UIManagerTest, DestroyingAGrabbingWidgetGivesTheGrabBackToTheRoot)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr grabber = UIWidget::create();
    root->addChild(grabber);
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    grabber->grabMouse();
    grabber->grabKeyboard();
    EXPECT_TRUE(g_ui.isMouseGrabbed());
    EXPECT_TRUE(g_ui.isKeyboardGrabbed());
    EXPECT_EQ(g_ui.getMouseReceiver(), grabber);
    grabber->destroy();
    EXPECT_FALSE(g_ui.isMouseGrabbed());
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    // A destroyed widget takes no grab.
    grabber->grabMouse();
    EXPECT_FALSE(g_ui.isMouseGrabbed());
}

// The check of destroyed widgets runs only with the live reload on: after 1000 ms of the frame
// clock and one more millisecond, each widget something still holds is reported once. The reload
// cannot be switched off again, so that half runs in a child process.
TEST_F(UIManagerTest, DestroyedWidgetsStillHeldAreReportedOnceWithTheLiveReloadOn)
{
    const auto child = [](const std::string& id) {
        const UIWidgetPtr widget = UIWidget::create();
        widget->setId(id);
        g_ui.getRootWidget()->addChild(widget);
        return widget;
    };
    const auto advance = [](int64_t millis) {
        g_clock.setMicros(g_clock.micros() + millis * 1000);
        g_dispatcher.poll();
    };
    ASSERT_FALSE(g_modules.isAutoReloadEnabled());
    UIWidgetPtr held = child("held");
    held->destroy();
    advance(1001);
    advance(2);
    EXPECT_TRUE(newLines().empty());

    // What each step logged, as "<step>:<lines>" joined by " ", written to the error stream.
    const auto transcript = [&] {
        std::string text;
        g_modules.enableAutoReload();
        const UIWidgetPtr kept = child("held");
        kept->destroy();
        // "dropped" has no share left but the check's own.
        child("dropped")->destroy();
        for (const int step : {999, 1, 1, 2000}) {
            advance(step);
            text += std::to_string(step) + ":";
            for (const std::string& line : newLines())
                text += line;
            text += " ";
        }
        // A shut-down with a check pending drops it safely.
        child("late")->destroy();
        g_ui.terminate();
        advance(2000);
        text += "after:" + std::to_string(newLines().size());
        return text;
    };
    const std::string expected =
        "999: 1: 1:WARNING: widget 'held' destroyed but still have 1 reference(s) left 2000: after:0";
    EXPECT_EXIT(
        {
            const std::string text = transcript();
            std::fprintf(stderr, "%s\n", text.c_str());
            // The child ends here, without the fixture's tear-down: its script state closes as
            // there, or what the state holds would be reported as leaked at the exit.
            g_lua.closeState();
            std::exit(text == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
