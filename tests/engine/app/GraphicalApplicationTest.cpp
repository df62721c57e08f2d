#include "engine/app/GraphicalApplication.h"

#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <physfs.h>

#include <algorithm>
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

} // namespace

// An exception escaping the logic loop used to leave the render loop drawing a client that no
// longer handled anything. It is logged, and the application stops as after a close.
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
    setenv(FreshProcessVariable, "1", 1);
    testing_support::SpawnedProcess copy(
        std::filesystem::read_symlink("/proc/self/exe"),
        {"--gtest_filter=GraphicalApplication.ExceptionEscapingTheLogicLoopStopsTheApplicationWithFailure"},
        std::filesystem::current_path());
    unsetenv(FreshProcessVariable);
    EXPECT_EQ(copy.waitForExit(), 0) << copy.output();
    EXPECT_NE(copy.output().find("[  PASSED  ] 1 test."), std::string::npos) << copy.output();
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
