#pragma once

#include "game/map/MapView.h"
#include "game/map/Tile.h"

#include <cstdint>
#include <vector>

// The tests' and benchmarks' way into a map view's own state: what its rebuild left per listed tile
// and the rebuild run as one job. Logic thread, between frames.
class MapViewTestPeer
{
public:
    // Whether the view draws the top things and creatures of a listed tile in its own turn.
    static bool drawsTop(const MapView& view, const Tile& tile)
    {
        return state(view, tile).drawsTop;
    }
    // The neighbours a listed lying corpse draws again after itself.
    static std::vector<TilePtr> redrawTiles(const MapView& view, const Tile& tile)
    {
        const MapView::TileState& of = state(view, tile);
        const std::vector<TilePtr>& all = view.m_floors[tile.getPosition().z].redrawTiles;
        return {all.begin() + of.redrawBegin, all.begin() + of.redrawBegin + of.redrawCount};
    }
    // The visible-tile lists of the last preparation made again by one job on the calling thread,
    // as a view that does not split its rebuild makes them.
    static void rebuildInOneJob(MapView& view)
    {
        for (MapView::FloorData& floor : view.m_floors) {
            floor.tiles.clear();
            floor.lightBlockingTiles.clear();
            floor.redrawTiles.clear();
        }
        view.m_floorMin = view.m_floorMax = view.m_frameCameraPosition.z;
        const auto diagonals = uint32_t(view.m_drawDimension.width() + view.m_drawDimension.height() - 1);
        view.updateVisibleTiles(view.m_floors, 0, diagonals, view.m_corpses, view.m_floorMin, view.m_floorMax);
        view.takeOverTops(view.m_corpses);
        view.m_corpses.clear();
    }

private:
    static const MapView::TileState& state(const MapView& view, const Tile& tile)
    {
        return view.tileStateOf(view.m_floors[tile.getPosition().z], tile);
    }
};
