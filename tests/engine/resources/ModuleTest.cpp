/*
 * Drives module descriptions and their Lua scripts through discovery, load, unload and reload, and
 * checks the getters, the Lua state and the log. Tests write files first, then call discover(),
 * which parses the description without running anything, and then load() or unload(), which run
 * the scripts and chunks. Effects are read back with eval() from the shared g_lua state, while
 * startCapture() has to come before the call whose log text is compared. Modules are registered in
 * g_modules and matched against g_platform at load time, so discovering, loading and changing the
 * device are separate steps whose order matters.
 */
#include "engine/resources/Module.h"

#include "engine/resources/ModuleManager.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/resources/ModulesFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace {

// Matches a whole line, so it suits messages whose full text is known; countLinesStartingWith()
// takes those with a variable tail.
bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t countLinesStartingWith(const std::vector<std::string>& lines, const std::string& start)
{
    // rfind with position 0 can only match at the very start, so it is a prefix test that doesn't
    // search the rest of the line.
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// Counts occurrences that do not overlap, since the search resumes behind each match: "aa" is
// found twice in "aaaa". The searched text must not be empty, or the search would never advance.
size_t countOf(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

// A description "<name>/<name>.qmmod" with the given key lines (indented by the caller's "  ").
std::string description(const std::string& name, const std::string& keys)
{
    return "Module\n  name: " + name + "\n" + keys;
}

} // namespace

using ModuleDescription = ModulesTest;

TEST_F(ModuleDescription, MissingKeysGiveTheDefaults)
{
    // Only the name is given, so the values checked below come from the defaults and not from the
    // file.
    write("plain/plain.qmmod", description("plain", ""));
    const ModulePtr module = discover("/plain/plain.qmmod");
    ASSERT_TRUE(module);

    EXPECT_EQ(module->getName(), "plain");
    EXPECT_TRUE(module->isEnabled());
    // Discovery registers the module but does not load it; enabled only means that a later load()
    // may run it.
    EXPECT_FALSE(module->isLoaded());
    EXPECT_FALSE(module->isAutoLoad());
    EXPECT_TRUE(module->isReloadable());
    EXPECT_FALSE(module->isSandboxed());
    EXPECT_EQ(module->getAutoLoadPriority(), 9999);
    EXPECT_EQ(module->getDescription(), "");
    EXPECT_EQ(module->getAuthor(), "");
    EXPECT_EQ(module->getWebsite(), "");
    EXPECT_EQ(module->getVersion(), "");
    EXPECT_TRUE(module->getDependencies().empty());
    EXPECT_TRUE(module->getScripts().empty());
    EXPECT_TRUE(module->getLoadLaterModules().empty());
    EXPECT_TRUE(module->getSupportedDevices().empty());
    EXPECT_TRUE(module->getLoadChunk().code.empty());
    EXPECT_TRUE(module->getUnloadChunk().name.empty());
}

// The same path is overwritten on each pass, so the module has to take the new number over the one
// read before: 9999, then 1000, then -5. The negative case shows that priorities are signed.
TEST_F(ModuleDescription, NullPriorityIsTheDefaultAndAnIntegerIsRead)
{
    const std::pair<std::string, int> cases[] = {{"~", 9999}, {"1000", 1000}, {"-5", -5}};
    for (const auto& [text, priority] : cases) {
        SCOPED_TRACE(text);
        write("prio/prio.qmmod", description("prio", "  autoload-priority: " + text + "\n"));
        const ModulePtr module = discover("/prio/prio.qmmod");
        ASSERT_TRUE(module);
        EXPECT_EQ(module->getAutoLoadPriority(), priority);
    }
}

TEST_F(ModuleDescription, EveryKeyIsRead)
{
    // The flags and the priority are all set to the opposite of, or a value other than, their
    // defaults, so a key that was skipped would show up as a failed check.
    write("full/full.qmmod", "Module\n"
                             "  name: full\n"
                             "  description: all keys\n"
                             "  author: someone\n"
                             "  website: example.org\n"
                             "  version: 1.2\n"
                             "  enabled: false\n"
                             "  autoload: true\n"
                             "  autoload-priority: 20\n"
                             "  reloadable: false\n"
                             "  sandboxed: true\n"
                             "  dependencies: [base, util]\n"
                             "  load-later:\n"
                             "    - later\n"
                             "  @onLoad: |\n"
                             "    x = 1\n"
                             "  @onUnload: x = nil\n");
    const ModulePtr module = discover("/full/full.qmmod");
    ASSERT_TRUE(module);

    EXPECT_EQ(module->getDescription(), "all keys");
    EXPECT_EQ(module->getAuthor(), "someone");
    EXPECT_EQ(module->getWebsite(), "example.org");
    EXPECT_EQ(module->getVersion(), "1.2");
    EXPECT_FALSE(module->isEnabled());
    EXPECT_TRUE(module->isAutoLoad());
    EXPECT_EQ(module->getAutoLoadPriority(), 20);
    EXPECT_FALSE(module->isReloadable());
    EXPECT_TRUE(module->isSandboxed());
    // The bracketed list here and the dashed list of load-later below are two spellings of the
    // same thing; both keep the order of the file.
    EXPECT_EQ(module->getDependencies(), (std::list<std::string>{"base", "util"}));
    EXPECT_EQ(module->getLoadLaterModules(), (std::list<std::string>{"later"}));
    EXPECT_EQ(module->getLoadChunk().name, "@/full/full.qmmod:15:[@onLoad]");
    // The block form after '|' keeps the newline at the end of its text, while the inline form
    // used for @onUnload has none.
    EXPECT_EQ(module->getLoadChunk().code, "x = 1\n");
    EXPECT_EQ(module->getUnloadChunk().name, "@/full/full.qmmod:17:[@onUnload]");
    EXPECT_EQ(module->getUnloadChunk().code, "x = nil");
}

TEST_F(ModuleDescription, ScriptEntriesResolveAgainstTheModuleDirectory)
{
    // The directory holds two scripts, one more in a subdirectory and a text file, so that a
    // wildcard has something to descend into and something to leave out.
    write("mod/lib/b.lua", "");
    write("mod/lib/a.lua", "");
    write("mod/lib/deep/c.lua", "");
    write("mod/lib/notes.txt", "");
    // Relative entries get the module's directory in front, an entry starting with '/' stays as it
    // is, and the .lua extension is dropped. Neither main.lua nor /shared/tools is written by this
    // test: plain entries are resolved without needing the file.
    write("mod/mod.qmmod", description("mod", "  scripts:\n"
                                              "    - main.lua\n"
                                              "    - /shared/tools\n"
                                              "    - lib/a.lua\n"
                                              "    - lib/*\n"
                                              "    - lib/*.lua\n"
                                              "    - main.lua\n"));
    const ModulePtr module = discover("/mod/mod.qmmod");
    ASSERT_TRUE(module);

    // A plain entry repeated is kept twice; a directory entry adds each listed script once.
    const std::list<std::string> expected = {"/mod/main",  "/shared/tools",   "/mod/lib/a",
                                             "/mod/lib/b", "/mod/lib/deep/c", "/mod/main"};
    EXPECT_EQ(module->getScripts(), expected);
}

TEST_F(ModuleDescription, DiscoveringAgainReplacesTheLists)
{
    // Appending on every discovery repeated the entries, and the scripts then ran twice per load.
    write("again/again.lua", "runs = (runs or 0) + 1");
    write("again/again.qmmod",
          description("again",
                      "  dependencies: [base]\n  scripts: [again.lua]\n  load-later: [x]\n  devices: [desktop]\n"));
    // The load further down fails if a dependency is not found, so base has to be discovered too.
    write("base/base.qmmod", description("base", ""));
    ASSERT_TRUE(discover("/base/base.qmmod"));
    const ModulePtr first = discover("/again/again.qmmod");
    const ModulePtr second = discover("/again/again.qmmod");
    // Rediscovery updates the registered module in place and returns the same object, so pointers
    // held from before see the new description.
    ASSERT_EQ(first, second);

    // Two discoveries of a one-entry list must leave one entry; appending would give 2 here and in
    // the three checks below.
    EXPECT_EQ(second->getDependencies().size(), 1u);
    EXPECT_EQ(second->getScripts().size(), 1u);
    EXPECT_EQ(second->getLoadLaterModules().size(), 1u);
    EXPECT_EQ(second->getSupportedDevices().size(), 1u);

    // The load-later module x is never discovered, so the load logs an error about it; the capture
    // takes that line. The load still succeeds.
    startCapture();
    EXPECT_TRUE(second->load());
    // The script counts its own runs in a main global, so a script listed twice would make this 2.
    EXPECT_EQ(eval("runs"), "1");

    // A key dropped from the description empties its list.
    write("again/again.qmmod", description("again", "  scripts: [again.lua]\n"));
    // The returned pointer is not needed, since second is the object being updated.
    discover("/again/again.qmmod");
    EXPECT_TRUE(second->getDependencies().empty());
    EXPECT_TRUE(second->getLoadLaterModules().empty());
}

TEST_F(ModuleDescription, BadDescriptionsAreLoggedAndGiveNoModule)
{
    struct Case
    {
        const char* contents;
        const char* error;
    };
    const Case cases[] = {
        {"Module\n  name: bad\n  enabled: yes\n",
         "ERROR: Unable to discover module from file '/bad/bad.qmmod': QMML error in '/bad/bad.qmmod:3': failed to "
         "cast node value 'yes' to type 'bool'"},
        {"Module\n  name: bad\n  autoload-priority: high\n",
         "ERROR: Unable to discover module from file '/bad/bad.qmmod': QMML error in '/bad/bad.qmmod:3': failed to "
         "cast node value 'high' to type 'int'"},
        {"Module\n  description: no name\n",
         "ERROR: Unable to discover module from file '/bad/bad.qmmod': QMML error in '/bad/bad.qmmod:1': child node "
         "with tag 'name' not found"},
        {"Other\n  name: bad\n",
         "ERROR: Unable to discover module from file '/bad/bad.qmmod': QMML error in '/bad/bad.qmmod': child node "
         "with tag 'Module' not found"},
        {"Module\n   name: bad\n",
         "ERROR: Unable to discover module from file '/bad/bad.qmmod': QMML error in '/bad/bad.qmmod' at line 2: "
         "must indent every 2 spaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        write("bad/bad.qmmod", c.contents);
        startCapture();
        EXPECT_FALSE(discover("/bad/bad.qmmod"));
        // Comparing the whole list also proves that a failure logs exactly one line.
        EXPECT_EQ(capturedLines(), std::vector<std::string>{c.error});
        // A failed first discovery registers nothing, so each case starts without a module of that
        // name.
        EXPECT_FALSE(g_modules.getModule("bad"));
    }

    startCapture();
    EXPECT_FALSE(discover("/bad/missing.qmmod"));
    const auto lines = capturedLines();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared; the reason for the failed open that follows the colon is left
    // free.
    EXPECT_EQ(lines[0].rfind("ERROR: Unable to discover module from file '/bad/missing.qmmod': ", 0), 0u) << lines[0];
}

// A failed rediscovery is not rolled back. Keys are stored one after another, so the new author is
// already in place when 'maybe' fails the cast to bool, and enabled keeps the false from the first
// discovery. The module stays registered in this mixed state.
TEST_F(ModuleDescription, FailedRediscoveryKeepsWhatWasReadBefore)
{
    write("keep/keep.qmmod", description("keep", "  author: first\n  enabled: false\n"));
    const ModulePtr module = discover("/keep/keep.qmmod");
    ASSERT_TRUE(module);

    write("keep/keep.qmmod", description("keep", "  author: second\n  enabled: maybe\n"));
    startCapture();
    EXPECT_FALSE(discover("/keep/keep.qmmod"));
    // The failed call returns null, yet the earlier module is neither removed nor joined by a
    // second one.
    EXPECT_EQ(g_modules.getModules().size(), 1u);
    EXPECT_EQ(module->getAuthor(), "second");
    EXPECT_FALSE(module->isEnabled());
}

TEST_F(ModuleDescription, DeviceEntriesNameDeviceAndSystem)
{
    using Type = Platform::DeviceType;
    using Os = Platform::OperatingSystem;
    struct Case
    {
        const char* entry;
        Type type;
        Os os;
    };
    // An entry is split at ':' into device and system, and each half is looked up on its own: an
    // unknown word gives None for that half only, as "phone:linux" gives None and Linux. The
    // lookup is case-sensitive, which is why "Desktop:Linux" gives None twice.
    const Case cases[] = {
        {"desktop", Type::Desktop, Os::None},     {"mobile:android", Type::Mobile, Os::Android},
        {"console:ios", Type::Console, Os::Ios},  {"phone:linux", Type::None, Os::Linux},
        {"Desktop:Linux", Type::None, Os::None},  {"browser:macos", Type::None, Os::MacOs},
        {"desktop:bsd", Type::Desktop, Os::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        write("dev/dev.qmmod", description("dev", std::string("  devices:\n    - ") + c.entry + "\n"));
        const ModulePtr module = discover("/dev/dev.qmmod");
        ASSERT_TRUE(module);
        // The file is rewritten for each case under the same name, so a size of 1 also needs the
        // records of the previous case to be gone.
        ASSERT_EQ(module->getSupportedDevices().size(), 1u);
        EXPECT_EQ(module->getSupportedDevices()[0].type, c.type);
        EXPECT_EQ(module->getSupportedDevices()[0].os, c.os);
    }

    // An entry that splits into nothing adds no record.
    write("dev/dev.qmmod", description("dev", "  devices:\n    - \":\"\n"));
    // The list was filled by the cases above, so the empty result also shows that this discovery
    // cleared it.
    ASSERT_TRUE(discover("/dev/dev.qmmod"));
    EXPECT_TRUE(g_modules.getModule("dev")->getSupportedDevices().empty());
}

using ModuleLoading = ModulesTest;

TEST_F(ModuleLoading, RunsScriptsThenTheLoadChunkAndUnloadRunsTheUnloadChunk)
{
    // The scripts append to this main global, so its order of entries is the order in which the
    // code ran. It has to exist before the load.
    run("trace = {}");
    // Records whether package.loaded already holds the module's sandbox table while the first
    // script runs, and not only once the load is over.
    write("seq/first.lua", "table.insert(trace, 'first:' .. tostring(package.loaded.seq == SEQ_SANDBOX))");
    write("seq/second.lua", "table.insert(trace, 'second')");
    write("seq/seq.qmmod", description("seq", "  scripts: [first, second.lua]\n"
                                              "  @onLoad: table.insert(trace, 'onLoad')\n"
                                              "  @onUnload: table.insert(trace, 'onUnload')\n"));
    const ModulePtr module = discover("/seq/seq.qmmod");
    ASSERT_TRUE(module);
    // Leaves the sandbox table on the Lua stack, and setGlobal takes it off again under a name the
    // script can compare with. The module has such a table although it is not sandboxed.
    module->getSandbox(&g_lua);
    g_lua.setGlobal("SEQ_SANDBOX");

    EXPECT_TRUE(module->load());
    EXPECT_TRUE(module->isLoaded());
    // Script entries work with and without the extension, and the load chunk runs only after the
    // last script, so it can use what the scripts defined.
    EXPECT_EQ(eval("table.concat(trace, ',')"), "first:true,second,onLoad");
    EXPECT_EQ(eval("package.loaded.seq == SEQ_SANDBOX"), "true");

    // A second load of a loaded module does nothing.
    EXPECT_TRUE(module->load());
    // Still the three entries of the first load; a repeated run would make it 6.
    EXPECT_EQ(eval("#trace"), "3");

    module->unload();
    EXPECT_FALSE(module->isLoaded());
    // With three entries from the load, the unload chunk writes the fourth.
    EXPECT_EQ(eval("trace[4]"), "onUnload");
    EXPECT_EQ(eval("package.loaded.seq"), "nil");

    // The module is already unloaded here, so reload() must not run the unload chunk again: the
    // trace below has a single onUnload, followed by a full second load.
    EXPECT_TRUE(module->reload());
    EXPECT_EQ(eval("table.concat(trace, ',')"), "first:true,second,onLoad,onUnload,first:true,second,onLoad");
    // Loading and unloading must leave the Lua stack balanced; a value left behind by any step
    // above would be counted here.
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ModuleLoading, ReloadOfAModuleNotLoadedJustLoadsIt)
{
    run("trace = {}");
    write("r/r.qmmod", description("r", "  @onLoad: table.insert(trace, 'load')\n"
                                        "  @onUnload: table.insert(trace, 'unload')\n"));
    const ModulePtr module = discover("/r/r.qmmod");
    EXPECT_TRUE(module->reload());
    // The unload half of the reload is skipped for a module that isn't loaded, so no 'unload'
    // comes before 'load'.
    EXPECT_EQ(eval("table.concat(trace, ',')"), "load");
}

TEST_F(ModuleLoading, SandboxKeepsTheModuleGlobalsAndIsEmptiedOnUnload)
{
    // Gives the sandboxed script something to read from outside: box.lua joins it to "main+box".
    run("shared = 'main'");
    write("box/box.lua", "boxed = shared .. '+box'\nfunction boxFunction() return boxed end");
    // The chunks run in the same environment as the scripts. The load chunk can therefore call
    // boxFunction, which exists only in the sandbox, and the unload chunk's write to shared must
    // not reach the main global.
    write("box/box.qmmod", description("box", "  sandboxed: true\n"
                                              "  scripts: [box]\n"
                                              "  @onLoad: fromChunk = boxFunction()\n"
                                              "  @onUnload: shared = 'written by unload'\n"));
    const ModulePtr module = discover("/box/box.qmmod");
    ASSERT_TRUE(module->load());

    // Writes stay in the sandbox; reads fall through to the main globals.
    EXPECT_EQ(eval("boxed"), "nil");
    EXPECT_EQ(eval("fromChunk"), "nil");
    // For a sandboxed module package.loaded holds its globals, which is how other code gets at
    // them.
    EXPECT_EQ(eval("package.loaded.box.boxed"), "main+box");
    EXPECT_EQ(eval("package.loaded.box.fromChunk"), "main+box");
    // The main globals are the environment again after the load.
    run("afterLoad = true");
    // rawget goes past metatables, so it proves that the key was written to the main table itself.
    EXPECT_EQ(eval("rawget(_G, 'afterLoad')"), "true");

    module->unload();
    // The unload chunk wrote its own shared into the sandbox, and that copy went when the sandbox
    // was emptied.
    EXPECT_EQ(eval("shared"), "main");
    module->getSandbox(&g_lua);
    // A nil key asks next for the first pair. On an empty table it returns false and pushes
    // nothing, so the sandbox is on top again for getMetatable.
    g_lua.pushNil();
    EXPECT_FALSE(g_lua.next(-2)) << "the sandbox still holds keys";
    EXPECT_TRUE(g_lua.getMetatable(-1));
    // Removes the metatable and the sandbox, which are both still on the stack.
    g_lua.pop(2);
    EXPECT_EQ(g_lua.stackSize(), 0);

    // The emptied sandbox keeps its metatable for the next load.
    ASSERT_TRUE(module->load());
    EXPECT_EQ(eval("package.loaded.box.fromChunk"), "main+box");
}

TEST_F(ModuleLoading, DisabledModuleAndOtherPlatformsLoadNothingButSatisfyDependents)
{
    run("trace = {}");
    // load() answers true for a module that is disabled or meant for another platform, though
    // nothing runs and isLoaded() stays false. The return value alone therefore doesn't tell
    // whether the module is loaded.
    write("off/off.qmmod", description("off", "  enabled: false\n  @onLoad: table.insert(trace, 'off')\n"));
    write("phone/phone.qmmod",
          description("phone", "  devices: [mobile:android]\n  @onLoad: table.insert(trace, 'phone')\n"));
    write("desk/desk.qmmod", description("desk", "  devices: [desktop]\n  @onLoad: table.insert(trace, 'desk')\n"));
    // 'fridge' is no known device and is read as None, which does not keep the module from
    // loading; only the system is left to decide.
    write("nix/nix.qmmod", description("nix", "  devices: [fridge:linux]\n  @onLoad: table.insert(trace, 'nix')\n"));
    // Both dependencies are skipped on this platform. As their load() still answers true, the
    // module that needs them can load.
    write("user/user.qmmod",
          description("user", "  dependencies: [off, phone]\n  @onLoad: table.insert(trace, 'user')\n"));
    for (const char* name : {"off", "phone", "desk", "nix", "user"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));

    EXPECT_TRUE(g_modules.getModule("off")->load());
    EXPECT_FALSE(g_modules.getModule("off")->isLoaded());
    EXPECT_TRUE(g_modules.getModule("phone")->load());
    EXPECT_FALSE(g_modules.getModule("phone")->isLoaded());
    EXPECT_TRUE(g_modules.getModule("desk")->load());
    EXPECT_TRUE(g_modules.getModule("nix")->load());
    EXPECT_TRUE(g_modules.getModule("user")->load());
    EXPECT_TRUE(g_modules.getModule("user")->isLoaded());
    EXPECT_EQ(eval("table.concat(trace, ',')"), "desk,nix,user");

    // The mobile module loads on the mobile platform.
    g_platform.setDevice({Platform::DeviceType::Mobile, Platform::OperatingSystem::Android});
    // No rediscovery is needed: the device list is compared with the platform at each load, and
    // the earlier skipped load did not mark the module as loaded.
    EXPECT_TRUE(g_modules.getModule("phone")->load());
    EXPECT_TRUE(g_modules.getModule("phone")->isLoaded());
}

TEST_F(ModuleLoading, DependencyFailuresHaveTheirMessages)
{
    // All six descriptions are valid to discover, even with a missing or circular dependency,
    // because dependencies are only looked up at load.
    write("self/self.qmmod", description("self", "  dependencies: [self]\n"));
    write("lost/lost.qmmod", description("lost", "  dependencies: [nowhere]\n"));
    write("ping/ping.qmmod", description("ping", "  dependencies: [pong]\n"));
    write("pong/pong.qmmod", description("pong", "  dependencies: [ping]\n"));
    write("broken/broken.qmmod", description("broken", "  @onLoad: error('broken on purpose')\n"));
    write("user/user.qmmod", description("user", "  dependencies: [broken]\n"));
    for (const char* name : {"self", "lost", "ping", "pong", "broken", "user"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));

    const std::pair<std::string, std::string> cases[] = {
        {"self", "ERROR: Unable to load module 'self': cannot depend on itself"},
        {"lost", "ERROR: Unable to load module 'lost': dependency 'nowhere' was not found"},
        {"ping", "ERROR: Unable to load module 'ping': dependency 'pong' is recursively depending on itself"},
        {"pong", "ERROR: Unable to load module 'pong': dependency 'ping' is recursively depending on itself"},
    };
    for (const auto& [name, error] : cases) {
        SCOPED_TRACE(name);
        startCapture();
        EXPECT_FALSE(g_modules.getModule(name)->load());
        // Exactly one line means the cycle is noticed before the other side is loaded: loading
        // ping reports pong and leaves pong's own error unsaid.
        EXPECT_EQ(capturedLines(), std::vector<std::string>{error});
        EXPECT_FALSE(g_modules.getModule(name)->isLoaded());
        // A failed load must not leave its entry behind, or Lua code would take the module for a
        // loaded one.
        EXPECT_EQ(eval("package.loaded." + name), "nil");
    }

    // A failing dependency reports itself, then the dependent module reports the dependency.
    startCapture();
    EXPECT_FALSE(g_modules.getModule("user")->load());
    const auto lines = capturedLines();
    // Only the start is compared, since the rest of the line is the text of the Lua error.
    EXPECT_EQ(countLinesStartingWith(lines, "ERROR: Unable to load module 'broken': "), 1u);
    EXPECT_TRUE(hasLine(lines, "ERROR: Unable to load module 'user': dependency 'broken' has failed to load"));
    // One report for broken and one for user; a failure is not repeated at further levels.
    EXPECT_EQ(countLinesStartingWith(lines, "ERROR: Unable to load module"), 2u);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ModuleLoading, CycleAmongOtherModulesEndsWithAnError)
{
    // A module needing one side of a cycle it is not part of ends the search with an error
    // instead of sending it round the cycle for good.
    write("ping/ping.qmmod", description("ping", "  dependencies: [pong]\n"));
    write("pong/pong.qmmod", description("pong", "  dependencies: [ping]\n"));
    write("top/top.qmmod", description("top", "  dependencies: [ping]\n"));
    for (const char* name : {"ping", "pong", "top"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));

    // The search runs from ping to pong and back to ping without meeting top, so it has to
    // remember where it has been to end with false.
    EXPECT_FALSE(g_modules.getModule("ping")->hasDependency("top", true));
    // The second argument makes the search recursive: pong is reached through ping, and the
    // direct-only query below does not find it.
    EXPECT_TRUE(g_modules.getModule("top")->hasDependency("pong", true));
    EXPECT_FALSE(g_modules.getModule("top")->hasDependency("pong", false));

    startCapture();
    EXPECT_FALSE(g_modules.getModule("top")->load());
    // The cycle is detected while ping loads, one level down, so ping's line comes first and top
    // then only reports that its dependency failed.
    EXPECT_EQ(capturedLines(),
              (std::vector<std::string>{
                  "ERROR: Unable to load module 'ping': dependency 'pong' is recursively depending on itself",
                  "ERROR: Unable to load module 'top': dependency 'ping' has failed to load"}));
}

TEST_F(ModuleLoading, ScriptErrorEndsTheLoadAndRestoresTheMainGlobals)
{
    write("fail/good.lua", "beforeError = true");
    write("fail/bad.lua", "error('script failed on purpose')");
    write("fail/fail.qmmod", description("fail", "  sandboxed: true\n  scripts: [good, bad]\n"));
    write("gone/gone.qmmod", description("gone", "  scripts: [missing]\n"));
    const ModulePtr module = discover("/fail/fail.qmmod");
    // Discovery succeeds although missing.lua does not exist; the script is first opened by the
    // load.
    const ModulePtr gone = discover("/gone/gone.qmmod");

    startCapture();
    EXPECT_FALSE(module->load());
    const std::string text = endCapture();
    // The script engine logs the error with its traceback first; the module's report carries the
    // exception's whole text, so the traceback is printed twice.
    const std::string error = "/fail/bad.lua:1: script failed on purpose\nstack traceback:\n";
    // The capture must begin with the script engine's line, so nothing may be logged before it.
    EXPECT_EQ(text.rfind("ERROR: Lua exception: " + error, 0), 0u) << text;
    EXPECT_NE(text.find("\nERROR: Unable to load module 'fail': LUA ERROR:\n" + error), std::string::npos) << text;
    EXPECT_EQ(countOf(text, "stack traceback:"), 2u) << text;
    EXPECT_FALSE(module->isLoaded());
    // The entry is removed although the sandbox keeps its contents, so a failed load differs from
    // an unload in what it clears.
    EXPECT_EQ(eval("package.loaded.fail"), "nil");

    // The scripts that ran keep their effects in the sandbox, which is not emptied.
    module->getSandbox(&g_lua);
    // Reads from the sandbox on top of the stack; popBoolean takes the value and the pop below
    // takes the sandbox itself.
    g_lua.getField("beforeError");
    EXPECT_TRUE(g_lua.popBoolean());
    g_lua.pop();
    // The failing script left in the middle of a sandboxed load, so this write shows that the
    // environment is put back on the error path too.
    run("afterFailure = 1");
    EXPECT_EQ(eval("rawget(_G, 'afterFailure')"), "1");

    startCapture();
    EXPECT_FALSE(gone->load());
    const auto lines = capturedLines();
    ASSERT_EQ(lines.size(), 1u);
    // A script that can't be opened raises no Lua exception, so the module's report is the only
    // line.
    EXPECT_EQ(lines[0].rfind("ERROR: Unable to load module 'gone': unable to open file '/gone/missing.lua'", 0), 0u)
        << lines[0];
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// An error in a chunk of the description is reported like one in a script: the script engine's
// line, then the module's line with the exception's whole text.
TEST_F(ModuleLoading, ChunkErrorsAreReportedWithTheExceptionText)
{
    write("c/c.qmmod", description("c", "  @onLoad: error('load chunk failed')\n"));
    write("d/d.qmmod", description("d", "  @onUnload: error('unload chunk failed')\n"));
    const ModulePtr loading = discover("/c/c.qmmod");
    const ModulePtr unloading = discover("/d/d.qmmod");
    // Has to be loaded for unload() to run the chunk at all, and is loaded before the capture
    // because only its unload is of interest.
    ASSERT_TRUE(unloading->load());

    startCapture();
    EXPECT_FALSE(loading->load());
    unloading->unload();
    const std::string text = endCapture();
    // The first number is the line of the key in the description (3, after the two header lines),
    // the second the line inside the chunk, which is 1 for an inline chunk.
    const std::string loadError = "/c/c.qmmod:3:[@onLoad]:1: load chunk failed\nstack traceback:\n";
    const std::string unloadError = "/d/d.qmmod:3:[@onUnload]:1: unload chunk failed\nstack traceback:\n";
    EXPECT_TRUE(text.starts_with("ERROR: Lua exception: " + loadError)) << text;
    // The leading newline pins the match to the start of a line, so the same words inside another
    // message would not count.
    const size_t loadReport = text.find("\nERROR: Unable to load module 'c': LUA ERROR:\n" + loadError);
    const size_t unloadLogged = text.find("\nERROR: Lua exception: " + unloadError);
    const size_t unloadReport = text.find("\nERROR: Unable to unload module 'd': LUA ERROR:\n" + unloadError);
    ASSERT_NE(loadReport, std::string::npos) << text;
    ASSERT_NE(unloadLogged, std::string::npos) << text;
    ASSERT_NE(unloadReport, std::string::npos) << text;
    // Together with the check at the start of the text, this fixes the order of all four messages:
    // logged, then reported, for the load and then for the unload.
    EXPECT_LT(loadReport, unloadLogged) << text;
    EXPECT_LT(unloadLogged, unloadReport) << text;
    // Two failures, each printed once by the script engine and once by the module, give 2 x 2 = 4.
    EXPECT_EQ(countOf(text, "stack traceback:"), 4u) << text;
}

TEST_F(ModuleLoading, UnloadChunkErrorIsLoggedAndTheModuleUnloadsAllTheSame)
{
    // The load chunk leaves a key in the sandbox, so that finding the sandbox empty after the
    // failed unload means something.
    write("u/u.qmmod", description("u", "  sandboxed: true\n"
                                        "  @onLoad: kept = 1\n"
                                        "  @onUnload: error('unload failed on purpose')\n"));
    const ModulePtr module = discover("/u/u.qmmod");
    ASSERT_TRUE(module->load());

    startCapture();
    module->unload();
    const auto lines = capturedLines();
    ASSERT_EQ(countLinesStartingWith(lines, "ERROR: Unable to unload module 'u': "), 1u);
    // An error in the unload chunk is only reported; the steps after it, clearing the entry, the
    // sandbox and the loaded state, still take place.
    EXPECT_FALSE(module->isLoaded());
    EXPECT_EQ(eval("package.loaded.u"), "nil");
    module->getSandbox(&g_lua);
    g_lua.pushNil();
    EXPECT_FALSE(g_lua.next(-2));
    g_lua.pop();
    // The failing chunk ran in the sandbox environment, which must not stay in place for later
    // code.
    run("mainAgain = 1");
    EXPECT_EQ(eval("rawget(_G, 'mainAgain')"), "1");
}

TEST_F(ModuleLoading, LoadLaterModulesLoadAfterwardsAndAMissingOneIsLogged)
{
    run("trace = {}");
    // The missing module is listed before the existing one, so the test also shows that the error
    // doesn't end the walk through the list.
    write("main/main.qmmod", description("main", "  load-later: [ghost, extra]\n"
                                                 "  @onLoad: table.insert(trace, 'main')\n"));
    write("extra/extra.qmmod", description("extra", "  @onLoad: table.insert(trace, 'extra')\n"));
    ASSERT_TRUE(discover("/main/main.qmmod"));
    ASSERT_TRUE(discover("/extra/extra.qmmod"));

    startCapture();
    EXPECT_TRUE(g_modules.getModule("main")->load());
    EXPECT_EQ(capturedLines(), std::vector<std::string>{"ERROR: Unable to find module 'ghost' required by 'main'"});
    // Unlike a dependency, which loads first, a load-later module runs after the load chunk of the
    // module that names it.
    EXPECT_EQ(eval("table.concat(trace, ',')"), "main,extra");
    EXPECT_TRUE(g_modules.getModule("extra")->isLoaded());
}

TEST_F(ModuleLoading, CurrentModuleIsTheLoadingOneAndComesBackAfterANestedLoad)
{
    run("seen = {}");
    // Appends the name of the current module to the Lua table seen, or "none" when no module is
    // loading.
    g_lua.registerGlobalFunction("noteCurrent", [](LuaInterface* lua) {
        const ModulePtr current = g_modules.getCurrentModule();
        lua->getGlobal("seen");
        lua->pushString(current ? current->getName() : "none");
        // With the string on top, the table is at -2 for both the length and the store. Length
        // plus one is the next free slot: with two names present the third goes to index 3. The
        // store pops the string, and the pop below removes the table.
        lua->rawSeti(static_cast<int>(lua->objectLength(-2)) + 1, -2);
        lua->pop();
        return 0;
    });
    write("outer/outer.qmmod", description("outer", "  load-later: [later]\n"
                                                    "  @onLoad: |\n"
                                                    "    noteCurrent()\n"
                                                    "    g_loadInner()\n"
                                                    "    noteCurrent()\n"));
    write("inner/inner.qmmod", description("inner", "  @onLoad: noteCurrent()\n"));
    write("later/later.qmmod", description("later", "  @onLoad: noteCurrent()\n"));
    for (const char* name : {"outer", "inner", "later"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));
    // Registering this after the discovery is early enough, because the chunk looks the name up
    // only when it runs.
    g_lua.registerGlobalFunction("g_loadInner", [](LuaInterface*) {
        g_modules.getModule("inner")->load();
        return 0;
    });

    EXPECT_TRUE(g_modules.getModule("outer")->load());
    // The third entry is the point: after the nested load of inner, outer is current again, not
    // none. The load-later module then sees itself as the current one.
    EXPECT_EQ(eval("table.concat(seen, ',')"), "outer,inner,outer,later");
    EXPECT_FALSE(g_modules.getCurrentModule());
}

// The script function loadModule(name): the named module's load() result.
void registerLoadModule()
{
    g_lua.registerGlobalFunction("loadModule", [](LuaInterface* lua) {
        const std::string name = lua->popString();
        // The name must belong to a discovered module, as the pointer is used directly.
        lua->pushBoolean(g_modules.getModule(name)->load());
        // The count of results: the one boolean pushed above goes back to the script.
        return 1;
    });
}

// A nested load put back the main globals, not the environment it found: the outer sandboxed
// module's later scripts then wrote into the main globals, and a plain module loaded from a
// sandboxed one wrote into that sandbox.
TEST_F(ModuleLoading, NestedLoadsEachRestoreTheEnvironmentTheyFound)
{
    // The scripts call loadModule, so it has to be registered before outer is loaded.
    registerLoadModule();
    // The assignments stand after each nested load in the same script, so all three show which
    // environment is in place once loadModule returns.
    write("outer/first.lua", "plainLoaded = loadModule('plain') innerLoaded = loadModule('inner') fromFirst = 1");
    write("outer/second.lua", "fromSecond = 2");
    write("outer/outer.qmmod", description("outer", "  sandboxed: true\n  scripts: [first, second]\n"
                                                    "  @onLoad: fromChunk = 3\n"));
    write("inner/inner.qmmod", description("inner", "  sandboxed: true\n  @onLoad: fromInner = 4\n"));
    // Two scripts, so that the main globals must hold as the environment for the whole nested load
    // and not just for its first script.
    write("plain/one.lua", "fromPlain = 5");
    write("plain/two.lua", "fromPlainLater = 6");
    write("plain/plain.qmmod", description("plain", "  scripts: [one, two]\n"));
    for (const char* name : {"outer", "inner", "plain"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));

    ASSERT_TRUE(g_modules.getModule("outer")->load());
    struct Case
    {
        const char* expression;
        const char* value;
    };
    // rawget tells where a name was really written, since a plain read in a sandbox falls through
    // to the main globals. The rows with numbers show where each write landed, and the rows with
    // "nil" show that it did not also land in the neighbouring environment.
    const Case cases[] = {
        {"package.loaded.outer.innerLoaded and package.loaded.outer.plainLoaded", "true"},
        {"rawget(package.loaded.outer, 'fromFirst')", "1"},
        {"rawget(package.loaded.outer, 'fromSecond')", "2"},
        {"rawget(package.loaded.outer, 'fromChunk')", "3"},
        {"rawget(package.loaded.inner, 'fromInner')", "4"},
        {"rawget(_G, 'fromPlain')", "5"},
        {"rawget(_G, 'fromPlainLater')", "6"},
        {"rawget(package.loaded.outer, 'fromPlain')", "nil"},
        {"rawget(_G, 'fromSecond')", "nil"},
        {"rawget(_G, 'fromInner')", "nil"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.value) << c.expression;

    // The main globals are the environment again after the outermost load.
    run("afterLoad = true");
    EXPECT_EQ(eval("rawget(_G, 'afterLoad')"), "true");
    g_modules.getModule("outer")->unload();
    EXPECT_EQ(eval("fromSecond"), "nil") << "the unload empties all the outer module wrote";
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// A module whose script loaded its own module ran all its scripts again, level upon level.
TEST_F(ModuleLoading, ModuleLoadingItselfIsAnsweredWithFalseAndAnError)
{
    registerLoadModule();
    // If the nested call were carried out, runs would exceed 1 and the script would call itself
    // again without end.
    write("again/again.lua", "runs = (runs or 0) + 1 answer = loadModule('again')");
    write("again/again.qmmod", description("again", "  scripts: [again]\n"));
    const ModulePtr module = discover("/again/again.qmmod");
    ASSERT_TRUE(module);

    startCapture();
    EXPECT_TRUE(module->load());
    // The refusal comes from the inner call alone; the outer load goes on and ends as loaded.
    EXPECT_EQ(capturedLines(), std::vector<std::string>{"ERROR: Unable to load module 'again': it is already loading"});
    EXPECT_TRUE(module->isLoaded());
    EXPECT_EQ(eval("runs"), "1");
    EXPECT_EQ(eval("answer"), "false");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ModuleLoading, RediscoveryDuringTheLoadKeepsTheListsBeingWalked)
{
    // Discovery replaces the lists; a load walking them must not lose its place when one of its
    // own scripts or dependencies discovers the modules again (a refresh of the module list).
    run("trace = {}");
    // Called from Lua in the middle of the load, this parses the description again and replaces
    // the lists of the module being loaded.
    g_lua.registerGlobalFunction("rediscover", [](LuaInterface*) {
        g_modules.discoverModule("/walk/walk.qmmod");
        return 0;
    });
    write("walk/first.lua", "table.insert(trace, 'first') rediscover()");
    write("walk/second.lua", "table.insert(trace, 'second')");
    write("walk/third.lua", "table.insert(trace, 'third')");
    // In each of the three lists the entry that rediscovers is followed by at least one more, so a
    // lost place in any of them would leave a name out of the trace or change its order.
    write("walk/walk.qmmod", description("walk", "  dependencies: [dep, other]\n"
                                                 "  scripts: [first, second, third]\n"
                                                 "  load-later: [later, late2]\n"));
    write("dep/dep.qmmod", description("dep", "  @onLoad: |\n    table.insert(trace, 'dep')\n    rediscover()\n"));
    write("other/other.qmmod", description("other", "  @onLoad: table.insert(trace, 'other')\n"));
    write("later/later.qmmod", description("later", "  @onLoad: |\n    table.insert(trace, 'later')\n    rediscover()\n"));
    write("late2/late2.qmmod", description("late2", "  @onLoad: table.insert(trace, 'late2')\n"));
    for (const char* name : {"walk", "dep", "other", "later", "late2"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));

    EXPECT_TRUE(g_modules.getModule("walk")->load());
    // Besides the full set of names this shows the phases of a load: dependencies, then scripts,
    // then load-later modules, each in the order of the file.
    EXPECT_EQ(eval("table.concat(trace, ',')"), "dep,other,first,second,third,later,late2");
}

TEST_F(ModuleLoading, UnloadAndReloadPermissionsFollowLoadedDependents)
{
    write("base/base.qmmod", description("base", ""));
    write("top/top.qmmod", description("top", "  dependencies: [base]\n"));
    write("fixed/fixed.qmmod", description("fixed", "  reloadable: false\n"));
    for (const char* name : {"base", "top", "fixed"})
        ASSERT_TRUE(discover(std::string("/") + name + "/" + name + ".qmmod"));
    const ModulePtr base = g_modules.getModule("base");
    const ModulePtr top = g_modules.getModule("top");
    const ModulePtr fixed = g_modules.getModule("fixed");

    // A module that is not loaded has nothing to unload but may still be reloaded, as reload()
    // then just loads it.
    EXPECT_FALSE(base->canUnload());
    EXPECT_TRUE(base->canReload());
    ASSERT_TRUE(top->load());
    EXPECT_TRUE(base->isLoaded());
    // isDependent() tells whether a loaded module depends on this one: base itself has no
    // dependencies, and it is true because top is loaded. This is what blocks both unloading and
    // reloading base.
    EXPECT_TRUE(base->isDependent());
    EXPECT_FALSE(base->canUnload());
    EXPECT_FALSE(base->canReload());
    EXPECT_TRUE(top->canUnload());

    top->unload();
    EXPECT_FALSE(base->isDependent());
    // Unloading top leaves the dependency it brought in loaded, and with no loaded dependent left
    // base may now be unloaded.
    EXPECT_TRUE(base->canUnload());

    ASSERT_TRUE(fixed->load());
    // With reloadable set to false both permissions are refused, though the module is loaded and
    // nothing depends on it.
    EXPECT_FALSE(fixed->canUnload());
    EXPECT_FALSE(fixed->canReload());
}
