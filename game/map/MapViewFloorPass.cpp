// The MAP pool's contents for one frame (the floors, their missiles and veil, the crosshair) and the
// hooks that draw the pool's frame buffer to the screen through the map shader.
#include "game/map/MapView.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/HashCombine.h"
#include "engine/core/PlatformWindow.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/Texture.h"
#include "engine/net/NetworkContext.h"
#include "game/assets/ThingType.h"
#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Effect.h"
#include "game/world/Missile.h"
#include "game/world/Thing.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

const Position NoPlace;

// The fade level from which a floor is drawn at full opacity.
constexpr float OpaqueFadeLevel = 0.99f;
// Opacity of the upper floors' tiles around the camera, and of the rest of those floors.
constexpr float NearTranslucency = 0.16f;
constexpr float FarTranslucency = 0.7f;

} // namespace

Point MapView::toFramePoint(const Position& position) const
{
    const Position& camera = m_frameCameraPosition;
    const int lift = int(camera.z) - int(position.z);
    return Point((position.x - camera.x + m_virtualCenterOffset.x - lift) * int(m_tileSize),
                 (position.y - camera.y + m_virtualCenterOffset.y - lift) * int(m_tileSize));
}

bool MapView::isTileInViewport(const Tile& tile) const
{
    if (m_viewportEdgeActive)
        return true;
    const Position& camera = m_frameCameraPosition;
    const Position& position = tile.getPosition();
    // The tile projected onto the camera floor.
    const auto dz = int8_t(int(position.z) - int(camera.z));
    const int dx = position.x + dz - camera.x;
    const int dy = position.y + dz - camera.y;
    const int left = m_viewport.left, top = m_viewport.top, right = m_viewport.right, bottom = m_viewport.bottom;
    if (dx <= -left || dy <= -top)
        return false;

    const bool displaced = tile.hasFlag(TileFlag::DisplacedThing);
    const bool wide = tile.hasFlag(TileFlag::WideThing);
    const bool veryWide = tile.hasFlag(TileFlag::VeryWideThing);
    const bool tall = tile.hasFlag(TileFlag::TallThing);
    const bool veryTall = tile.hasFlag(TileFlag::VeryTallThing);
    const bool elevated = tile.getElevationCount() != 0 && tile.hasFlag(TileFlag::Elevated);
    const bool walking = !tile.getWalkingCreatures().empty();

    // The column right of the viewport shows only what reaches into it.
    if (dx == right && !(displaced || wide || elevated || walking))
        return false;
    const auto beyondRight = [&] {
        if (displaced && wide && elevated)
            return dy <= bottom || veryTall;
        return veryTall;
    };
    if (dy == bottom) {
        if (tall || displaced || veryWide)
            return dx > right ? beyondRight() : true;
        if (elevated || walking)
            return dx > right ? veryTall : true;
        return false;
    }
    if (dx <= right)
        return dy <= bottom || veryTall;
    return beyondRight();
}

MapView::FloorPassKey MapView::floorPassKey() const
{
    const Point window = g_window.getMousePosition();
    const float density = g_window.getDisplayDensity();
    return {g_dispatcher.ranCount(),
            netcontext::handlersRun(),
            m_changeCount,
            m_rect,
            m_srcRect,
            m_frameCameraPosition,
            m_mousePosition,
            Point(int(float(window.x) * density), int(float(window.y) * density))};
}

bool MapView::tileDrawsStill(Tile& tile, const FloorData& floor, const TileState& state,
                             LocalPlayer* localPlayer) const
{
    const auto still = [localPlayer](Tile& drawn) {
        const std::vector<EffectPtr>* effects = drawn.getEffects();
        if ((effects && !effects->empty()) || !drawn.getWalkingCreatures().empty() || drawn.hasAttachedEffects() ||
            drawn.hasAttachedParticles())
            return false;
        // Tile::drawCreature draws a player that stepped here before the server moved it, though
        // the square it left still holds it (and may lie outside the view).
        if (localPlayer && !localPlayer->isWalking() && localPlayer->getPosition() == drawn.getPosition() &&
            !localPlayer->drawsStill())
            return false;
        return std::all_of(drawn.getThings().begin(), drawn.getThings().end(),
                           [](const ThingPtr& thing) { return thing->drawsStill(); });
    };
    if (!still(tile))
        return false;
    for (uint32_t i = state.redrawBegin; i < state.redrawBegin + state.redrawCount; ++i)
        if (!still(*floor.redrawTiles[i]))
            return false;
    return true;
}

bool MapView::keepsLastFloorPass()
{
    const DrawPool* pool = g_drawPool.get(DrawPoolType::Map);
    if (!m_floorPassStill || !pool || pool->getPreparationCount() != m_floorPassPreparation ||
        pool->wantsPreparation() || !(floorPassKey() == m_floorPassKey))
        return false;
    for (const ThingTypePtr& type : m_floorPassDraws.types)
        type->getLastUseTimer().restart();
    return true;
}

void MapView::drawFloorPass()
{
    // What the pass draws is noted, so that the next frames can tell whether it would draw the same.
    struct Recording
    {
        explicit Recording(ThingDrawRecord& record) { ThingType::recordDraws(&record); }
        ~Recording() { ThingType::recordDraws(nullptr); }
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;
    };
    m_floorPassStill = false;
    bool still = false;
    {
        const Recording recording(m_floorPassDraws);
        still = drawFloors();
    }
    const DrawPool* pool = g_drawPool.current();
    m_floorPassStill = still && m_floorPassDraws.missingTextures == 0 && pool == g_drawPool.get(DrawPoolType::Map);
    m_floorPassKey = floorPassKey();
    m_floorPassPreparation = pool ? pool->getPreparationCount() : 0;
}

bool MapView::drawFloors()
{
    const Position& camera = m_frameCameraPosition;
    const bool fading = m_floorViewMode == Qmr::FloorViewMode::Fading && m_floorFading != 0;
    const bool transparentUpper = m_floorViewMode == Qmr::FloorViewMode::TransparentUpperFloors;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    const LocalPlayerPtr localPlayer = g_map.getLocalPlayer();
    bool still = !fading && !m_highlightTile;
    for (int z = m_floorMax; z >= m_floorMin && z < int(m_floors.size()); --z) {
        if (fading) {
            const float level = getFadeLevel(uint8_t(z));
            // A floor faded out hides itself and every floor above it.
            if (level == 0.0f)
                break;
            if (level < OpaqueFadeLevel)
                g_drawPool.setOpacity(level);
        }

        // Upper floors seen through: near the camera's spot on that floor almost clear.
        Position upperCamera = camera;
        const bool translucent =
            transparentUpper && z < m_cachedFirstVisibleFloor && upperCamera.coveredUp(int8_t(camera.z - z));

        const FloorData& floor = m_floors[size_t(z)];
        for (const TilePtr& tile : floor.tiles) {
            if (!isTileInViewport(*tile))
                continue;
            const TileState& state = tileStateOf(floor, *tile);
            if (still && !tileDrawsStill(*tile, floor, state, localPlayer.get()))
                still = false;
            float translucency = 1.0f;
            if (translucent) {
                const Position& position = tile->getPosition();
                const bool near = position.z == upperCamera.z && std::abs(position.x - upperCamera.x) <= range &&
                                  std::abs(position.y - upperCamera.y) <= range;
                translucency = near ? NearTranslucency : FarTranslucency;
            }
            drawTileOfFloorPass(*tile, floor, state, translucency, localPlayer.get());
        }

        for (const MissilePtr& missile : g_map.getFloorMissiles(uint8_t(z))) {
            still = false;
            missile->draw(toFramePoint(missile->getPosition()), DrawContent::Sprites, nullptr);
        }

        // The veil darkens the floor right below the camera floor, under everything above it.
        if (m_shadowFloorIntensity > 0.0f && z == camera.z + 1) {
            g_drawPool.setOpacity(m_shadowFloorIntensity, true);
            g_drawPool.setDrawOrder(DrawOrder::Fifth);
            g_drawPool.addFilledRect(m_rectDimension, Color::black);
            g_drawPool.setDrawOrder(DrawOrder::First);
        }

        if (fading)
            g_drawPool.setOpacity(1.0f);
        g_drawPool.flush();
    }

    drawCrosshair();
    return still;
}

void MapView::drawTileOfFloorPass(Tile& tile, const FloorData& floor, const TileState& state, float translucency,
                                  LocalPlayer* localPlayer)
{
    const Point dest = toFramePoint(tile.getPosition());
    if (translucency < 1.0f)
        g_drawPool.setOpacity(translucency);

    if (tile.getFill() != Color::alpha) {
        g_drawPool.addFilledRect(Rect(dest, Size(m_tileSize, m_tileSize)), tile.getFill());
    } else {
        uint8_t elevation = 0;
        const std::vector<ThingPtr>& things = tile.getThings();
        for (const ThingPtr& thing : things) {
            if (thing->isCreature() || !(thing->isGround() || thing->isGroundBorder() || thing->isOnBottom()))
                break;
            Tile::drawThing(*thing, dest, ThingDrawPass::Sprites, elevation, nullptr);
        }

        tile.drawAttachedEffect(dest, nullptr, AttachedLayer::Under);

        if (tile.hasFlag(TileFlag::CommonItem)) {
            for (auto it = things.rbegin(); it != things.rend(); ++it) {
                Thing& thing = **it;
                if (thing.isCreature() || thing.isGround() || thing.isGroundBorder() || thing.isOnTop() ||
                    thing.isOnBottom())
                    continue;
                Tile::drawThing(thing, dest, ThingDrawPass::Sprites, elevation, nullptr);
            }
        }

        // Neighbours that a lying corpse of this tile overlaps draw their upper part after it, where
        // this frame puts them.
        for (uint32_t i = state.redrawBegin; i < state.redrawBegin + state.redrawCount; ++i) {
            Tile& neighbour = *floor.redrawTiles[i];
            const Point at = toFramePoint(neighbour.getPosition());
            neighbour.drawCreature(at, ThingDrawPass::Sprites, elevation, localPlayer);
            neighbour.drawTop(at);
        }

        if (state.drawsTop) {
            tile.drawCreature(dest, ThingDrawPass::Sprites, elevation, localPlayer);
            tile.drawTop(dest);
        }
        tile.drawAttachedEffect(dest, nullptr, AttachedLayer::OnTop);
        if (tile.hasAttachedParticles())
            tile.drawAttachedParticlesEffect(dest);
    }

    if (translucency < 1.0f)
        g_drawPool.setOpacity(1.0f);
}

void MapView::drawCrosshair()
{
    const Point window = g_window.getMousePosition();
    const float density = g_window.getDisplayDensity();
    const Point mouse(int(float(window.x) * density), int(float(window.y) * density));
    if (m_rect.contains(mouse)) {
        if (m_crosshairTexture && m_mousePosition != NoPlace) {
            const Rect dest(toFramePoint(m_mousePosition), Size(m_tileSize, m_tileSize));
            g_drawPool.addTexturedRect(dest, m_crosshairTexture, Rect(Point(), m_crosshairTexture->getSize()),
                                       Color::white);
        }
    } else if (m_highlightTile) {
        m_mousePosition = NoPlace;
        resetHighlightTile();
    }
}

void MapView::registerEvents()
{
    DrawPool* mapPool = g_drawPool.current();
    if (!mapPool)
        return;
    // A new source rectangle or camera publishes the list, so that its hooks get the new values even
    // when the frame buffer's contents stay the same.
    using stdext::hash_combine;
    const uint64_t rect = DrawPool::rectHash(0, m_srcRect);
    const Position& camera = m_frameCameraPosition;
    mapPool->feedHash(hash_combine(hash_combine(rect, DrawPool::pointHash(Point(camera.x, camera.y))), camera.z));
    // A list that is not published is dropped unrun and the hooks of the last published one stay with
    // the same values, so an unchanged frame adds no action (and allocates none).
    if (!mapPool->wantsPreparation())
        return;
    // The values of this frame travel with its list: the main thread may still show the previous one.
    mapPool->addAction([view = std::weak_ptr<MapView>(std::static_pointer_cast<MapView>(asLuaObject())),
                        srcRect = m_srcRect, camera = m_frameCameraPosition] {
        DrawPool* pool = g_drawPool.get(DrawPoolType::Map);
        if (!pool)
            return;
        pool->onBeforeDraw([view, srcRect, camera] {
            if (const MapViewPtr self = view.lock())
                self->beforeMapDraw(srcRect, camera);
        });
        pool->onAfterDraw([] {
            g_painter->setShaderProgram(nullptr);
            g_painter->setOpacity(1.0f);
        });
    });
}

void MapView::beforeMapDraw(const Rect& srcRect, const Position& camera)
{
    float opacity = 1.0f;
    if (!m_shaderSwitchDone && m_fadeOutTime > 0.0f) {
        opacity = 1.0f - float(m_shaderTimer.ticksElapsed()) / 1000.0f / m_fadeOutTime;
        if (opacity < 0.0f) {
            m_shader = std::move(m_nextShader);
            m_nextShader.reset();
            m_shaderSwitchDone = true;
            m_shaderTimer.restart();
            // The frame that completes the switch shows nothing rather than a negative opacity.
            opacity = 0.0f;
        }
    }

    if (!m_shader) {
        g_painter->setOpacity(opacity);
        return;
    }

    if (m_shaderSwitchDone && m_fadeInTime > 0.0f)
        opacity = std::min(1.0f, float(m_shaderTimer.ticksElapsed()) / 1000.0f / m_fadeInTime);

    // A program that does not link leaves the map to the painter's own program.
    if (m_shader->bind()) {
        const float width = float(m_rectDimension.width());
        const float height = float(m_rectDimension.height());
        const int centerX = (srcRect.x1 + srcRect.x2) / 2;
        const int centerY = (srcRect.y1 + srcRect.y2) / 2;
        const Position& shaderCamera = m_shaderCameraPosition;
        const int dz = int(shaderCamera.z) - int(camera.z);
        const int tile = m_tileSize;
        m_shader->setUniformValue(ShaderProgram::MapCenterCoordUniform, float(centerX) / width,
                                  1.0f - float(centerY) / height);
        m_shader->setUniformValue(ShaderProgram::MapGlobalCoordUniform,
                                  float((camera.x - m_drawDimension.width() / 2) * tile) / height,
                                  float((m_drawDimension.height() / 2 - camera.y) * tile) / height);
        m_shader->setUniformValue(ShaderProgram::MapZoomUniform, m_scaleFactor);
        m_shader->setUniformValue(
            ShaderProgram::WalkOffsetUniform,
            float((camera.x - shaderCamera.x + m_virtualCenterOffset.x - dz) * tile) / width,
            float((dz - (camera.y - shaderCamera.y + m_virtualCenterOffset.y)) * tile) / height);
        g_painter->setShaderProgram(m_shader.get());
    }
    g_painter->setOpacity(opacity);
}
