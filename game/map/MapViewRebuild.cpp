// The map view's frame preparation: camera, rectangles and mouse, the visible-tile rebuild with
// its floor fading and its split over the worker pool, and the widgets attached to map objects.
#include "game/map/MapTables.h"
#include "game/map/MapView.h"

#include "engine/core/Clock.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/ui/UIWidget.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/map/LightView.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

namespace {

const Position NoPlace;

// How long the logic thread yields for the last chunks of a split rebuild before it sleeps.
constexpr std::chrono::microseconds SplitSpin(500);

// Whether the rebuild lists the tile at all: a thing, an effect, a walking creature or an attached
// effect.
bool hasContent(const Tile& tile)
{
    return !tile.isEmpty() || tile.hasEffects() || !tile.getWalkingCreatures().empty() ||
           !tile.getAttachedEffects().empty();
}

// A full ground, an opaque thing or a top ground stops the light of the floors below.
bool blocksLight(const Tile& tile)
{
    return tile.hasTopGround() || tile.isFullyOpaque();
}

void widenFloorRange(uint8_t z, uint8_t& floorMin, uint8_t& floorMax)
{
    if (z < floorMin)
        floorMin = z;
    else if (z > floorMax)
        floorMax = z;
}

} // namespace

void MapView::preLoad(const Rect& mapRect, const Point& mouse)
{
    const Position camera = getCameraPosition();
    if (camera != m_frameCameraPosition) {
        m_frameCameraPosition = camera;
        m_needsVisibleTilesUpdate = true;
        m_needsSourceRectUpdate = true;
    }

    if (mapRect != m_rect || m_needsSourceRectUpdate) {
        m_needsSourceRectUpdate = false;
        m_rect = mapRect;
        m_srcRect = calcFramebufferSource(m_rect.size());
        m_srcTopLeft = m_srcRect.topLeft();
        m_srcScale = PointF(m_srcRect.width() > 0 ? float(m_rect.width()) / float(m_srcRect.width()) : 0.0f,
                            m_srcRect.height() > 0 ? float(m_rect.height()) / float(m_srcRect.height()) : 0.0f);
        if (const Position position = getPosition(mouse); position != m_mousePosition) {
            m_mousePosition = position;
            resetHighlightTile();
            updateHighlightTile(m_mousePosition);
        }
    }

    if (m_needsVisibleTilesUpdate && m_frameCameraPosition != NoPlace)
        rebuildVisibleTiles();

    // The end of a fade-in asks for one more rebuild, now with the covered tiles culled.
    if (m_floorViewMode == Qmr::FloorViewMode::Fading && m_floorFading != 0 && !m_fadeFinished &&
        getFadeLevel(m_cachedFirstVisibleFloor) == 1.0f) {
        m_needsVisibleTilesUpdate = true;
        m_fadeFinished = true;
    }

    placeAttachedWidgets();
}

void MapView::rebuildVisibleTiles()
{
    ++m_changeCount;
    const uint8_t cameraFloor = m_frameCameraPosition.z;
    // A large view's split rebuild lets its jobs release the old lists.
    for (int z = m_floorMin; z <= m_floorMax && z < int(m_floors.size()); ++z) {
        if (!m_largeView) {
            m_floors[size_t(z)].tiles.clear();
            m_floors[size_t(z)].lightBlockingTiles.clear();
        }
        m_floors[size_t(z)].redrawTiles.clear();
    }

    m_cameraFloorLock = m_floorViewMode == Qmr::FloorViewMode::CameraFloorOnly ? cameraFloor : NoFloorLock;
    const uint8_t oldFirstFloor = m_cachedFirstVisibleFloor;
    // A still camera keeps its first floor, unless the floor lock in force changed since.
    const uint8_t lock = effectiveFloorLock();
    if (m_frameCameraPosition != m_lastCameraPosition || lock != m_lastFloorLock) {
        if (cameraFloor != m_lastCameraPosition.z)
            updateLight();
        m_cachedFirstVisibleFloor =
            calcFirstVisibleFloor(m_floorViewMode != Qmr::FloorViewMode::AllUpperFloors);
    }
    m_lastFloorLock = lock;

    const uint8_t seaFloor = g_gameConfig.getMapSeaFloor();
    int limit = seaFloor;
    if (cameraFloor > seaFloor)
        limit = cameraFloor + g_gameConfig.getMapAwareUndergroundFloorRange();
    if (lock != NoFloorLock)
        limit = std::max<int>(limit, lock);
    m_cachedLastVisibleFloor =
        uint8_t(std::max<int>(m_cachedFirstVisibleFloor, std::min<int>(limit, g_gameConfig.getMapMaxZ())));
    m_floorMin = m_floorMax = cameraFloor;

    const bool fading = m_floorViewMode == Qmr::FloorViewMode::Fading && m_floorFading != 0;
    m_firstListedFloor = m_floorViewMode == Qmr::FloorViewMode::TransparentUpperFloors || fading
                             ? calcFirstVisibleFloor(false)
                             : m_cachedFirstVisibleFloor;
    updateFloorFading(oldFirstFloor);

    m_lastCameraPosition = m_frameCameraPosition;
    resetHighlightTile();

    if (!m_largeView)
        m_checkCovered = false;
    else if (fading)
        m_checkCovered = getFadeLevel(m_cachedFirstVisibleFloor) == 1.0f;
    else
        m_checkCovered = true;

    // The squares of every floor a job may list, sized before the jobs write into them.
    const auto squares = size_t(m_drawDimension.width()) * size_t(m_drawDimension.height() + 1);
    for (int z = m_firstListedFloor; z <= m_cachedLastVisibleFloor && z < int(m_floors.size()); ++z)
        m_floors[size_t(z)].squares.resize(squares);

    const auto diagonals = uint32_t(m_drawDimension.width() + m_drawDimension.height() - 1);
    if (m_largeView) {
        runSplitRebuild(diagonals);
    } else {
        updateVisibleTiles(m_floors, 0, diagonals, m_corpses, m_floorMin, m_floorMax);
        takeOverTops(m_corpses);
        m_corpses.clear();
    }

    m_needsVisibleTilesUpdate = false;
    m_resetCoverCache = false;
    updateHighlightTile(m_mousePosition);
}

void MapView::updateFloorFading(uint8_t oldFirstFloor)
{
    const int64_t now = g_clock.millis();
    // The timer of the floor is set so that its level goes on from where it is, the other way.
    const auto turn = [&](int z) {
        Timer& timer = m_floors[size_t(z)].fadeTimer;
        const int64_t elapsed = now - timer.startTicks();
        timer.restart();
        timer.moveStartBack(std::max<int64_t>(0, int64_t(m_floorFading) - elapsed));
    };

    const Position& last = m_lastCameraPosition;
    const double distance = std::hypot(double(m_frameCameraPosition.x) - double(last.x),
                                       double(m_frameCameraPosition.y) - double(last.y));
    if (last == NoPlace || m_frameCameraPosition.z != last.z || distance >= 3.0) {
        m_fadeType = 0;
        for (int z = m_cachedLastVisibleFloor; z >= m_firstListedFloor; --z) {
            Timer& timer = m_floors[size_t(z)].fadeTimer;
            timer.restart();
            timer.moveStartBack(m_floorFading);
        }
        return;
    }
    const uint8_t newFirstFloor = m_cachedFirstVisibleFloor;
    if (oldFirstFloor < newFirstFloor) {
        m_fadeType = 2;
        for (int z = oldFirstFloor; z < newFirstFloor; ++z)
            turn(z);
    } else if (newFirstFloor < oldFirstFloor) {
        m_fadeType = 1;
        m_fadeFinished = false;
        for (int z = newFirstFloor; z < oldFirstFloor; ++z)
            turn(z);
    }
}

int MapView::squareIndex(const Position& position) const
{
    const Position& camera = m_frameCameraPosition;
    const int lift = int(camera.z) - int(position.z);
    const int ix = position.x - camera.x + m_virtualCenterOffset.x - lift;
    const int iy = position.y - camera.y + m_virtualCenterOffset.y - lift;
    const int width = m_drawDimension.width();
    if (ix < 0 || iy < 0 || ix >= width || iy > m_drawDimension.height())
        return -1;
    return iy * width + ix;
}

const MapView::TileState& MapView::tileStateOf(const FloorData& floor, const Tile& tile) const
{
    static const TileState Unlisted;
    const int index = squareIndex(tile.getPosition());
    return index >= 0 && size_t(index) < floor.squares.size() ? floor.squares[size_t(index)] : Unlisted;
}

void MapView::updateVisibleTiles(FloorList& floors, uint32_t start, uint32_t end, std::vector<TilePtr>& corpses,
                                 uint8_t& floorMin, uint8_t& floorMax)
{
    const int firstFloor = m_firstListedFloor;
    const int lastFloor = std::min<int>(m_cachedLastVisibleFloor, int(floors.size()) - 1);
    if (lastFloor < firstFloor)
        return;
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    const Position& camera = m_frameCameraPosition;
    const int cameraFloor = camera.z;
    const bool lights = m_drawLights && m_lightView->isDark();
    const bool transparent = m_floorViewMode == Qmr::FloorViewMode::TransparentUpperFloors;

    for (int z = lastFloor; z >= firstFloor; --z) {
        FloorData& record = floors[size_t(z)];
        for (uint32_t diagonal = start; diagonal < end; ++diagonal) {
            int ix = 0;
            int iy = int(diagonal);
            if (iy >= height) {
                ix = iy - height;
                iy = height;
            }
            for (; iy >= 0 && ix < width; ++ix, --iy) {
                Position position(ix - m_virtualCenterOffset.x + camera.x, iy - m_virtualCenterOffset.y + camera.y,
                                  uint8_t(cameraFloor));
                position.coveredUp(int8_t(cameraFloor - z));
                const TilePtr& tile = g_map.getTile(position);
                if (!tile || !hasContent(*tile))
                    continue;

                bool covered =
                    m_checkCovered && tile->isCompletelyCovered(m_cachedFirstVisibleFloor, m_resetCoverCache);
                if (covered && transparent &&
                    (position.z >= cameraFloor || !tile->isCovered(int8_t(m_cachedFirstVisibleFloor))))
                    covered = false;

                if (lights && blocksLight(*tile))
                    record.lightBlockingTiles.push_back(tile);
                if (!covered) {
                    record.tiles.push_back(tile);
                    // Each square lies on one diagonal: no other job writes it.
                    // Written only where it differs: most hold the default already, and the
                    // squares at the ends of a chunk's row share cache lines with the next chunk's.
                    TileState& state = m_floors[size_t(z)].squares[size_t(iy * width + ix)];
                    if (state.redrawCount != 0 || !state.drawsTop || state.redrawBegin != 0)
                        state = TileState{};
                    if (tile->hasFlag(TileFlag::LyingCorpse))
                        corpses.push_back(tile);
                }
                if (!covered || !record.lightBlockingTiles.empty())
                    widenFloorRange(uint8_t(z), floorMin, floorMax);
            }
        }
    }
}

void MapView::takeOverTops(const std::vector<TilePtr>& corpses)
{
    for (const TilePtr& corpse : corpses) {
        uint8_t width = 0;
        uint8_t height = 0;
        for (const ThingPtr& thing : corpse->getThings()) {
            const ThingType* type = thing->getThingType();
            if (!type || !type->isLyingCorpse())
                continue;
            width = std::max(width, uint8_t(type->getWidth() - 1));
            height = std::max(height, uint8_t(type->getHeight() - 1));
        }
        const Position& position = corpse->getPosition();
        FloorData& floor = m_floors[position.z];
        const auto begin = uint32_t(floor.redrawTiles.size());
        for (int dx = -width; dx <= 0; ++dx) {
            for (int dy = -height; dy <= 0; ++dy) {
                const TilePtr& neighbour = g_map.getTile(Position(position.x + dx, position.y + dy, position.z));
                if (!neighbour)
                    continue;
                floor.redrawTiles.push_back(neighbour);
                if (const int index = squareIndex(neighbour->getPosition());
                    index >= 0 && size_t(index) < floor.squares.size())
                    floor.squares[size_t(index)].drawsTop = false;
            }
        }
        if (const int index = squareIndex(position); index >= 0 && size_t(index) < floor.squares.size()) {
            floor.squares[size_t(index)].redrawBegin = begin;
            floor.squares[size_t(index)].redrawCount = uint32_t(floor.redrawTiles.size()) - begin;
        }
    }
}

size_t MapView::splitChunkCount(size_t squares, size_t floors, unsigned threads)
{
    const size_t work = squares * floors;
    if (work < MinSplitSquares)
        return 1;
    const size_t most = std::max<size_t>(1, MaxChunksPerThread * (size_t(threads) + 1));
    return std::clamp<size_t>(work / MinSquaresPerChunk, 1, most);
}

void MapView::splitDiagonals(int width, int height, uint32_t diagonals, size_t chunks, std::vector<uint32_t>& starts)
{
    // Diagonal d holds the squares (ix, iy) with ix + iy = d, ix below width and iy up to height.
    const auto length = [width, height](uint32_t d) {
        return size_t(std::min<int64_t>(d, height) - std::max<int64_t>(0, int64_t(d) - width + 1) + 1);
    };
    size_t total = 0;
    for (uint32_t d = 0; d < diagonals; ++d)
        total += length(d);
    starts.assign(chunks + 1, diagonals);
    starts[0] = 0;
    size_t next = 1;
    size_t sum = 0;
    for (uint32_t d = 0; d < diagonals && next < chunks; ++d) {
        sum += length(d);
        while (next < chunks && sum * chunks >= total * next)
            starts[next++] = d + 1;
    }
}

void MapView::runSplitRebuild(uint32_t diagonals)
{
    static const unsigned threads = g_asyncDispatcher.threadCount();
    const int listedFloors = int(std::min<int>(m_cachedLastVisibleFloor, int(m_floors.size()) - 1)) -
                             int(m_firstListedFloor) + 1;
    const size_t squares = size_t(m_drawDimension.width()) * size_t(m_drawDimension.height() + 1);
    const size_t chunks = std::min<size_t>(
        {splitChunkCount(squares, size_t(std::max(listedFloors, 0)), threads), m_chunkFloors.size(), diagonals});
    const uint8_t cameraFloor = m_frameCameraPosition.z;
    if (chunks <= 1) {
        for (FloorData& record : m_floors) {
            record.tiles.clear();
            record.lightBlockingTiles.clear();
        }
        updateVisibleTiles(m_floors, 0, diagonals, m_corpses, m_floorMin, m_floorMax);
        takeOverTops(m_corpses);
        m_corpses.clear();
        return;
    }
    splitDiagonals(m_drawDimension.width(), m_drawDimension.height(), diagonals, chunks, m_chunkStarts);

    // The last rebuild's lists are released by the jobs, a share each: the tiles' counts were raised
    // on the threads that listed them, and dropping them all here would pull every count over.
    for (size_t z = 0; z < m_floors.size(); ++z) {
        m_releasedTiles[z].swap(m_floors[z].tiles);
        m_releasedLightTiles[z].swap(m_floors[z].lightBlockingTiles);
    }

    // Chunks are claimed, not assigned: the logic thread works through them too, so a busy pool
    // costs at most the single rebuild, and a job that starts after the last claim touches only
    // the shared counters, never the view. The helpers wake each other: a woken thread may take
    // the waker's core, and the logic thread stalled in a loop of wake-ups lists nothing.
    for (size_t i = 0; i < chunks; ++i)
        m_chunkListed[i].store(false, std::memory_order_relaxed);
    const auto run = std::make_shared<SplitRun>();
    run->chunks = uint32_t(chunks);
    run->toWake.store(int32_t(std::min<size_t>(threads, chunks - 1)), std::memory_order_relaxed);
    run->list = [this, cameraFloor, chunks](uint32_t i) {
        for (FloorData& record : m_chunkFloors[i]) {
            record.tiles.clear();
            record.lightBlockingTiles.clear();
        }
        m_chunkFloorRanges[i] = {cameraFloor, cameraFloor};
        updateVisibleTiles(m_chunkFloors[i], m_chunkStarts[i], m_chunkStarts[i + 1], m_chunkCorpses[i],
                           m_chunkFloorRanges[i][0], m_chunkFloorRanges[i][1]);
        // Released after listing, so that a tile listed again holds the new list's count too. A tile
        // is destroyed on the logic thread only: a job drops a count only where at least three are
        // left (besides the map's or a new list's, a tile may sit in both old lists, each released
        // by some job), and passes on the others.
        std::vector<TilePtr>& passed = m_chunkPassedOn[i];
        passed.clear();
        for (std::vector<std::vector<TilePtr>>* released : {&m_releasedTiles, &m_releasedLightTiles}) {
            for (std::vector<TilePtr>& list : *released) {
                const size_t end = list.size() * (i + 1) / chunks;
                for (size_t k = list.size() * i / chunks; k < end; ++k) {
                    if (list[k].use_count() > 2)
                        list[k].reset();
                    else
                        passed.push_back(std::move(list[k]));
                }
            }
        }
        m_chunkListed[i].store(true, std::memory_order_release);
    };
    wakeSplitHelpers(run);

    // The logic thread takes the chunks' lists into the floors' lists in chunk order, which is
    // diagonal order, each as soon as it and those before it are listed, between its own chunks
    // and while the last ones are listed. The floors' lists are the slots the last split released,
    // all empty: filled from the front, the rest dropped at the end.
    std::vector<std::array<size_t, 2>> filled(m_floors.size());
    const auto fill = [](std::vector<TilePtr>& into, size_t& at, std::vector<TilePtr>& part) {
        const size_t reused = std::min(part.size(), into.size() - at);
        std::move(part.begin(), part.begin() + std::ptrdiff_t(reused), into.begin() + std::ptrdiff_t(at));
        into.insert(into.end(), std::make_move_iterator(part.begin() + std::ptrdiff_t(reused)),
                    std::make_move_iterator(part.end()));
        at += part.size();
    };
    uint32_t placed = 0;
    const auto placeListed = [&] {
        for (; placed < chunks && m_chunkListed[placed].load(std::memory_order_acquire); ++placed) {
            for (size_t z = 0; z < m_floors.size(); ++z) {
                fill(m_floors[z].tiles, filled[z][0], m_chunkFloors[placed][z].tiles);
                fill(m_floors[z].lightBlockingTiles, filled[z][1], m_chunkFloors[placed][z].lightBlockingTiles);
            }
        }
    };
    for (uint32_t i = run->next.fetch_add(1, std::memory_order_relaxed); i < run->chunks;
         i = run->next.fetch_add(1, std::memory_order_relaxed)) {
        listSplitChunk(*run, i);
        placeListed();
    }
    // The chunks left are being listed, none longer than one chunk: yielding the core for a while
    // (to a preempted helper, say) wakes sooner than sleeping, then the wait sleeps.
    const auto spinEnd = std::chrono::steady_clock::now() + SplitSpin;
    for (placeListed(); placed < chunks && std::chrono::steady_clock::now() < spinEnd; placeListed())
        std::this_thread::yield();
    for (uint32_t done = run->done.load(std::memory_order_acquire); done != run->chunks;
         done = run->done.load(std::memory_order_acquire))
        run->done.wait(done, std::memory_order_acquire);
    placeListed();
    run->list = nullptr;
    for (size_t z = 0; z < m_floors.size(); ++z) {
        m_floors[z].tiles.resize(filled[z][0]);
        m_floors[z].lightBlockingTiles.resize(filled[z][1]);
    }

    for (size_t i = 0; i < chunks; ++i) {
        m_floorMin = std::min(m_floorMin, m_chunkFloorRanges[i][0]);
        m_floorMax = std::max(m_floorMax, m_chunkFloorRanges[i][1]);
        // Applied after every chunk set its own tiles' states, in the order one job would have.
        takeOverTops(m_chunkCorpses[i]);
        m_chunkCorpses[i].clear();
        m_chunkPassedOn[i].clear();
    }
}

void MapView::wakeSplitHelpers(const std::shared_ptr<SplitRun>& run)
{
    for (int i = 0; i < 2 && run->next.load(std::memory_order_relaxed) < run->chunks; ++i) {
        if (run->toWake.fetch_sub(1, std::memory_order_relaxed) <= 0)
            break;
        g_asyncDispatcher.detach([run] { helpSplitRun(run); });
    }
}

void MapView::listSplitChunk(SplitRun& run, uint32_t chunk)
{
    run.list(chunk);
    if (run.done.fetch_add(1, std::memory_order_acq_rel) + 1 == run.chunks)
        run.done.notify_all();
}

void MapView::helpSplitRun(const std::shared_ptr<SplitRun>& run)
{
    wakeSplitHelpers(run);
    for (uint32_t i = run->next.fetch_add(1, std::memory_order_relaxed); i < run->chunks;
         i = run->next.fetch_add(1, std::memory_order_relaxed))
        listSplitChunk(*run, i);
}

void MapView::placeAttachedWidgets()
{
    g_drawPool.select(DrawPoolType::Map);
    // A snapshot: moving a widget may run scripts that attach or destroy widgets.
    m_attachedWidgets.clear();
    for (const auto& [widget, object] : g_map.getAttachedObjectWidgetMap())
        m_attachedWidgets.emplace_back(widget, object);

    const Position& camera = m_frameCameraPosition;
    const bool signedDisplacement = ProtocolProfile::publishedFeature(Qmr::GameFeature::SignedDisplacement);
    for (const auto& [widget, object] : m_attachedWidgets) {
        if (widget->isDestroyed() || widget->isHidden())
            continue;
        Position position;
        Thing* thing = nullptr;
        if (object->isTile()) {
            position = static_cast<Tile&>(*object).getPosition();
        } else if (object->isThing()) {
            thing = static_cast<Thing*>(object.get());
            position = thing->getPosition();
        }
        if (position == NoPlace)
            continue;

        int px = ((position.x - camera.x) + m_virtualCenterOffset.x - (camera.z - position.z)) * m_tileSize -
                 m_srcRect.x1;
        int py = ((position.y - camera.y) + m_virtualCenterOffset.y - (camera.z - position.z)) * m_tileSize -
                 m_srcRect.y1;
        if (thing && thing->isCreature()) {
            auto& creature = static_cast<Creature&>(*thing);
            const Point displacement = signedDisplacement
                                           ? Point(0, 0)
                                           : Point(creature.getDisplacementX(), creature.getDisplacementY());
            const int elevation = creature.getDrawElevation();
            const Point& walk = creature.getWalkOffset();
            const PointF& jump = creature.getJumpOffset();
            const float scale = m_mapPool ? m_mapPool->getScaleFactor() : m_scaleFactor;
            px += int(float(walk.x - displacement.x - elevation + 16) * scale) - int(std::roundf(jump.x * scale));
            py += int(float(walk.y - displacement.y - elevation - 2) * scale) - int(std::roundf(jump.y * scale));
        }
        const int x = int(float(px) * m_srcScale.x) + m_rect.x1 + widget->getMarginLeft() - widget->getMarginRight();
        const int y = int(float(py) * m_srcScale.y) + m_rect.y1 + widget->getMarginTop() - widget->getMarginBottom();
        widget->disableUpdateTemporarily();
        widget->setRect(Rect(x, y, widget->getWidth(), widget->getHeight()));
    }
    m_attachedWidgets.clear();
}
