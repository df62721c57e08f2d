#include "game/session/Client.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/map/Map.h"
#include "game/session/Game.h"
#include "tests/game/session/RecordingMapWidget.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Set in the environment of a copy of this test program that runs one test in a fresh process.
constexpr const char* FreshProcessVariable = "QUILLMAR_TEST_FRESH_PROCESS";

// The real application's loops with g_client as its draw hooks, online without a server: every
// third logic iteration a script destroys the game map widget and makes a new one, while the pool
// jobs of the iterations between draw with the widget they were given. Under the thread sanitizer
// this is the check that the jobs and the replacement do not race.
TEST(ClientLoop, PoolJobsDrawWhileAScriptReplacesTheMapWidget)
{
    if (!std::getenv(FreshProcessVariable)) {
        setenv(FreshProcessVariable, "1", 1);
        testing_support::SpawnedProcess copy(std::filesystem::read_symlink("/proc/self/exe"),
                                             {"--gtest_filter=ClientLoop.PoolJobsDrawWhileAScriptReplacesTheMapWidget"},
                                             std::filesystem::current_path());
        unsetenv(FreshProcessVariable);
        EXPECT_EQ(copy.waitForExit(std::chrono::minutes(3)), 0) << copy.output();
        EXPECT_NE(copy.output().find("[  PASSED  ] 1 test."), std::string::npos) << copy.output();
        return;
    }

    constexpr int Replacements = 40;
    ASSERT_NE(PHYSFS_init(nullptr), 0);
    // The map atlas stays small under the software renderer.
    setenv("QUILLMAR_MAX_TEXTURE_SIZE", "2048", 1);
    std::vector<std::string> args{"program"};
    PoolRequests requests;
    int polls = 0, replaced = 0;

    Application::ServiceHooks hooks;
    hooks.registerLuaFunctions = [&requests] {
        uibindings::registerUIManager();
        uibindings::registerWidgetClasses();
        g_lua.registerClass<RecordingMapWidget, UIWidget>();
        g_lua.bindGlobalFunction("newMapWidget", [&requests] {
            auto widget = std::make_shared<RecordingMapWidget>(requests);
            widget->setId(std::string(Client::MapPanelId));
            widget->prepareEveryPool = true;
            widget->fillMap = [] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color(255, 0, 0)); };
            g_ui.getRootWidget()->addChild(widget);
            return widget;
        });
    };
    // Twice per logic iteration: before and after g_dispatcher.
    hooks.poll = [&] {
        if (!g_app.isRunning() || g_app.isStopping() || ++polls % 6 != 0)
            return;
        if (replaced == Replacements) {
            g_app.exit();
            return;
        }
        ++replaced;
        g_lua.loadBuffer("local old = g_ui.getRootWidget():recursiveGetChildById('gameMapPanel')\n"
                         "if old then old:destroy() end\n"
                         "newMapWidget()\n",
                         "@/replace.lua");
        g_lua.safeCall(0, 0);
    };
    g_app.addServiceHooks(std::move(hooks));
    g_app.init(args, new GraphicalApplicationContext(
                         0, std::shared_ptr<ApplicationDrawEvents>(std::shared_ptr<void>(), &g_client)));
    g_map.init();
    g_game.init();
    g_game.processGameStart();

    g_app.run();
    g_client.releaseMapWidget();
    EXPECT_EQ(g_app.getExitCode(), 0);
    EXPECT_EQ(replaced, Replacements);

    const std::vector<std::string> seen = requests.take();
    const auto count = [&](const std::string& entry) { return std::count(seen.begin(), seen.end(), entry); };
    EXPECT_EQ(count("destroyed widget drawn"), 0);
    // Each widget was found by a map request and drew the map of the iterations it lived; the
    // pool jobs drew through it as well.
    EXPECT_GE(count("widget 0"), 2 * Replacements);
    EXPECT_GE(count("widget 3"), Replacements);
    EXPECT_EQ(count("widget 1"), 0);

    g_game.terminate();
    g_map.clean();
    g_app.deinit();
    g_app.terminate();
}

} // namespace
