#include "game/map/Map.h"

#include "engine/ui/UIWidget.h"

Map g_map;

namespace {

const TilePtr NullTile;

} // namespace

// This map keeps no tiles yet, so no position has one: the null tile is the true answer until the
// tile storage takes this over.
const TilePtr& Map::getTile(const Position&)
{
    return NullTile;
}

void Map::removeAttachedWidgetFromObject(const UIWidgetPtr& widget)
{
    const auto entry = m_attachedObjectWidgetMap.find(widget);
    if (entry == m_attachedObjectWidgetMap.end())
        return;
    // The caller may have passed the table's own key; both stay alive until the destroy is over.
    const UIWidgetPtr keep = entry->first;
    const AttachableObjectPtr owner = entry->second;
    // Erased before the destroy: the widget's own detach step comes back here and must find nothing.
    m_attachedObjectWidgetMap.erase(entry);
    if (!keep->isDestroyed())
        keep->destroy();
}
