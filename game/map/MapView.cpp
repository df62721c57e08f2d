/*
 * Holds the camera and the geometry of one view of the map, and turns screen points into map
 * squares and back into what must be drawn. A dimension is checked first and then turned into tile
 * size, frame buffer area, viewports and ranges, which the later queries combine with the camera.
 * The camera is a followed creature or a free position, never both. Setters and event handlers
 * raise m_changeCount, even when they end up changing nothing, and mark visible tiles or source
 * area as stale instead of rebuilding them. Frame buffer and shader changes are queued on
 * g_mainDispatcher, so they take effect later than the call.
 */
#include "game/map/MapView.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/TextureManager.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/map/LightView.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Stands for "no position": a query returns it when it has no answer, and storing it in
// m_lastCameraPosition forgets the last camera.
const Position NoPlace;

} // namespace

// The light view starts with a placeholder size. The real geometry comes from the
// setVisibleDimension() call at the end, once the tables are sized.
MapView::MapView() :
    m_lightView(std::make_shared<LightView>(Size(-1, -1))), m_mapPool(g_drawPool.get(DrawPoolType::Map))
{
    // Floors are indexed directly by z, from 0 up to and including the highest, hence one more
    // entry: a highest floor of 15 gives 16.
    m_floors.resize(size_t(g_gameConfig.getMapMaxZ()) + 1);
    const unsigned threads = g_asyncDispatcher.threadCount();
    // One share of chunks for each pool thread plus one more: with 3 threads, 4 *
    // MaxChunksPerThread. The chunk tables below all get this length, so one chunk index fits each
    // of them.
    const size_t chunks = MaxChunksPerThread * (size_t(threads) + 1);
    m_chunkFloors.assign(chunks, FloorList(m_floors.size()));
    m_chunkCorpses.resize(chunks);
    m_chunkFloorRanges.resize(chunks);
    m_chunkPassedOn.resize(chunks);
    // Atomics can be neither copied nor moved, so the vector cannot be resized like the others; a
    // new one of the right length is moved in whole.
    m_chunkListed = std::vector<std::atomic<bool>>(chunks);
    m_releasedTiles.resize(m_floors.size());
    m_releasedLightTiles.resize(m_floors.size());
    setVisibleDimension(Size(15, 11));
}

// The creature and the tile are shared and may outlive the view, so the marks the view set on them
// are taken back here.
MapView::~MapView()
{
    releaseFollowedCreature();
    m_followingCreature.reset();
    resetHighlightTile();
}

// Accepts only odd dimensions of at least 3 by 3. One wider or higher than twice the aware range
// is refused if the view is limited, and otherwise accepted with the viewport edge switched on.
void MapView::setVisibleDimension(const Size& dimension)
{
    ++m_changeCount;
    if (dimension == m_visibleDimension)
        return;
    // An odd count leaves one tile in the exact middle for the camera. Comparing with 1 also turns
    // away negative odd numbers, whose remainder is -1.
    if (dimension.width() % 2 != 1 || dimension.height() % 2 != 1) {
        g_logger.traceError(NotOddError);
        return;
    }
    if (dimension.width() < 3 || dimension.height() < 3) {
        g_logger.traceError(MaxZoomInError);
        return;
    }

    bool edge = m_drawViewportEdge;
    const AwareRange& range = g_map.getAwareRange();
    if (dimension.height() > 2 * range.top || dimension.width() > 2 * range.left) {
        if (m_limitVisibleDimension)
            return;
        // Only the local value is forced on; m_drawViewportEdge keeps what was asked for, so a
        // later, smaller dimension can go without the edge again.
        edge = true;
    }
    updateGeometry(dimension);
    // A dimension the geometry refused leaves the edge switch as it was, with everything else.
    if (m_visibleDimension == dimension)
        m_viewportEdgeActive = edge;
}

// Derives all sizes from the dimension in tiles. With 15x11 tiles, a sprite size of 32 and a scale
// of 1, the drawn area is 18x14 tiles, or 576x448 pixels.
void MapView::updateGeometry(const Size& dimension)
{
    ++m_changeCount;
    // Everything is computed before anything is stored, so that a refused dimension changes
    // nothing of the view or of the MAP pool.
    float scale = m_antiAliasingMode == Qmr::AntialiasingMode::SmoothDoubleScale ? 2.0f : 1.0f;
    int side = std::max(dimension.width(), dimension.height());
    const bool largeView = side > LargeViewSide;
    // Large views are drawn with smaller tiles, halved until the longer side counts 100 or less. A
    // side of 450 goes 225, 112, 56, which makes the scale an eighth of what it was.
    while (side > 100) {
        scale *= 0.5f;
        side /= 2;
    }
    const auto tileSize = static_cast<uint16_t>(float(g_gameConfig.getSpriteSize()) * scale);
    // The three extra tiles are the margin for scrolling: calcFramebufferSource() starts one tile
    // in, which leaves one spare tile at the left and top and two at the right and bottom.
    const Size drawDimension(dimension.width() + 3, dimension.height() + 3);
    const int pixelWidth = int(tileSize) * drawDimension.width();
    const int pixelHeight = int(tileSize) * drawDimension.height();
    if (std::max(pixelWidth, pixelHeight) > g_graphics.getMaxTextureSize()) {
        g_logger.traceError(MaxZoomOutError);
        return;
    }

    m_largeView = largeView;
    m_scaleFactor = scale;
    if (m_mapPool) {
        m_mapPool->setLargeView(largeView);
        m_mapPool->setScaleFactor(scale);
    }
    m_tileSize = tileSize;
    m_drawDimension = drawDimension;
    m_visibleDimension = dimension;
    m_rectDimension = Rect(0, 0, pixelWidth, pixelHeight);
    // The camera's column and row in the drawn area. For 18x14 tiles that is 8 and 6; less the one
    // margin tile, 7 and 5, the middle of 15x11.
    m_virtualCenterOffset = Point(int(float(drawDimension.width()) * 0.5f) - 1,
                                  int(float(drawDimension.height()) * 0.5f) - 1);

    if (const DrawPool* light = g_drawPool.get(DrawPoolType::Light); light && light->isEnabled())
        resizeLightView();

    const Size pixels(pixelWidth, pixelHeight);
    // The size is captured by value and the pool looked up when the job runs, so the job needs
    // nothing from this view.
    g_mainDispatcher.addEvent([pixels] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::Map); pool && pool->getFrameBuffer())
            pool->getFrameBuffer()->resize(pixels);
    });

    const AwareRange& range = g_map.getAwareRange();
    // Half the drawn area on each side of the camera, but no more than the aware range: 18x14
    // tiles give at most 8 and 6.
    const int left = std::min<int>(drawDimension.width() / 2 - 1, range.left);
    const int top = std::min<int>(drawDimension.height() / 2 - 1, range.top);
    const auto ranged = [](int x, int y) {
        return AwareRange{uint8_t(x), uint8_t(y), uint8_t(x), uint8_t(y)};
    };
    using Qmr::Direction;
    // A walk shifts the picture, so the viewport grows with the direction. From 8 and 6, north or
    // south gives 9 and 7, east or west 10 and 6, a diagonal 10 and 7.
    for (const Direction direction : {Direction::North, Direction::South})
        m_viewportByDirection[size_t(direction)] = ranged(left + 1, top + 1);
    for (const Direction direction : {Direction::East, Direction::West})
        m_viewportByDirection[size_t(direction)] = ranged(left + 2, top);
    for (const Direction direction :
         {Direction::NorthEast, Direction::SouthEast, Direction::SouthWest, Direction::NorthWest})
        m_viewportByDirection[size_t(direction)] = ranged(left + 2, top + 1);
    m_viewportByDirection[NotWalking] = ranged(left, top);
    // One more at the right and bottom than at the left and top; isInRange() relies on this
    // difference.
    m_viewRange = AwareRange{uint8_t(left), uint8_t(top), uint8_t(left + 1), uint8_t(top + 1)};
    // The viewport falls back to standing still until updateViewportByFollowedCreature() next
    // picks one for a walk.
    m_viewport = m_viewportByDirection[NotWalking];

    m_needsVisibleTilesUpdate = true;
    m_needsSourceRectUpdate = true;
}

// The light view covers the whole aware range, or the drawn area if that is larger in either
// direction. A range of 8 and 6 gives 17x13, so a drawn area of 18x14 wins.
void MapView::resizeLightView()
{
    const AwareRange& range = g_map.getAwareRange();
    Size size(2 * range.left + 1, 2 * range.top + 1);
    if (m_drawDimension.width() > size.width() || m_drawDimension.height() > size.height())
        size = m_drawDimension;
    m_lightView->resize(size, m_tileSize);
}

Position MapView::getCameraPosition() const
{
    if (m_followingCreature && m_follow)
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

// Only clears the creature's mark. Callers reset or replace m_followingCreature themselves, and
// must call this before they do.
void MapView::releaseFollowedCreature()
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
}

// Null ends the following and leaves the camera where the creature stands, or at the map's central
// position if none was followed.
void MapView::followCreature(const CreaturePtr& creature)
{
    ++m_changeCount;
    if (creature && creature == m_followingCreature)
        return;
    if (creature) {
        releaseFollowedCreature();
        m_followingCreature = creature;
        creature->setCameraFollowing(true);
        m_lastCameraPosition = NoPlace;
        m_follow = true;
    } else {
        // Read before the pointer is reset below, as the creature's position is needed here.
        m_customCameraPosition = m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition();
        releaseFollowedCreature();
        m_follow = false;
        m_followingCreature.reset();
    }
    m_needsVisibleTilesUpdate = true;
}

void MapView::setCameraPosition(const Position& position)
{
    ++m_changeCount;
    releaseFollowedCreature();
    m_follow = false;
    // The position is a reference and may belong to the followed creature, so it is copied before
    // the view gives up its hold on that creature.
    m_customCameraPosition = position;
    m_followingCreature.reset();
    m_needsVisibleTilesUpdate = true;
}

// Collects pixel movement and hands whole tiles to the free camera position. With a sprite size of
// 32, an offset of 70 moves two tiles and keeps 6; -40 moves one tile back and keeps -8, as
// division and remainder both round toward zero.
void MapView::move(int dx, int dy)
{
    ++m_changeCount;
    m_moveOffset.x += dx;
    m_moveOffset.y += dy;
    const int spriteSize = g_gameConfig.getSpriteSize();
    bool movedTile = false;
    if (const int tiles = m_moveOffset.x / spriteSize; tiles != 0) {
        m_customCameraPosition.x += tiles;
        m_moveOffset.x %= spriteSize;
        movedTile = true;
    }
    if (const int tiles = m_moveOffset.y / spriteSize; tiles != 0) {
        m_customCameraPosition.y += tiles;
        m_moveOffset.y %= spriteSize;
        movedTile = true;
    }
    if (movedTile)
        m_needsVisibleTilesUpdate = true;
    m_needsSourceRectUpdate = true;
    updateViewportByFollowedCreature();
}

void MapView::updateViewportByFollowedCreature()
{
    if (!isFollowingCreature())
        return;
    // Any direction value beyond the table is capped to the entry for standing still, so the index
    // stays in bounds.
    const size_t index = m_followingCreature->isWalking()
                             ? std::min<size_t>(size_t(m_followingCreature->getLastStepDirection()), NotWalking)
                             : NotWalking;
    m_viewport = m_viewportByDirection[index];
}

// Finds the part of the frame buffer to show, in its pixels: the visible tiles inside the margin,
// shifted by the walk or the dragged offset, then cropped evenly to the shape of the destination.
Rect MapView::calcFramebufferSource(const Size& destSize) const
{
    int x = int(float(int(float(m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5f)) * float(m_tileSize));
    int y =
        int(float(int(float(m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5f)) * float(m_tileSize));
    if (isFollowingCreature()) {
        const Point& walk = m_followingCreature->getWalkOffset();
        x += int(float(walk.x) * m_scaleFactor);
        y += int(float(walk.y) * m_scaleFactor);
    } else if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
        x += int(float(m_moveOffset.x) * m_scaleFactor);
        y += int(float(m_moveOffset.y) * m_scaleFactor);
    }

    int width = m_visibleDimension.width() * int(m_tileSize);
    int height = m_visibleDimension.height() * int(m_tileSize);
    // An empty destination has no shape to match and would divide by zero, so the full visible
    // area is kept.
    if (destSize.width() != 0 && destSize.height() != 0) {
        // The width that fits the destination at full height. For 480x352 shown on 800x600 it is
        // 469, so 11 columns go, 5 of them at the left; if the width is too small for that, the
        // height is cropped instead.
        const int croppedWidth = destSize.width() * height / destSize.height();
        if (width >= croppedWidth) {
            x += (width - croppedWidth) >> 1;
            width = croppedWidth;
        } else {
            const int croppedHeight = destSize.height() * width / destSize.width();
            y += (height - croppedHeight) >> 1;
            height = croppedHeight;
        }
    }
    return Rect(x, y, width, height);
}

// Undoes the drawing: the point is scaled into the source area, divided into tiles and counted
// from the camera. With 15x11 tiles of 32 pixels shown at 480x352, the point 240, 176 falls in
// column 8 and row 6, which works out to the camera's own square.
Position MapView::getPosition(const Point& point) const
{
    const Position camera = getCameraPosition();
    if (!m_rect.contains(point) || camera == NoPlace || m_tileSize == 0)
        return NoPlace;
    const Rect source = calcFramebufferSource(m_rect.size());
    const float tile = float(m_tileSize);
    const int columns =
        int(float(source.x1 + int(float(source.width()) / float(m_rect.width()) * float(point.x - m_rect.x1))) / tile);
    const int rows =
        int(float(source.y1 + int(float(source.height()) / float(m_rect.height()) * float(point.y - m_rect.y1))) /
            tile);
    const int x = camera.x + m_virtualCenterOffset.x + columns - m_drawDimension.width() + 2;
    const int y = camera.y + m_virtualCenterOffset.y + rows - m_drawDimension.height() + 2;
    const Position position(x, y, camera.z);
    if ((x < 0 && y < 0) || position == NoPlace)
        return NoPlace;
    return position;
}

// Takes back the extra tile at the right and bottom of m_viewRange, so the range is even on both
// sides. A range of 8, 6, 9, 7 accepts 7 columns and 5 rows each way, on the camera's floor only.
bool MapView::isInRange(const Position& position) const
{
    const Position camera = getCameraPosition();
    return position.z == camera.z && position.x >= camera.x - (m_viewRange.left - 1) &&
           position.x <= camera.x + (m_viewRange.right - 2) && position.y >= camera.y - (m_viewRange.top - 1) &&
           position.y <= camera.y + (m_viewRange.bottom - 2);
}

void MapView::lockFirstVisibleFloor(uint8_t floor)
{
    ++m_changeCount;
    m_lockedFirstVisibleFloor = floor;
    m_needsVisibleTilesUpdate = true;
}

void MapView::unlockFirstVisibleFloor()
{
    ++m_changeCount;
    m_lockedFirstVisibleFloor = NoFloorLock;
    m_needsVisibleTilesUpdate = true;
}

void MapView::setFloorViewMode(Qmr::FloorViewMode mode)
{
    ++m_changeCount;
    m_floorViewMode = mode;
    m_lastCameraPosition = NoPlace;
    m_needsVisibleTilesUpdate = true;
}

// A floor locked by lockFirstVisibleFloor() wins over the camera's own lock; the result is
// NoFloorLock when neither is set.
uint8_t MapView::effectiveFloorLock() const
{
    return m_lockedFirstVisibleFloor != NoFloorLock ? m_lockedFirstVisibleFloor : m_cameraFloorLock;
}

// Lower numbers are higher floors. The search starts from the highest floor that can show at all
// and, if asked, moves down past floors that cover the camera.
uint8_t MapView::calcFirstVisibleFloor(bool checkLimitsFloorsView) const
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (const uint8_t lock = effectiveFloorLock(); lock != NoFloorLock)
        return std::min(lock, maxZ);
    const Position& camera = m_frameCameraPosition;
    if (camera == NoPlace)
        return std::min(g_gameConfig.getMapSeaFloor(), maxZ);

    const int z = camera.z;
    int first = 0;
    // Below the sea floor only a few floors above the camera show, and none above the first
    // underground one. With an underground floor of 8 and a range of 2, a camera on 12 starts at
    // 10 and one on 9 at 8.
    if (z > g_gameConfig.getMapSeaFloor())
        first = std::max(z - g_gameConfig.getMapAwareUndergroundFloorRange(),
                         int(g_gameConfig.getMapUndergroundFloor()));

    if (checkLimitsFloorsView) {
        for (int dx = -1; dx <= 1 && first < z; ++dx) {
            for (int dy = -1; dy <= 1 && first < z; ++dy) {
                // Diagonals are skipped, leaving the camera's square and its four direct
                // neighbours. Both loops stop once the first floor has reached the camera's.
                if (dx != 0 && std::abs(dx) == std::abs(dy))
                    continue;
                const Position position(camera.x + dx, camera.y + dy, uint8_t(z));
                const TilePtr& tile = g_map.getTile(position);
                const bool lookPossible = tile && tile->isLookPossible();
                // A neighbour counts only if one can look through it; the camera's own square is
                // tested in any case.
                if ((dx != 0 || dy != 0) && !lookPossible)
                    continue;
                // Climbs floor by floor, testing the tile straight above and the one that covers
                // the square on screen. From 100, 100 on floor 7, the second step tests 100, 100
                // and 102, 102 on floor 5; a hit makes 6 the first floor. Stopping at the current
                // first floor means later squares can only lower the view further.
                for (int k = 1;; ++k) {
                    const int upperZ = z - k;
                    const int64_t coveredX = int64_t(position.x) + k;
                    const int64_t coveredY = int64_t(position.y) + k;
                    if (coveredX < 0 || coveredX > 65535 || coveredY < 0 || coveredY > 65535 || upperZ < 0 ||
                        upperZ < first)
                        break;
                    const TilePtr& upper = g_map.getTile(Position(position.x, position.y, uint8_t(upperZ)));
                    if (upper && upper->limitsFloorsView(!lookPossible)) {
                        first = upperZ + 1;
                        break;
                    }
                    const TilePtr& covered =
                        g_map.getTile(Position(int32_t(coveredX), int32_t(coveredY), uint8_t(upperZ)));
                    if (covered && covered->limitsFloorsView(lookPossible)) {
                        first = upperZ + 1;
                        break;
                    }
                }
            }
        }
    }
    return uint8_t(std::min(first, int(maxZ)));
}

float MapView::getFadeLevel(uint8_t floor) const
{
    // Without fading there is no duration to divide by, so a floor counts as fully shown, as does
    // one outside the table.
    if (m_floorFading == 0 || floor >= m_floors.size())
        return 1.0f;
    const float progress = std::clamp(
        float(g_clock.millis() - m_floors[floor].fadeTimer.startTicks()) / float(m_floorFading), 0.0f, 1.0f);
    // Floors above the first visible one fade out while the rest fade in. A quarter of the way
    // through, they stand at 0.75 and 0.25.
    return floor < m_cachedFirstVisibleFloor ? 1.0f - progress : progress;
}

void MapView::setDrawLights(bool enable)
{
    ++m_changeCount;
    m_drawLights = enable;
    if (enable) {
        // updateGeometry() leaves the light view alone while its pool is disabled, so the size is
        // brought up to date before updateLight() may enable the pool.
        resizeLightView();
        m_needsVisibleTilesUpdate = true;
    }
    updateLight();
}

void MapView::setMinimumAmbientLight(float intensity)
{
    ++m_changeCount;
    m_minimumAmbientLight = intensity;
    updateLight();
}

void MapView::setShadowFloorIntensity(float intensity)
{
    ++m_changeCount;
    m_shadowFloorIntensity = intensity;
    updateLight();
}

// Sets the ambient colour and decides whether the light pool runs. Below the sea floor the light
// is a grey of the minimum intensity; elsewhere it is the map's light, raised to that minimum if
// weaker.
void MapView::updateLight()
{
    ++m_changeCount;
    const Position camera = getCameraPosition();
    // Clamped first: a float beyond the byte's range has no defined conversion.
    const auto base = static_cast<uint8_t>(std::clamp(m_minimumAmbientLight * 255.0f, 0.0f, 255.0f));
    int intensity = base;
    Color ambient = Color::alpha;
    const auto channel = [](float value) { return float(int(value)) / 255.0f; };
    if (camera.z > g_gameConfig.getMapSeaFloor()) {
        const float grey = channel(float(intensity) / 255.0f * 255.0f);
        ambient = Color(uint8_t(0), uint8_t(0), uint8_t(0));
        ambient.setRed(grey);
        ambient.setGreen(grey);
        ambient.setBlue(grey);
    } else {
        const Light& light = g_map.getLight();
        intensity = std::max<int>(base, light.intensity);
        const int index = light.color;
        // The index holds red, green and blue as digits in base 6, each step worth 51. Index 100
        // is 2, 4, 4, so 102, 204, 204, and at intensity 128 it becomes 51, 102, 102. Other
        // indexes leave the colour at Color::alpha.
        if (index >= 1 && index <= 215) {
            const float scale = float(intensity) / 255.0f;
            ambient = Color(uint8_t(0), uint8_t(0), uint8_t(0));
            ambient.setRed(channel(float(index / 36 * 51) * scale));
            ambient.setGreen(channel(float(index / 6 % 6 * 51) * scale));
            ambient.setBlue(channel(float(index % 6 * 51) * scale));
        }
    }
    // Near full brightness the light pass is left out: the pool runs only up to an intensity of
    // 249, and only with lights switched on.
    const bool dark = intensity <= 249;
    m_lightView->setGlobalLight(ambient);
    m_lightView->setDark(dark);
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::Light))
        pool->setEnable(dark && m_drawLights);
}

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    ++m_changeCount;
    PainterShaderProgramPtr shader = g_shaders.getShader(name);
    if (shader == m_shader)
        return;
    // The camera is read here, on the logic thread that moves it.
    const Position camera = getCameraPosition();
    // The job holds a shared pointer to the view, which keeps it alive until the job has run.
    g_mainDispatcher.addEvent([self = std::static_pointer_cast<MapView>(asLuaObject()), shader = std::move(shader),
                               fadeIn, fadeOut, camera] {
        // With a fade-out and a shader in use, the old shader stays and the new one waits in
        // m_nextShader; otherwise the switch happens at once.
        if (fadeOut > 0.0f && self->m_shader) {
            self->m_nextShader = shader;
            self->m_shaderSwitchDone = false;
        } else {
            self->m_shader = shader;
            self->m_nextShader.reset();
            self->m_shaderSwitchDone = true;
        }
        self->m_shaderTimer.restart();
        self->m_fadeInTime = fadeIn;
        self->m_fadeOutTime = fadeOut;
        if (shader)
            self->m_shaderCameraPosition = camera;
    });
}

void MapView::setAntiAliasingMode(Qmr::AntialiasingMode mode)
{
    ++m_changeCount;
    m_antiAliasingMode = mode;
    const bool smooth = mode != Qmr::AntialiasingMode::Off;
    g_mainDispatcher.addEvent([smooth] {
        if (DrawPool* pool = g_drawPool.get(DrawPoolType::Map); pool && pool->getFrameBuffer())
            pool->getFrameBuffer()->setSmooth(smooth);
    });
    // The mode can double the scale while the dimension stays the same, which
    // setVisibleDimension() would skip as no change.
    updateGeometry(m_visibleDimension);
}

// Searches from the first visible floor down to m_floorMax, following the squares that cover each
// other on screen. The first tile found on the camera's floor or clickable wins; others are passed
// through.
TilePtr MapView::getTopTile(Position position) const
{
    if (position == NoPlace)
        return nullptr;
    // Near the camera the upper floors are see-through in this mode, so the tile on the camera's
    // floor is taken directly.
    if (m_floorViewMode == Qmr::FloorViewMode::TransparentUpperFloors && position.z == m_lastCameraPosition.z) {
        const int range = g_gameConfig.getTileTransparentFloorViewRange();
        if (std::abs(position.x - m_lastCameraPosition.x) <= range &&
            std::abs(position.y - m_lastCameraPosition.y) <= range)
            return g_map.getTile(position);
    }
    int floor = m_cachedFirstVisibleFloor;
    position.coveredUp(int8_t(int(position.z) - floor));
    for (; floor <= m_floorMax; ++floor) {
        if (const TilePtr& tile = g_map.getTile(position)) {
            if (position.z == m_lastCameraPosition.z || tile->isClickable())
                return tile;
        }
        position.coveredUp(-1);
    }
    return nullptr;
}

// With shift held, the topmost tile on screen is selected unfiltered, otherwise the tile at the
// exact position, filtered. The old tile must have gone through resetHighlightTile() first, as
// replacing the pointer here does not unselect it.
void MapView::updateHighlightTile(const Position& position)
{
    ++m_changeCount;
    if (!m_drawHighlightTarget)
        return;
    TilePtr tile;
    if (m_shiftPressed) {
        tile = getTopTile(position);
        if (tile)
            tile->select(TileSelectType::Unfiltered);
    } else {
        tile = g_map.getTile(position);
        if (tile)
            tile->select(TileSelectType::Filtered);
    }
    m_highlightTile = std::move(tile);
}

void MapView::resetHighlightTile()
{
    ++m_changeCount;
    if (!m_highlightTile)
        return;
    m_highlightTile->unselect();
    m_highlightTile.reset();
}

void MapView::onMouseMove(const Position& position)
{
    ++m_changeCount;
    resetHighlightTile();
    updateHighlightTile(position);
    // Kept so that onShiftChange() can choose the highlight anew without a mouse movement.
    m_mousePosition = position;
}

void MapView::onTileUpdate(const Position& position, const ThingPtr& thing, Qmr::Operation operation)
{
    ++m_changeCount;
    if (operation == Qmr::Operation::Clean) {
        if (m_highlightTile && m_highlightTile->getPosition() == position)
            resetHighlightTile();
        m_needsVisibleTilesUpdate = true;
        return;
    }
    // Removing a thing that is opaque may uncover what lay behind it, so the cached cover results
    // no longer hold.
    const ThingType* type = thing ? thing->getThingType() : nullptr;
    if (type && operation == Qmr::Operation::Remove && type->getOpaque() == 1)
        m_resetCoverCache = true;
}

// The offset passed in is not needed: calcFramebufferSource() reads the walk offset from the
// creature itself.
void MapView::onCameraMove(const Point&)
{
    ++m_changeCount;
    m_needsSourceRectUpdate = true;
    updateViewportByFollowedCreature();
}

void MapView::onShiftChange(bool shiftPressed)
{
    ++m_changeCount;
    if (m_shiftPressed == shiftPressed)
        return;
    m_shiftPressed = shiftPressed;
    resetHighlightTile();
    updateHighlightTile(m_mousePosition);
}

void MapView::onMapCleanDynamicThings()
{
    ++m_changeCount;
    if (m_followingCreature)
        followCreature(nullptr);
}

void MapView::setDrawViewportEdge(bool enable)
{
    ++m_changeCount;
    m_drawViewportEdge = enable;
    // Clearing the dimension lets the next setVisibleDimension() pass its check for no change,
    // even with the same size, and so apply the new edge setting.
    m_visibleDimension = Size(0, 0);
}

void MapView::setCrosshairTexture(const std::string& file)
{
    ++m_changeCount;
    m_crosshairTexture = file.empty() ? nullptr : g_textures.getTexture(file);
}
