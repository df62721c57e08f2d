#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/map/Minimap.h"
#include "game/session/Client.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/engine/ui/ForegroundDrawTarget.h"
#include "tests/engine/ui/UIManagerFixture.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The game widgets as the program runs them: a fresh script state with the engine's widget classes
// and the game's script API, the UI manager with its root, the real layouts, a driven clock, a
// g_dispatcher the test polls by hand and an empty minimap. `Base` mounts the temporary resource
// root (and, for the X11 suites, makes the window's GL context current).
template<class Base> class GameWidgets : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_clock.setMicros(0);
        g_lua.init();
        uibindings::registerUIManager();
        gamescripttest::registerScriptApi();
        g_ui.init();
        g_minimap.init();
        WindowPointer::moveTo({-100, -100});
        m_logMark = testing_support::loggedLines(g_logger).size();
    }

    void TearDown() override
    {
        WindowPointer::moveTo({0, 0});
        for (const UIWidgetPtr& widget : m_made)
            if (!widget->isDestroyed())
                widget->destroy();
        m_made.clear();
        g_ui.terminate();
        g_dispatcher.poll();
        g_minimap.clean();
        g_lua.closeState();
        Base::TearDown();
    }

    // A widget destroyed at the end of the test (parents, children and layouts hold each other).
    template<class W> std::shared_ptr<W> make(const Rect& rect = Rect(0, 0, 100, 100))
    {
        auto widget = std::make_shared<W>();
        widget->setRect(rect);
        m_made.push_back(widget);
        return widget;
    }

    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        g_lua.safeCall(0, 0);
    }
    std::string eval(const std::string& expression)
    {
        g_lua.loadBuffer("return tostring(" + expression + ")", "@/eval.lua");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }
    void setGlobal(const char* name, const UIWidgetPtr& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
    }

    // The lines logged since the last call at warning level or above, with their prefixes.
    std::vector<std::string> newWarnings()
    {
        const auto lines = testing_support::loggedLines(g_logger);
        std::vector<std::string> found;
        for (size_t i = m_logMark; i < lines.size(); ++i)
            if (lines[i].level >= Fw::LogLevel::Warning)
                found.push_back(lines[i].line);
        m_logMark = lines.size();
        return found;
    }

    void setMillis(int64_t millis) { g_clock.setMicros(millis * 1000); }

    std::vector<UIWidgetPtr> m_made;
    size_t m_logMark = 0;
};

// Without a window: operations, style, events and layouts.
using GameWidgetTest = GameWidgets<TextureFilesTest>;

// Drawn into a frame buffer standing in for the window, with the generated font "label" as every
// new widget's font. Suites named X11*.
class GameWidgetDrawTest : public GameWidgets<FontFiles<GlTextureTest>>
{
protected:
    void SetUp() override
    {
        g_graphics.setMaxTextureSize(DrawPoolManager::ForegroundAtlasSize);
        GameWidgets<FontFiles<GlTextureTest>>::SetUp();
        font = importFont("label");
        ASSERT_NE(font, nullptr);
        g_fonts.setDefaultWidgetFont(font);
    }

    void TearDown() override
    {
        if (target)
            widgetdrawing::closeForegroundTarget(target);
        GameWidgets<FontFiles<GlTextureTest>>::TearDown();
        font.reset();
        g_graphics.setMaxTextureSize(-1);
    }

    void openTarget(const Size& size)
    {
        targetSize = size;
        target = widgetdrawing::openForegroundTarget(size);
    }

    // The widget drawn as the UI draws it, over a grey window; then the pixel at (x, y) reads back.
    void drawn(const UIWidgetPtr& widget)
    {
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_drawPool.preDraw(
            DrawPoolType::Foreground,
            [&] { widget->draw(Rect(0, 0, targetSize.width(), targetSize.height()), DrawPoolType::Foreground); },
            nullptr, Rect(0, 0, targetSize.width(), targetSize.height()));
        g_painter->setClipRect(Rect());
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }
    std::array<int, 4> pixelAt(int x, int y) const { return readPixel(x, y, targetSize.height()); }

    BitmapFontPtr font;
    std::unique_ptr<FrameBuffer> target;
    Size targetSize;
};
