#pragma once

#include "engine/core/LuaObject.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/base/TestProfile.h"
#include "tests/support/TempDir.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <bitset>
#include <optional>
#include <string>
#include <vector>

namespace itemcatalogue {

// The session the items read: a client version (1098) and feature switches the test sets.
struct TestSession
{
    TestProfile profile{1098};
};

// The raw attribute bytes of a 1098 thing-type file (above 16 the file numbers one higher).
constexpr uint8_t Stackable = 5;
constexpr uint8_t FluidContainer = 10;
constexpr uint8_t Splash = 11;
constexpr uint8_t Hangable = 18;
constexpr uint8_t LightAttr = 22;
constexpr uint8_t WearOut = 40;
constexpr uint8_t ClockExpire = 41;
constexpr uint8_t Expire = 42;
constexpr uint8_t ExpireStop = 43;

// A one-group item record with these attribute bytes and pattern counts, its frames all sprite 1.
inline datfixtures::Record item(std::vector<uint8_t> attributes, uint8_t x = 1, uint8_t y = 1, uint8_t z = 1,
                                uint8_t phases = 1)
{
    datfixtures::Record record;
    for (uint8_t byte : attributes)
        record.attributes.push_back({byte, byte == LightAttr ? datfixtures::u16(2) + datfixtures::u16(215) : ""});
    datfixtures::FrameGroup& group = record.groups[0];
    group.patternX = x;
    group.patternY = y;
    group.patternZ = z;
    group.phases = phases;
    group.sprites = std::vector<uint32_t>(size_t(x) * y * z * phases, 1);
    return record;
}

// 32 x 32 sprite 1, its first four rows transparent.
inline std::string sprite()
{
    return sprfixtures::runs({{uint16_t(4 * 32), std::vector<sprfixtures::Rgba>(32 * 28, {10, 20, 30, 255})}});
}

// Writes the items (ids from 100) and the sprite into `dir` and loads both in the layout given.
inline void load(const testing_support::TempDir& dir, const std::vector<datfixtures::Record>& items,
                 const datfixtures::Layout& layout = {})
{
    datfixtures::Dat dat;
    dat.records[0] = items;
    dir.write("items/things.dat", datfixtures::write(dat, layout));
    dir.write("items/things.spr", sprfixtures::spr(1, {sprite()}));
    LogCapture log;
    ASSERT_TRUE(g_things.loadDat("/items/things"));
    ASSERT_TRUE(g_sprites.loadSpr("/items/things"));
    EXPECT_EQ(log.take(), "");
}

} // namespace itemcatalogue
