#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UiLuaBindings.h"
#include "game/map/Map.h"
#include "game/world/Item.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <vector>

// g_map over an item catalogue the test writes, on a fresh script state with the widget classes
// and both dispatchers; the map is emptied and put back to its defaults after each test.
class MapCatalogueFixture : public CatalogueFixture
{
protected:
    void startMap(const std::vector<datfixtures::Record>& items)
    {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_things.init();
        itemcatalogue::load(m_dir, items);
        g_map.init();
    }

    void stopMap()
    {
        g_map.clean();
        g_map.setFloatingEffect(true);
        g_map.setCentralPosition(Position());
        g_map.resetAwareRange();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_sprites.unload();
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
    }

    static ItemPtr put(uint16_t id, const Position& position)
    {
        ItemPtr item = Item::create(id);
        g_map.addThing(item, position, -1);
        return item;
    }
};
