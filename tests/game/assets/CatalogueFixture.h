#pragma once

#include "engine/resources/ResourceManager.h"
#include "game/assets/SpriteAppearances.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

// A temporary directory mounted as the resource root and as the write directory; the sprite sheets
// are emptied before and after each test.
class CatalogueFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        g_spriteAppearances.unload();
    }

    void TearDown() override
    {
        g_spriteAppearances.unload();
        g_spriteAppearances.setPath("");
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
    }

    testing_support::TempDir m_dir;
};
