#pragma once

#include "engine/script/LuaInterface.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tests/game/base/TestProfile.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The real draw pools (GlDrawPoolTest) over thing types of legacy files that a test writes and
// loads for client version 1098; a script state is open for the thing types' lifetime.
class LegacyThingsDrawTest : public GlDrawPoolTest
{
protected:
    void SetUp() override
    {
        GlDrawPoolTest::SetUp();
        g_lua.init();
        g_things.init();
        m_legacyProfile.setClientVersion(1098);
    }
    void TearDown() override
    {
        g_sprites.unload();
        ProtocolProfile::publish({});
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        GlDrawPoolTest::TearDown();
    }

    // Writes "legacy/things.dat" and "legacy/things.spr" and loads both.
    void loadLegacy(const datfixtures::Dat& dat, const std::vector<std::optional<std::string>>& sprites)
    {
        m_dir.write("legacy/things.dat", datfixtures::write(dat, datfixtures::Layout{}));
        m_dir.write("legacy/things.spr", sprfixtures::spr(1, sprites));
        ASSERT_TRUE(g_things.loadDat("/legacy/things"));
        ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
    }

private:
    TestProfile m_legacyProfile;
};
