#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/core/PlatformWindow.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/ui/UIManagerTestPeer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <string>
#include <vector>

// A temporary directory mounted as the resource root, a fresh script state with the widget classes
// and "g_ui", a desktop Linux platform, a driven clock and g_ui initialised, per test.
class UIManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        m_root = m_dir.path().string() + "/";
        ASSERT_TRUE(g_resources.addSearchPath(m_root));
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_clock.setMicros(0);
        g_platform.setDevice({Platform::DeviceType::Desktop, Platform::OperatingSystem::Linux});
        g_lua.init();
        uibindings::registerUIManager();
        uibindings::registerWidgetClasses();
        g_ui.init();
        WindowPointer::moveTo({-100, -100});
        m_logMark = testing_support::loggedLines(g_logger).size();
    }

    void TearDown() override
    {
        // Other suites of this program count on the pointer where the window starts it.
        WindowPointer::moveTo({0, 0});
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
        g_resources.removeSearchPath(m_root);
        PHYSFS_deinit();
    }

    void write(const std::string& relative, const std::string& text) { m_dir.write(relative, text); }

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

    // The lines logged since the last call at `level` or above, with their prefixes.
    std::vector<std::string> newLines(Fw::LogLevel level = Fw::LogLevel::Warning)
    {
        const auto lines = testing_support::loggedLines(g_logger);
        std::vector<std::string> found;
        for (size_t i = m_logMark; i < lines.size(); ++i)
            if (lines[i].level >= level)
                found.push_back(lines[i].line);
        m_logMark = lines.size();
        return found;
    }

    testing_support::TempDir m_dir;
    std::string m_root;
    size_t m_logMark = 0;
};
