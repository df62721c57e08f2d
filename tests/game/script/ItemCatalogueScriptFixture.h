#pragma once

#include "engine/resources/ResourceManager.h"
#include "tests/game/script/GameScriptFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

// The game API on a fresh script state with a temporary directory mounted as a resource root and the
// test session installed; each test loads the item catalogue it needs (itemcatalogue::load).
class ItemCatalogueScriptFixture : public GameScriptFixture
{
protected:
    void SetUp() override
    {
        GameScriptFixture::SetUp();
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
    }
    void TearDown() override
    {
        g_sprites.unload();
        g_things.setDatLoaded(false);
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
        GameScriptFixture::TearDown();
    }

    testing_support::TempDir m_dir;
    itemcatalogue::TestSession session;
};
