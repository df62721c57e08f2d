#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConst.h"
#include "tests/game/base/TestProfile.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "tests/engine/script/LuaFixture.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

// A legacy session whose feature switches a test sets (and the map the effect and missile alphas).
struct EffectSession
{

    TestProfile profile{1098};
};

// The catalogue of an effects-and-missiles file written for the test, on a driven clock with the
// logic dispatcher polled by the test. `Base` supplies the mounted temporary directory m_dir.
template<typename Base> class EffectCatalogue : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        at(0);
        g_lua.init();
        g_things.init();
    }
    void TearDown() override
    {
        // Runs the removals still scheduled, so that none reaches the next test.
        at(int64_t(1) << 40);
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_sprites.unload();
        g_map.setEffectAlpha(1.0f);
        g_map.setMissileAlpha(1.0f);
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        Base::TearDown();
    }

    static datfixtures::Record effectRecord(uint8_t phases, uint8_t patternX = 1, uint8_t patternY = 1)
    {
        datfixtures::FrameGroup group;
        group.phases = phases;
        group.patternX = patternX;
        group.patternY = patternY;
        group.sprites = std::vector<uint32_t>(size_t(phases) * patternX * patternY, 1);
        datfixtures::Record record;
        record.groups = {group};
        return record;
    }

    // Effects and missiles from id 1 over one opaque sprite; timed phases follow the session.
    void load(const std::vector<datfixtures::Record>& effects, const std::vector<datfixtures::Record>& missiles)
    {
        datfixtures::Dat dat;
        dat.records[2] = effects;
        dat.records[3] = missiles;
        datfixtures::Layout layout;
        layout.timedAnimationPhases = session.profile.has(Qmr::GameFeature::TimedAnimationPhases);
        this->m_dir.write("legacy/things.dat", datfixtures::write(dat, layout));
        this->m_dir.write("legacy/things.spr", sprfixtures::spr(1, {sprfixtures::opaqueSprite(32)}));
        LogCapture log;
        ASSERT_TRUE(g_things.loadDat("/legacy/things"));
        ASSERT_TRUE(g_sprites.loadSpr("/legacy/things"));
        EXPECT_EQ(log.take(), "");
    }

    static void at(int64_t millis) { g_clock.setMicros(millis * 1000); }
    static void pumpAt(int64_t millis)
    {
        at(millis);
        g_dispatcher.poll();
    }

    EffectSession session;
};
