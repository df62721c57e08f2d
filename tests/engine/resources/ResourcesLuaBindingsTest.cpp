/*
 * Runs small Lua scripts against the bound g_resources, g_configs and g_crypt objects and compares
 * the results as strings. The fixture starts the file system first, then the configs and the
 * script state, and registers the bindings last. One temporary directory is both search path and
 * write directory, so files written by C++ can be read by scripts and the other way round. Script
 * globals set by one run() are used by later run() and eval() calls of the same test.
 */
#include "engine/resources/ResourcesLuaBindings.h"

#include "engine/resources/ConfigManager.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <string>

namespace {

// A fresh script state with g_resources over a temporary directory (search path and write
// directory) and g_configs started.
class ResourcesLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        // The library must be running before directories are set.
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), false));
        g_configs.init();
        LuaFixture::SetUp();
        resourcebindings::registerConfigManager();
        resourcebindings::registerResourceManager();
        resourcebindings::registerConfigClass();
        resourcebindings::registerCrypt();
    }

    // Undoes SetUp in reverse order. g_resources is a global that outlives the fixture, so its
    // search path is removed while the library still runs; otherwise the next test would inherit a
    // deleted directory.
    void TearDown() override
    {
        LuaFixture::TearDown();
        g_configs.terminate();
        g_resources.removeSearchPath(m_dir.path().string());
        PHYSFS_deinit();
    }

    testing_support::TempDir m_dir;
};

// The key file is made in the write directory the scripts set.
TEST_F(ResourcesLuaBindings, ScriptsProtectTextAndSetTheRsaKey)
{
    EXPECT_EQ(eval("g_crypt.decrypt(g_crypt.encrypt('stored value'))"), "stored value");
    EXPECT_TRUE(std::filesystem::exists(m_dir / "protected-text.key"));
    EXPECT_EQ(eval("tostring(g_crypt.setMachineUUID(g_crypt.getMachineUUID()))"), "true");
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(eval("#g_crypt.genUUID()"), "36");
    // 3233 is 61 * 53 and needs 12 bits, so the key size is 2 bytes. The private exponent fits: 17
    // * 2753 = 46801 = 15 * 3120 + 1, where 3120 is 60 * 52.
    EXPECT_EQ(eval("tostring(g_crypt.rsaSetPublicKey('3233', '17')) .. ' ' .. g_crypt.rsaGetSize()"), "true 2");
    EXPECT_EQ(eval("tostring(g_crypt.rsaSetPrivateKey('61', '53', '2753'))"), "true");
    // "n" is not a number, so the call returns false, and the size of 2 shows that the earlier key
    // is still set.
    EXPECT_EQ(eval("tostring(g_crypt.rsaSetPublicKey('n', '17')) .. ' ' .. g_crypt.rsaGetSize()"), "false 2");
}

TEST_F(ResourcesLuaBindings, ScriptsReadWriteAndListFiles)
{
    m_dir.write("data/b.txt", "bee");
    m_dir.write("data/a.txt", "ay");
    EXPECT_EQ(eval("g_resources.readFileContents('/data/b.txt')"), "bee");
    EXPECT_EQ(eval("tostring(g_resources.fileExists('/data/a.txt'))"), "true");
    // The list holds bare names without the directory, in name order although b.txt was written
    // first.
    EXPECT_EQ(eval("table.concat(g_resources.listDirectoryFiles('/data'), ',')"), "a.txt,b.txt");
    EXPECT_EQ(eval("tostring(g_resources.writeFileContents('/out.txt', 'written'))"), "true");
    EXPECT_EQ(m_dir.read("out.txt"), "written");
    EXPECT_EQ(
        eval("g_resources.guessFilePath('init', 'lua') .. ' ' .. tostring(g_resources.isFileType('x.lua', 'lua'))"),
        "init.lua true");
    EXPECT_EQ(eval("g_resources.getFileName('/a/b/c.png')"), "c.png");

    // pcall turns the C++ failure into a script value, kept in the global err for the next check.
    run("ok, err = pcall(g_resources.readFileContents, '/missing.txt')", 0);
    // rfind with position 0 tests for a prefix, so more text may follow the message.
    EXPECT_EQ(eval("err").rfind("C++ call failed: unable to open file '/missing.txt'", 0), 0u) << eval("err");
}

TEST_F(ResourcesLuaBindings, SettingsObjectsAreScriptObjects)
{
    run("settings = g_configs.getSettings() settings:setValue('volume', '7') settings:setList('names', { 'a', 'b' })",
        0);
    EXPECT_EQ(eval("settings:getClassName()"), "Config");
    EXPECT_EQ(eval("settings:getValue('volume')"), "7");
    EXPECT_EQ(eval("table.concat(settings:getList('names'), '+')"), "a+b");
    EXPECT_EQ(eval("tostring(settings:exists('volume'))"), "true");

    run("settings:setNode('window', { width = 800, fullscreen = false })", 0);
    EXPECT_EQ(eval("settings:getNode('window').width"), "800");
    EXPECT_EQ(eval("tostring(settings:getNode('window').fullscreen)"), "false");
    // A missing node comes back as nil, not as an empty table.
    EXPECT_EQ(eval("tostring(settings:getNode('absent'))"), "nil");

    run("made = g_configs.create('/other.qmml') made:setValue('k', 'v') saved = made:save()", 0);
    EXPECT_EQ(eval("tostring(saved)"), "true");
    EXPECT_EQ(eval("made:getFileName()"), "/other.qmml");
    // Reads the saved file from the host directory; searching for the pair leaves the rest of the
    // layout open.
    EXPECT_NE(m_dir.read("other.qmml").find("k: v"), std::string::npos);
}

} // namespace

namespace {

// A script table 25,000 levels deep cannot become a settings tree that would crash the program on
// save: the table is refused with a script error, and the settings stay as they were.
TEST_F(ResourcesLuaBindings, TablesDeeperThanTheMarkupLimitAreRefused)
{
    // chain() builds its tables in a loop, so making them needs no deep recursion: chain(3) gives
    // { n = { n = { leaf = 'bottom' } } }. It is a global so that the later run can call it too.
    run("settings = g_configs.getSettings() settings:setValue('kept', 'yes') "
        "function chain(levels) local root = {} local last = root "
        "for i = 2, levels do last.n = {} last = last.n end last.leaf = 'bottom' return root end "
        "ok, err = pcall(settings.setNode, settings, 'deep', chain(25000))",
        0);
    EXPECT_EQ(eval("tostring(ok)"), "false");
    EXPECT_NE(eval("err").find("cannot read a table nested deeper than 1000 levels as a markup node"),
              std::string::npos)
        << eval("err");
    // The refusal leaves no partly filled node behind.
    EXPECT_EQ(eval("tostring(settings:exists('deep'))"), "false");

    // The deepest table that fits is stored (its leaf is one level further down).
    run("settings:setNode('deep', chain(999))", 0);
    // 999 nested tables put the leaf at level 1000, which is still within the limit named in the
    // message.
    EXPECT_EQ(eval("tostring(settings:exists('deep'))"), "true");
    run("settings:getNode('deep')", 1);
    EXPECT_EQ(eval("settings:getValue('kept')"), "yes");
}

} // namespace
