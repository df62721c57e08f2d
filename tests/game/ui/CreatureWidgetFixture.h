#pragma once

#include "game/base/GameConfig.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/game/ui/CatalogueWidgetFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The game widgets over an outfit catalogue written for the test (version 860), every frame drawn
// from one opaque white 32 x 32 sprite, so that a tint or a mark shows as it is.
template<class Base> class CreatureWidgets : public CatalogueWidgets<Base, 860>
{
protected:
    enum Look : uint16_t
    {
        // One square, four facings: exact size 32.
        Small = 1,
        // 2 x 2 squares, all drawn, four facings: exact size 64.
        Large,
        // 2 x 2 squares of real size 64 with only the square at the anchor drawn, four facings:
        // exact size 32.
        Cornered,
    };

    void SetUp() override
    {
        CatalogueWidgets<Base, 860>::SetUp();
        // Every creature loads the typing icon.
        this->m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {255, 255, 255, 255}));
    }
    void TearDown() override
    {
        CatalogueWidgets<Base, 860>::TearDown();
        g_gameConfig = GameConfig();
    }

    void loadLooks()
    {
        datfixtures::Dat dat;
        datfixtures::Record small;
        small.groups[0].patternX = 4;
        small.groups[0].sprites = {1, 1, 1, 1};
        datfixtures::Record large;
        large.groups[0].width = large.groups[0].height = 2;
        large.groups[0].realSize = 64;
        large.groups[0].patternX = 4;
        large.groups[0].sprites = std::vector<uint32_t>(16, 1);
        // The first sprite of a frame is the square at the anchor, the bottom-right one.
        datfixtures::Record cornered = large;
        cornered.groups[0].sprites = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        dat.records[1] = {small, large, cornered};
        datfixtures::Layout layout;
        layout.clientVersion = 860;
        this->m_dir.write("looks/things.dat", datfixtures::write(dat, layout));
        const std::vector<sprfixtures::Rgba> white(32 * 32, {255, 255, 255, 255});
        this->m_dir.write("looks/things.spr", sprfixtures::spr(1, {sprfixtures::runs({{0, white}})}));
        ASSERT_TRUE(g_things.loadDat("/looks/things"));
        ASSERT_TRUE(g_sprites.loadSpr("/looks/things"));
    }

    // The game setup with the creature's crop size for interface drawing on or off.
    void useCropSize(bool crop)
    {
        this->m_dir.write("data/setup.qmml", std::string("game\n  creature\n    use-crop-size-for-ui-draw: ") +
                                                 (crop ? "true" : "false") + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.isUseCropSizeForUIDraw(), crop);
    }
};
