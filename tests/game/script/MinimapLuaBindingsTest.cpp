/*
 * Takes the minimap through save, clean and load from a script, and compares the tiles on the C++
 * side in between. One temporary directory serves as both the PhysFS write directory and a search
 * path, so a file the script saves can be read back by the next call. The failing loads and the
 * refused save name follow in the same test.
 */
#include "game/map/Minimap.h"
#include "game/session/Client.h"

#include "engine/resources/ResourceManager.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <string>

namespace {

// The game script API on a fresh script state, with a temporary write directory mounted at the root.
class MinimapLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string(), false));
        gamescripttest::registerScriptApi();
        g_minimap.init();
    }
    void TearDown() override
    {
        // The minimap is global, so tiles set by a test would otherwise be seen by the next one.
        g_minimap.clean();
        g_resources.removeSearchPath(m_dir.path().string());
        PHYSFS_deinit();
        LuaFixture::TearDown();
    }

    testing_support::TempDir m_dir;
};

TEST_F(MinimapLuaBindings, ScriptsSaveLoadAndImportThroughTheMinimapTable)
{
    EXPECT_EQ(eval("(function() local names = {} for k, v in pairs(g_minimap) do if type(v) == 'function' then "
                   "names[#names + 1] = k end end table.sort(names) return table.concat(names, ' ') end)()"),
              "clean loadImage loadQmmm saveImage saveQmmm");

    g_minimap.setTile(Position(70, 80, 7), MinimapTile::fromMap(12, 150, true, false));
    run("g_minimap.saveQmmm('cache.qmmm') g_minimap.clean()", 0);
    // The square must read as a default tile first, otherwise the match after loading could come
    // from the tile set above and not from the file.
    EXPECT_EQ(g_minimap.getTile(Position(70, 80, 7)), MinimapTile());
    EXPECT_EQ(eval("tostring(g_minimap.loadQmmm('/cache.qmmm'))"), "true");
    EXPECT_EQ(g_minimap.getTile(Position(70, 80, 7)), MinimapTile::fromMap(12, 150, true, false));
    {
        LogCapture log;
        EXPECT_EQ(eval("tostring(g_minimap.loadQmmm('/missing.qmmm'))"), "false");
        // Finding the text at position 0 means that the log starts with it, and whatever follows
        // the file name is left open.
        EXPECT_EQ(log.take().rfind("ERROR: failed to load QMMM minimap: unable to open file '/missing.qmmm'", 0), 0u);
        EXPECT_EQ(eval("tostring(g_minimap.loadImage('/missing.png', {x = 1, y = 2, z = 7}, 1))"), "false");
    }
    run("g_minimap.saveImage('picture.png', {x = 0, y = 0, width = 10, height = 10})", 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "picture.png"));

    // The save's name is a file of the write directory, never a way out of it.
    run("ok, err = pcall(g_minimap.saveQmmm, '../outside.qmmm')", 0);
    // PhysFS rejects paths with a parent directory element. The binding turns that into a Lua
    // error, which pcall catches so that the message can be checked.
    EXPECT_EQ(eval("tostring(ok)"), "false");
    EXPECT_EQ(eval("err").rfind("C++ call failed: failed to create file '../outside.qmmm': ", 0), 0u) << eval("err");
}

} // namespace
