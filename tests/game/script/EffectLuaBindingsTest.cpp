#include "game/session/Client.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaBinder.h"
#include "game/world/Effect.h"
#include "game/world/Missile.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Effects and missiles as scripts make them, on a fresh script state per test.
class EffectLuaBindings : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        gamescripttest::registerScriptApi();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_clock.setMicros(0);
    }
    void TearDown() override
    {
        // The missile's removal event holds it; it runs before the script state closes.
        g_clock.setMicros(int64_t(1) << 40);
        g_dispatcher.poll();
        LuaFixture::TearDown();
    }
};

// Without a catalogue every id is refused, the effect keeping its id and the missile taking 0; a
// path is taken from position tables.
TEST_F(EffectLuaBindings, EffectsAndMissilesAreMadeByScripts)
{
    run("effect = Effect.create(5) effect:setId(3) "
        "missile = Missile.create() missile:setId(3) "
        "missile:setPath({x = 100, y = 100, z = 7}, {x = 103, y = 96, z = 7})",
        0);
    EXPECT_EQ(eval("tostring(Effect.create() ~= effect)"), "true");
    g_lua.getGlobal("missile");
    const auto missile = g_lua.polymorphicPop<MissilePtr>();
    ASSERT_TRUE(missile);
    EXPECT_EQ(missile->getId(), 0u);
    EXPECT_EQ(missile->getDirection(), Qmr::Direction::NorthEast);
    EXPECT_EQ(missile->getPosition(), Position(100, 100, 7));
    g_lua.getGlobal("effect");
    const auto effect = g_lua.polymorphicPop<EffectPtr>();
    ASSERT_TRUE(effect);
    EXPECT_TRUE(effect->isEffect());
    EXPECT_EQ(effect->getId(), 0u);
}

} // namespace
