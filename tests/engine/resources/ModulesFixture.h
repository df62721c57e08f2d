#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/core/Platform.h"
#include "engine/core/WorkerPool.h"
#include "engine/resources/Module.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <sstream>
#include <string>
#include <vector>

// A temporary directory mounted as the root of the virtual file system, a fresh script state and
// an empty module manager on a desktop Linux platform, per test. Log lines written to standard
// output during the test are collected by capture().
class ModulesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        PHYSFS_permitSymbolicLinks(1);
        m_root = m_dir.path().string() + "/";
        ASSERT_TRUE(g_resources.addSearchPath(m_root));
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_platform.setDevice({Platform::DeviceType::Desktop, Platform::OperatingSystem::Linux});
        g_resources.installScriptHooks();
        g_lua.init();
    }

    void TearDown() override
    {
        endCapture();
        g_asyncDispatcher.waitForIdle();
        g_modules.clear();
        g_lua.closeState();
        g_resources.removeScriptHooks();
        g_resources.removeSearchPath(m_root);
        PHYSFS_deinit();
    }

    // Writes a file below the mounted root ("mod/mod.qmmod").
    void write(const std::string& relative, const std::string& contents) { m_dir.write(relative, contents); }

    // Runs a chunk in the main globals.
    void run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        g_lua.safeCall(0, 0);
    }

    // The value of a global expression, as text ("nil" for nil, tables as "table").
    std::string eval(const std::string& expression)
    {
        g_lua.loadBuffer("return tostring(" + expression + ")", "@/test.lua");
        g_lua.safeCall(0, 1);
        return g_lua.popString();
    }

    ModulePtr discover(const std::string& file) { return g_modules.discoverModule(file); }

    void startCapture()
    {
        endCapture();
        testing::internal::CaptureStdout();
        m_capturing = true;
    }

    // The lines written since startCapture, without the line ends.
    std::vector<std::string> capturedLines()
    {
        std::vector<std::string> lines;
        std::istringstream in(endCapture());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string endCapture()
    {
        if (!m_capturing)
            return {};
        m_capturing = false;
        return testing::internal::GetCapturedStdout();
    }

    testing_support::TempDir m_dir;
    std::string m_root;
    bool m_capturing = false;
};
