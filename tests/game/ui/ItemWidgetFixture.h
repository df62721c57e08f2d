#pragma once

#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/game/ui/CatalogueWidgetFixture.h"
#include "tests/game/world/ItemCatalogue.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The game widgets over an item catalogue written for the test (version 860, where the raw byte 254
// marks a chargeable item): item 100 plain, 101 stackable, 102 chargeable, all drawn from one
// opaque white 32 x 32 sprite, so that a tint shows as it is.
template<class Base> class ItemWidgets : public CatalogueWidgets<Base, 860>
{
protected:
    static constexpr uint8_t Chargeable = 254;

    void loadItems()
    {
        datfixtures::Dat dat;
        dat.records[0] = {itemcatalogue::item({}), itemcatalogue::item({itemcatalogue::Stackable}),
                          itemcatalogue::item({Chargeable})};
        datfixtures::Layout layout;
        layout.clientVersion = 860;
        this->m_dir.write("items/things.dat", datfixtures::write(dat, layout));
        writeSprites();
        ASSERT_TRUE(g_things.loadDat("/items/things"));
        ASSERT_TRUE(g_sprites.loadSpr("/items/things"));
    }
    void writeSprites()
    {
        const std::vector<sprfixtures::Rgba> white(32 * 32, {255, 255, 255, 255});
        this->m_dir.write("items/things.spr", sprfixtures::spr(1, {sprfixtures::runs({{0, white}})}));
    }
};
