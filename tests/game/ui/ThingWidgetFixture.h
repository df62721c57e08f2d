#pragma once

#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/game/ui/CatalogueWidgetFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// The sprite, effect and missile widgets over a catalogue written for the test. Sprites 1 to 9 are
// opaque 32 x 32 squares of the colours `patternColour` gives, sprite 10 is green and sprite 11 red.
// Effect 1 is one sprite-sized green square; effect 2 a red square of 2 x 2 sprites. Missile 1 has
// the 3 x 3 grid of direction patterns, pattern (x, y) drawn from sprite 1 + 3y + x.
template<class Base> class ThingWidgets : public CatalogueWidgets<Base>
{
protected:
    static constexpr std::array<uint8_t, 4> Green{0, 200, 0, 255};
    static constexpr std::array<uint8_t, 4> Red{200, 0, 0, 255};

    // The colour of missile pattern (x, y), and of sprite 1 + 3y + x.
    static std::array<uint8_t, 4> patternColour(int x, int y)
    {
        return {uint8_t(25 * (1 + 3 * y + x)), 0, 255, 255};
    }

    void writeSprites()
    {
        std::vector<std::optional<std::string>> sprites;
        const auto square = [](const std::array<uint8_t, 4>& colour) {
            return sprfixtures::runs({{0, std::vector<sprfixtures::Rgba>(32 * 32, colour)}});
        };
        for (int i = 0; i < 9; ++i)
            sprites.push_back(square(patternColour(i % 3, i / 3)));
        sprites.push_back(square(Green));
        sprites.push_back(square(Red));
        this->m_dir.write("things/things.spr", sprfixtures::spr(1, sprites));
    }
    void loadSprites() { ASSERT_TRUE(g_sprites.loadSpr("/things/things")); }

    void loadThings()
    {
        datfixtures::Dat dat;
        datfixtures::Record small;
        small.groups[0].sprites = {10};
        datfixtures::Record large;
        large.groups[0].width = 2;
        large.groups[0].height = 2;
        large.groups[0].realSize = 64;
        large.groups[0].sprites = {11, 11, 11, 11};
        dat.records[2] = {small, large};
        datfixtures::Record missile;
        missile.groups[0].patternX = 3;
        missile.groups[0].patternY = 3;
        missile.groups[0].sprites = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        dat.records[3] = {missile};
        this->m_dir.write("things/things.dat", datfixtures::write(dat, datfixtures::Layout{}));
        writeSprites();
        ASSERT_TRUE(g_things.loadDat("/things/things"));
        loadSprites();
    }

};
