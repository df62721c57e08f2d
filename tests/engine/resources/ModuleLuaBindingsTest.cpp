/*
 * Checks that Lua scripts can drive the module manager and single modules through the registered
 * bindings. Two module descriptions are written to disk, discovered and loaded from script, and
 * Lua expressions are then evaluated and compared as text.
 */
#include "engine/resources/ModuleLuaBindings.h"

#include "tests/engine/resources/ModulesFixture.h"

#include <gtest/gtest.h>

#include <string>

class ModuleBindings : public ModulesTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the bindings are registered before a test runs any
        // script.
        ModulesTest::SetUp();
        modulebindings::registerModuleManager();
        modulebindings::registerModuleClass();
    }
};

TEST_F(ModuleBindings, ScriptsDriveTheManagerAndTheModules)
{
    write("alpha/alpha.qmmod", "Module\n"
                               "  name: alpha\n"
                               "  description: first\n"
                               "  author: a\n"
                               "  website: w\n"
                               "  version: 3\n"
                               "  autoload: true\n"
                               "  autoload-priority: 7\n"
                               "  sandboxed: true\n"
                               "  @onLoad: current = g_modules.getCurrentModule():getName()\n");
    write("beta/beta.qmmod", "Module\n  name: beta\n  reloadable: false\n  dependencies: [alpha]\n");
    // The limit of 10 admits alpha with its priority of 7; beta has no autoload key and stays
    // unloaded.
    run("g_modules.discoverModules()\n"
        "g_modules.autoLoadModules(10)\n"
        "alpha = g_modules.getModule('alpha')\n"
        "beta = g_modules.getModule('beta')\n");

    // The order matters: beta:load() changes the state for the cases after it. Alpha then has a
    // loaded dependent and can be neither unloaded nor reloaded, and beta, loaded last, moves to
    // the front of the list.
    const std::pair<std::string, std::string> cases[] = {
        {"alpha:isLoaded()", "true"},
        {"alpha:getSandbox().current", "alpha"},
        {"alpha:getSandbox() == package.loaded.alpha", "true"},
        {"g_modules.getCurrentModule()", "nil"},
        {"alpha:getDescription() .. alpha:getAuthor() .. alpha:getWebsite() .. alpha:getVersion()", "firstaw3"},
        {"alpha:isAutoLoad()", "true"},
        {"alpha:getAutoLoadPriority()", "7"},
        {"alpha:isSandboxed()", "true"},
        {"alpha:isReloadble()", "true"},
        {"alpha.isReloadable", "nil"},
        {"beta:isReloadble()", "false"},
        {"beta:load()", "true"},
        {"alpha:canUnload()", "false"},
        {"alpha:canReload()", "false"},
        {"g_modules.getModules()[1]:getName()", "beta"},
        {"#g_modules.getModules()", "2"},
        {"g_modules.getModule('gamma')", "nil"},
        {"g_modules.discoverModule('/gamma/gamma.qmmod')", "nil"},
    };
    startCapture();
    for (const auto& [expression, value] : cases) {
        SCOPED_TRACE(expression);
        EXPECT_EQ(eval(expression), value);
    }
    endCapture();

    // Beta goes first because alpha cannot be reloaded while beta is loaded.
    run("beta:unload()\nalpha:reload()\ng_modules.unloadModules()");
    EXPECT_EQ(eval("alpha:isLoaded() or beta:isLoaded()"), "false");
    run("g_modules.reloadModules()\ng_modules.ensureModuleLoaded('alpha')");
    EXPECT_EQ(eval("alpha:isLoaded()"), "true");
}
