#include "engine/app/GraphicalApplication.h"

#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/core/ThreadId.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Set in the environment of a copy of this test program that runs one test in a fresh process.
constexpr const char* FreshProcessVariable = "QUILLMAR_TEST_FRESH_PROCESS";

bool logged(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Runs the named test of this suite in a copy of this program with FreshProcessVariable set.
void expectPassesInFreshProcess(const std::string& test)
{
    setenv(FreshProcessVariable, "1", 1);
    testing_support::SpawnedProcess copy(std::filesystem::read_symlink("/proc/self/exe"),
                                         {"--gtest_filter=GraphicalApplication." + test},
                                         std::filesystem::current_path());
    unsetenv(FreshProcessVariable);
    EXPECT_EQ(copy.waitForExit(), 0) << copy.output();
    EXPECT_NE(copy.output().find("[  PASSED  ] 1 test."), std::string::npos) << copy.output();
}

} // namespace

// An exception escaping the logic loop is logged and stops the application as after a close,
// with failure; the render loop must not go on drawing a client that handles nothing.
TEST(GraphicalApplication, ExceptionEscapingTheLogicLoopStopsTheApplicationWithFailure)
{
    if (std::getenv(FreshProcessVariable)) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        std::vector<std::string> args{"program"};
        GraphicalApplication app;
        Application::ServiceHooks hooks;
        hooks.poll = [&app] {
            if (app.isRunning())
                throw std::runtime_error("logic step broke");
        };
        // The UI root made by init is a script object like every widget.
        hooks.registerLuaFunctions = [] { uibindings::registerWidgetClasses(); };
        app.addServiceHooks(std::move(hooks));
        app.init(args, nullptr);
        app.run();
        EXPECT_EQ(app.getExitCode(), -1);
        EXPECT_FALSE(app.isRunning());
        app.deinit();
        EXPECT_FALSE(g_window.isVisible());
        // Lines logged off the logic thread while it ran reach the log with the last poll.
        const std::vector<std::string> lines = testing_support::loggedTexts(g_logger);
        EXPECT_TRUE(logged(lines, "Worker pool job failed: logic step broke"));
        EXPECT_TRUE(logged(lines, "The logic loop stopped by an exception; the application closes"));
        app.terminate();
        EXPECT_TRUE(app.isTerminated());
        return;
    }
    expectPassesInFreshProcess("ExceptionEscapingTheLogicLoopStopsTheApplicationWithFailure");
}

// init makes the texture manager's empty texture and hands the context's sprite size to the draw
// pools; a context without one keeps theirs. terminate releases the texture.
TEST(GraphicalApplication, InitMakesTheEmptyTextureAndTakesTheContextsSpriteSize)
{
    constexpr const char* SpriteSizeVariable = "QUILLMAR_TEST_SPRITE_SIZE";
    if (const char* given = std::getenv(SpriteSizeVariable)) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        const int spriteSize = std::atoi(given);
        std::vector<std::string> args{"program"};
        GraphicalApplication app;
        Application::ServiceHooks hooks;
        hooks.registerLuaFunctions = [] { uibindings::registerWidgetClasses(); };
        app.addServiceHooks(std::move(hooks));
        EXPECT_EQ(g_textures.getEmptyTexture(), nullptr);
        app.init(args, new GraphicalApplicationContext(uint8_t(spriteSize), nullptr));
        EXPECT_EQ(g_drawPool.getSpriteSize(), spriteSize == 0 ? DrawPoolManager::DefaultSpriteSize : spriteSize);
        const TexturePtr empty = g_textures.getEmptyTexture();
        ASSERT_NE(empty, nullptr);
        EXPECT_NE(empty->getId(), 0u);
        EXPECT_EQ(empty->getSize(), Size(1, 1));
        app.deinit();
        app.terminate();
        EXPECT_EQ(g_textures.getEmptyTexture(), nullptr);
        return;
    }
    for (const char* spriteSize : {"64", "0"}) {
        SCOPED_TRACE(spriteSize);
        setenv(SpriteSizeVariable, spriteSize, 1);
        testing_support::SpawnedProcess copy(
            std::filesystem::read_symlink("/proc/self/exe"),
            {"--gtest_filter=GraphicalApplication.InitMakesTheEmptyTextureAndTakesTheContextsSpriteSize"},
            std::filesystem::current_path());
        unsetenv(SpriteSizeVariable);
        EXPECT_EQ(copy.waitForExit(), 0) << copy.output();
        EXPECT_NE(copy.output().find("[  PASSED  ] 1 test."), std::string::npos) << copy.output();
    }
}

// The window's input listeners see every event the running application handles, after one
// another in the order they were added, on the logic thread.
TEST(GraphicalApplication, InputListenersSeeEveryHandledEventInRegistrationOrderOnTheLogicThread)
{
    if (std::getenv(FreshProcessVariable)) {
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        std::vector<std::string> args{"program"};
        GraphicalApplication app;

        struct Seen
        {
            char listener;
            Fw::InputEventType type;
            bool onLogicThread;
        };
        std::vector<Seen> seen;
        const auto record = [&seen](char listener, const InputEvent& event) {
            seen.push_back({listener, event.type, g_eventThreadId == stdext::getThreadId()});
        };

        Display* client = nullptr;
        bool sent = false;
        std::chrono::steady_clock::time_point deadline;
        Application::ServiceHooks hooks;
        hooks.registerLuaFunctions = [] { uibindings::registerWidgetClasses(); };
        // Once the loops run, the logic thread moves the pointer over the window twice and clicks.
        hooks.poll = [&] {
            if (!app.isRunning() || app.isStopping())
                return;
            if (!sent) {
                sent = true;
                seen.clear();
                deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                client = XOpenDisplay(nullptr);
                ASSERT_NE(client, nullptr);
                const Window window = dynamic_cast<X11Window&>(g_window).windowId();
                XWarpPointer(client, None, window, 0, 0, 0, 0, 10, 20);
                XWarpPointer(client, None, window, 0, 0, 0, 0, 30, 40);
                XTestFakeButtonEvent(client, 1, True, CurrentTime);
                XTestFakeButtonEvent(client, 1, False, CurrentTime);
                XSync(client, False);
            } else if (std::chrono::steady_clock::now() > deadline) {
                app.exit();
            }
        };
        app.addServiceHooks(std::move(hooks));
        app.init(args, nullptr);
        g_window.addInputListener([&](const InputEvent& event) { record('a', event); });
        g_window.addInputListener([&](const InputEvent& event) {
            record('b', event);
            if (event.type == Fw::InputEventType::MouseRelease)
                app.exit();
        });
        app.run();
        if (client)
            XCloseDisplay(client);

        ASSERT_EQ(seen.size() % 2, 0u);
        std::vector<Fw::InputEventType> types;
        for (size_t i = 0; i < seen.size(); i += 2) {
            EXPECT_EQ(seen[i].listener, 'a');
            EXPECT_EQ(seen[i + 1].listener, 'b');
            EXPECT_EQ(seen[i].type, seen[i + 1].type);
            EXPECT_TRUE(seen[i].onLogicThread && seen[i + 1].onLogicThread);
            types.push_back(seen[i].type);
        }
        for (const Fw::InputEventType type :
             {Fw::InputEventType::MouseMove, Fw::InputEventType::MousePress, Fw::InputEventType::MouseRelease})
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << int(type);
        app.deinit();
        app.terminate();
        return;
    }
    expectPassesInFreshProcess("InputListenersSeeEveryHandledEventInRegistrationOrderOnTheLogicThread");
}
