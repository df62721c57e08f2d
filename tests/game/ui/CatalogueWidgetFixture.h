#pragma once

#include "game/assets/SpriteManager.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/game/ui/GameWidgetFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <cstdint>

// The game widgets over a thing catalogue the test writes and loads: the catalogue's session (of
// client version `version`) is installed for the test, and the catalogues are emptied after it.
template<class Base, uint16_t version = 0> class CatalogueWidgets : public GameWidgets<Base>
{
protected:
    void SetUp() override
    {
        GameWidgets<Base>::SetUp();
        g_things.init();
        if (version != 0)
            session.profile.setClientVersion(version);
    }
    void TearDown() override
    {
        GameWidgets<Base>::TearDown();
        g_sprites.unload();
        g_things.terminate();
        g_things.setDatLoaded(false);
    }

    itemcatalogue::TestSession session;
};
