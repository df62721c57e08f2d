#pragma once

#include "engine/ui/declarations.h"
#include "game/assets/declarations.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <absl/container/flat_hash_map.h>

// The tile map of the world around the central position: so far only the table of widgets that
// hang on map objects, keyed by the widget. Logic thread only; the frame preparation reads the
// table there too. The one instance is g_map.
class Map
{
public:
    using AttachedWidgetMap = absl::flat_hash_map<UIWidgetPtr, AttachableObjectPtr>;

    // The tile at the position, or the null tile. This map keeps no tiles yet, so every position
    // answers the null tile; the tile storage replaces it.
    const TilePtr& getTile(const Position& position);

    // Widgets attached to map objects. Entries are made by the objects that attach the widgets.
    const AttachedWidgetMap& getAttachedObjectWidgetMap() const { return m_attachedObjectWidgetMap; }
    AttachedWidgetMap& attachedObjectWidgetMap() { return m_attachedObjectWidgetMap; }
    // Destroys the widget unless it already is, and drops its entry; nothing for a widget without one.
    void removeAttachedWidgetFromObject(const UIWidgetPtr& widget);

private:
    AttachedWidgetMap m_attachedObjectWidgetMap;
};

extern Map g_map;
