/*
 * Checks how script files are found, loaded, named and run when g_lua reads them through the hooks
 * that g_resources installs. LuaLoading mounts a temporary directory as the root, so a file
 * written as "b.lua" is "/b.lua" to scripts. Most tests write small scripts, run one, and then
 * read globals with eval(), often the string "calls", to which mark() appends. The last two groups
 * go without that setup: one starts up as the program does, the other has no file source at all.
 */
#include "engine/script/LuaInterface.h"

#include "engine/core/Exception.h"
#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaException.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <unistd.h>

#include <thread>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

// A fresh script state over the real g_resources, with a temporary directory mounted as "/".
class LuaLoading : public LuaFixture
{
protected:
    // PhysFS must be running before a path can be added, and the script state must exist before
    // mark() is defined. If an ASSERT fails here, Google Test skips the test body but still calls
    // TearDown().
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr)) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
        g_resources.installScriptHooks();
        LuaFixture::SetUp();
        run("calls = '' function mark(s) calls = calls .. s end", 0);
    }

    // Undoes SetUp() in reverse: the state is closed first, while the hooks and the mounted
    // directory are still there. g_resources is global, so a hook or path left behind would reach
    // later tests.
    void TearDown() override
    {
        LuaFixture::TearDown();
        g_resources.removeScriptHooks();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
    }

    void write(const std::string& path, const std::string& code) { m_dir.write(path, code); }

    // As a member it is destroyed with the fixture, which happens after TearDown() has taken it
    // off the search path.
    testing_support::TempDir m_dir;
};

TEST_F(LuaLoading, DofileResolvesNamesAgainstTheRunningScript)
{
    // Run from /modules/a, 'b' becomes /modules/a/b.lua, '/b' becomes /b.lua, and 'b.lua' keeps
    // its extension without getting a second one.
    write("modules/a/a.lua", "dofile('b') dofile('/b') dofile('b.lua')");
    write("modules/a/b.lua", "mark('[a/b]')");
    write("b.lua", "mark('[/b]')");
    g_lua.loadScript("/modules/a/a.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("calls"), "[a/b][/b][a/b]");
}

// No script is running, so "init" is resolved against the root and completed to "/init.lua". The
// chunk name adds the "@" with which Lua marks a file name.
TEST_F(LuaLoading, ScriptLoadedFromNativeCodeIsRootedAndNamed)
{
    write("init.lua", "mark(debug.getinfo(1, 'S').source) return ...");
    g_lua.loadScript("init");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("calls"), "@/init.lua");
}

TEST_F(LuaLoading, DofileReturnsEveryResultOfTheChunk)
{
    write("lib/values.lua", "return 1, 'two', 3");
    EXPECT_EQ(eval("select('#', dofile('/lib/values'))"), "3");
    // select(2, ...) gives 'two' and 3, and eval() keeps only the first of them.
    EXPECT_EQ(eval("select(2, dofile('/lib/values'))"), "two");
}

TEST_F(LuaLoading, DofilesRunsScriptFilesInNameOrder)
{
    write("dir/y.lua", "mark('y')");
    write("dir/x.lua", "mark('x')");
    write("dir/readme.txt", "mark('readme')");
    write("dir/sub/s.lua", "mark('s')");
    write("dir/test_z.lua", "mark('z')");

    // The second argument of dofiles() makes it enter subdirectories and the third picks files by
    // name. "test_z.lua" sorts before "x.lua", hence "zxy", and readme.txt is passed over for lack
    // of a script extension.
    struct Case
    {
        const char* call;
        const char* calls;
    };
    const Case cases[] = {
        {"dofiles('/dir')", "zxy"},
        {"dofiles('/dir', true)", "szxy"}, // "sub" sorts before "test_z.lua"
        {"dofiles('/dir', true, 'test')", "z"},
        {"dofiles('/dir', false, 'y')", "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        run(std::string("calls = '' ") + c.call, 0);
        EXPECT_EQ(eval("calls"), c.calls);
    }
}

// The dot in 'a.b' stays part of the file name a.b.lua, whereas Lua's stock loader would turn it
// into a directory separator.
TEST_F(LuaLoading, RequireFindsScriptsBesideTheCaller)
{
    write("modules/a/a.lua", "lib = require('lib') dotted = require('a.b')");
    write("modules/a/lib.lua", "return 'the lib'");
    write("modules/a/a.b.lua", "return 'dotted name'");
    g_lua.loadScript("/modules/a/a.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("lib"), "the lib");
    EXPECT_EQ(eval("dotted"), "dotted name");

    // This chunk is named /test.lua, so 'missing' is looked for in the root. The reason appears on
    // an indented line, the way require() lists what each of its loaders reported.
    run("ok, err = pcall(require, 'missing')", 0);
    EXPECT_NE(eval("err").find("\n\tunable to open file '/missing.lua'"), std::string::npos) << eval("err");
}

TEST_F(LuaLoading, LoadingFailuresBecomeScriptErrors)
{
    write("broken.lua", "this is not lua");
    struct Case
    {
        const char* call;
        const char* error;
    };
    // An empty error means the call should succeed: a missing directory counts as one without
    // scripts. A missing name is taken as empty text, which dofile() and loadfile() complete to
    // "/.lua".
    const Case cases[] = {
        {"loadfile('/missing')", "unable to open file '/missing.lua'"},
        {"dofile('/missing')", "unable to open file '/missing.lua'"},
        {"dofile('/broken')", "LUA ERROR: /broken.lua:1:"},
        {"dofiles('/missingdir')", ""},
        {"dofile()", "unable to open file '/.lua'"},
        {"loadfile()", "unable to open file '/.lua'"},
        {"dofiles()", "LUA ERROR: /broken.lua:1:"}, // the empty directory name lists the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        run(std::string("ok, err = pcall(function() return ") + c.call + " end)", 0);
        if (*c.error) {
            EXPECT_EQ(eval("tostring(ok)"), "false");
            EXPECT_EQ(eval("err").rfind(c.error, 0), 0u) << eval("err");
        } else {
            EXPECT_EQ(eval("tostring(ok)"), "true") << eval("err");
        }
    }
    // Native callers get exceptions instead of script errors: a file that can't be opened gives a
    // stdext::exception, and one that doesn't parse gives a LuaException. Neither leaves anything
    // on the stack.
    EXPECT_THROW(g_lua.loadScript("/missing"), stdext::exception);
    EXPECT_THROW(g_lua.loadScript("/broken"), LuaException);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaLoading, LoadfileGivesTheChunkWithoutRunningIt)
{
    write("chunk.lua", "mark('ran') return 5");
    EXPECT_EQ(eval("type(loadfile('/chunk'))"), "function");
    // "calls" is still empty here, so loading alone has run nothing. Only the next line calls the
    // returned function.
    EXPECT_EQ(eval("calls"), "");
    EXPECT_EQ(eval("loadfile('/chunk')()"), "5");
}

// The path comes from the name of the running chunk. "@/modules/a/a.lua" gives "/modules/a",
// "@init.lua" has no slash and comes back as "init.lua", and a name without "@" isn't a file and
// gives empty text.
TEST_F(LuaLoading, CurrentSourcePathIsTheInnermostScriptDirectory)
{
    g_lua.registerGlobalFunction("sourcePath", [](LuaInterface* lua) {
        lua->pushString(lua->getCurrentSourcePath());
        return 1;
    });
    write("modules/a/a.lua", "seen = sourcePath()");
    g_lua.loadScript("/modules/a/a.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("seen"), "/modules/a");
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "") << "no script runs";

    g_lua.loadBuffer("seen = sourcePath()", "@init.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("seen"), "init.lua");
    g_lua.loadBuffer("seen = sourcePath()", "inline chunk");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("seen"), "");
}

// Instead of running Lua on a second thread, the test records another thread's id as the script
// thread, so that the current thread looks like the foreign one. The call then gives an empty path
// and a warning.
TEST_F(LuaLoading, CurrentSourcePathRefusesAnotherThread)
{
    g_lua.registerGlobalFunction("sourcePath", [](LuaInterface* lua) {
        lua->pushString(lua->getCurrentSourcePath());
        return 1;
    });
    int16_t otherId = -1;
    // Joining at once makes sure that otherId is written before it is read below.
    std::thread([&] { otherId = static_cast<int16_t>(stdext::getThreadId()); }).join();
    g_luaThreadId = otherId;
    write("modules/a/a.lua", "seen = sourcePath()");
    LogCapture log;
    g_lua.loadScript("/modules/a/a.lua");
    g_lua.safeCall(0, 0);
    const std::string written = log.take();
    // The id is global and would outlive this test, so it is set to -1 before any further script
    // runs.
    g_luaThreadId = -1;
    EXPECT_EQ(eval("seen"), "");
    EXPECT_NE(written.find("WARNING: getCurrentSourcePath is being called outside the context of the lua call.\n"),
              std::string::npos)
        << written;
}

// Native functions called by a script share its directory: 'data.txt' is read as
// /modules/a/data.txt because a.lua is running at that moment.
TEST_F(LuaLoading, ResourceNamesResolveAgainstTheRunningScript)
{
    g_lua.registerGlobalFunction("readBeside", [](LuaInterface* lua) {
        const std::string name = lua->popString();
        lua->pushString(g_resources.readFileContents(name));
        return 1;
    });
    write("modules/a/a.lua", "content = readBeside('data.txt')");
    write("modules/a/data.txt", "beside a");
    g_lua.loadScript("/modules/a/a.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(eval("content"), "beside a");
}

// The value is handed over on the stack alone, and no global __exp may remain. An empty expression
// gives nil, and an expression that fails while running throws.
TEST_F(LuaLoading, EvaluatedExpressionLeavesNoGlobal)
{
    g_lua.evaluateExpression("1 + 2");
    EXPECT_EQ(g_lua.popInteger(), 3);
    EXPECT_EQ(eval("tostring(__exp)"), "nil");
    g_lua.evaluateExpression("");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_THROW(g_lua.evaluateExpression("nil + 1"), LuaException);
}

// Downloaded bytes are data: a script name under the download prefix is never run, even when the
// download cache holds a file of that name.
TEST_F(LuaLoading, ScriptsAreNeverLoadedFromDownloads)
{
    // The lookup returns this body for every name, so a file missing from the cache can't be the
    // reason why dofile() fails.
    const auto body = std::make_shared<const std::string>("mark('downloaded code ran')");
    g_resources.setDownloadLookup([body](const std::string&) { return body; });
    run("ok, err = pcall(dofile, '/downloads/evil.lua')", 0);
    // The lookup belongs to the global g_resources, so it is cleared before the test ends.
    g_resources.setDownloadLookup({});
    EXPECT_EQ(eval("calls"), "");
    EXPECT_EQ(eval("tostring(ok)"), "false");
}

// The start script, run the way the program starts: the work directory found through the current
// directory, "init.lua" loaded through g_resources and run under a protected call.
TEST(LuaStartScript, InitLuaRunsFromTheWorkDirectory)
{
    // This test uses no fixture, so it does its own setup and cleanup.
    testing_support::TempDir dir;
    dir.write("init.lua", "started = 'yes' dofile('modules/boot')");
    dir.write("modules/boot.lua", "booted = true");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ASSERT_TRUE(PHYSFS_init(nullptr));
    const bool found = g_resources.discoverWorkDir("init.lua");
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked. From here on, scripts are found through the mounted work directory and not through
    // the current one.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(found);

    g_resources.installScriptHooks();
    g_lua.init();
    // init.lua sits in the root, so its dofile('modules/boot') leads to /modules/boot.lua. The two
    // globals show that both files ran.
    g_lua.loadScript("init.lua");
    g_lua.safeCall(0, 0);
    g_lua.getGlobal("started");
    EXPECT_EQ(g_lua.popString(), "yes");
    g_lua.getGlobal("booted");
    EXPECT_TRUE(g_lua.popBoolean());
    g_lua.closeState();
    g_resources.removeScriptHooks();
    // The work directory was found by discoverWorkDir() and not added by this test, so its path is
    // asked for and unmounted directly.
    PHYSFS_unmount(g_resources.getWorkDir().c_str());
    PHYSFS_deinit();
}

} // namespace

// Script files come only from the file source the resource manager installs; without one the
// loaders fail with the reason instead of reading nothing.
using LuaWithoutFileSource = LuaFixture;

// The plain fixture installs no script hooks. The test also relies on earlier tests having removed
// theirs, since the hooks live outside the script state.
TEST_F(LuaWithoutFileSource, LoadingScriptFilesFails)
{
    // Each lambda has a type of its own, so both are wrapped in std::function to share one list.
    for (const auto& load : {std::function<void()>([] { g_lua.loadScript("/init.lua"); }),
                             std::function<void()>([] { g_lua.loadFiles("/modules"); })}) {
        try {
            load();
            // ADD_FAILURE() records the failure without leaving the function, so the second loader
            // is still tried.
            ADD_FAILURE() << "loading without a file source succeeded";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), LuaInterface::kNoScriptFileSource);
        }
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
}
