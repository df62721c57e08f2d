#pragma once

#include "game/map/declarations.h"

#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"

// What the game's draw hooks need of the widget that shows the world (the "gameMapPanel" of the
// interface). The session stands below the game widgets, so the widget implements this and the
// hooks reach it through it: its preparation of one draw pool, its map view and the map rectangle
// in device pixels.
class GameMapWidget
{
public:
    // Prepares the pool's object list from the widget's map view (the pool's job or the logic
    // thread, as the application's calling contract gives).
    virtual void draw(DrawPoolType pool) = 0;
    virtual const MapViewPtr& getMapView() const = 0;
    virtual Rect getScaledMapRect() const = 0;

protected:
    ~GameMapWidget() = default;
};
