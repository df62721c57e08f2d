#pragma once

#include "game/map/MapView.h"
#include "game/map/Tile.h"

#include <cstdint>
#include <vector>

// The tests' and benchmarks' way into a map view's own state: the fields its frame preparation
// keeps, what its rebuild left per listed tile, and the rebuild run as one job. Logic thread, between
// frames.
class MapViewTestPeer
{
public:
    explicit MapViewTestPeer(const MapView& view) : m_view(view) {}

    // What the last preparation and rebuild left.
    const TilePtr& getHighlightTile() const { return m_view.m_highlightTile; }
    bool isViewportEdgeActive() const { return m_view.m_viewportEdgeActive; }
    const MapView::FloorList& getFloors() const { return m_view.m_floors; }
    const MapView::FloorData& getFloor(uint8_t floor) const { return m_view.m_floors[floor]; }
    const std::vector<TilePtr>& getOverlayTiles() const { return m_view.m_overlayTiles; }
    float getFadeInTime() const { return m_view.m_fadeInTime; }
    float getFadeOutTime() const { return m_view.m_fadeOutTime; }
    uint8_t getLockedFirstVisibleFloor() const { return m_view.m_lockedFirstVisibleFloor; }
    uint8_t getCachedFirstVisibleFloor() const { return m_view.m_cachedFirstVisibleFloor; }
    uint8_t getCachedLastVisibleFloor() const { return m_view.m_cachedLastVisibleFloor; }
    uint8_t getFloorMin() const { return m_view.m_floorMin; }
    uint8_t getFloorMax() const { return m_view.m_floorMax; }
    uint16_t getTileSize() const { return m_view.m_tileSize; }
    float getScaleFactor() const { return m_view.m_scaleFactor; }
    const Rect& getRectDimension() const { return m_view.m_rectDimension; }
    const Size& getDrawDimension() const { return m_view.m_drawDimension; }
    const Point& getVirtualCenterOffset() const { return m_view.m_virtualCenterOffset; }
    const Point& getMoveOffset() const { return m_view.m_moveOffset; }
    const AwareRange& getViewportByDirection(size_t index) const { return m_view.m_viewportByDirection[index]; }
    const AwareRange& getViewRange() const { return m_view.m_viewRange; }
    int32_t getFadeType() const { return m_view.m_fadeType; }
    bool isFadeFinished() const { return m_view.m_fadeFinished; }
    bool isLargeView() const { return m_view.m_largeView; }
    bool isShiftPressed() const { return m_view.m_shiftPressed; }
    bool needsVisibleTilesUpdate() const { return m_view.m_needsVisibleTilesUpdate; }
    bool needsSourceRectUpdate() const { return m_view.m_needsSourceRectUpdate; }
    bool needsCoverCacheReset() const { return m_view.m_resetCoverCache; }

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
    static size_t splitChunkCount(size_t squares, size_t floors, unsigned threads)
    {
        return MapView::splitChunkCount(squares, floors, threads);
    }
    static void splitDiagonals(int width, int height, uint32_t diagonals, size_t chunks, std::vector<uint32_t>& starts)
    {
        MapView::splitDiagonals(width, height, diagonals, chunks, starts);
    }
    // The visible-tile lists of the last preparation made again by one job on the calling thread,
    // as a view that does not split its rebuild makes them.
    static void rebuildInOneJob(MapView& view)
    {
        const uint32_t diagonals = startRebuild(view);
        view.updateVisibleTiles(view.m_floors, 0, diagonals, view.m_corpses, view.m_floorMin, view.m_floorMax);
        view.takeOverTops(view.m_corpses);
        view.m_corpses.clear();
    }
    // The same lists made as a large view splits them, with no other step of the preparation.
    // The last lists are left to the split's jobs to release, as a large view's rebuild leaves them.
    static void rebuildSplit(MapView& view) { view.runSplitRebuild(startRebuild(view, false)); }

private:
    const MapView& m_view;

    static uint32_t startRebuild(MapView& view, bool clearLists = true)
    {
        for (MapView::FloorData& floor : view.m_floors) {
            if (clearLists) {
                floor.tiles.clear();
                floor.lightBlockingTiles.clear();
            }
            floor.redrawTiles.clear();
        }
        view.m_floorMin = view.m_floorMax = view.m_frameCameraPosition.z;
        return uint32_t(view.m_drawDimension.width() + view.m_drawDimension.height() - 1);
    }

    static const MapView::TileState& state(const MapView& view, const Tile& tile)
    {
        return view.tileStateOf(view.m_floors[tile.getPosition().z], tile);
    }
};
