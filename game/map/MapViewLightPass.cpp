// The LIGHT pool's contents for one frame: which squares the solid tiles of each floor keep dark
// for the lights below them, the lights of every floor, and the light view drawn over the map.
#include "game/map/MapView.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Effect.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Missile.h"
#include "game/world/Thing.h"

#include <algorithm>
#include <cstdlib>

// Rebuilds the light view from scratch, walking the floors from the lowest (largest z) upwards. On
// each floor the blocking tiles first mark their squares with the number of light sources gathered
// so far; only then do the floor's things, creatures, effects and missiles add their own lights. A
// tile thus shades the lights below it but not those of its own floor, which holds only while both
// orders are kept. The finished view is drawn last.
void MapView::drawLightPass()
{
    LightView& lightView = *m_lightView;
    lightView.reset();

    const Position& camera = m_frameCameraPosition;
    const int width = lightView.getMapSize().width();
    const int squares = width * lightView.getMapSize().height();
    // Keeps the divisions below from running on a tile size of 0.
    const int lightTile = std::max<int>(lightView.getTileSize(), 1);
    const int tile = m_tileSize;
    const bool fading = m_floorViewMode == Qmr::FloorViewMode::Fading && m_floorFading != 0;
    const bool transparentUpper = m_floorViewMode == Qmr::FloorViewMode::TransparentUpperFloors;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    const int maxElevation = g_gameConfig.getTileMaxElevation();
    const DrawPool* pool = g_drawPool.current();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const LocalPlayerPtr localPlayer = g_map.getLocalPlayer();

    for (int z = m_floorMax; z >= m_floorMin && z < int(m_floors.size()); --z) {
        const FloorData& floor = m_floors[size_t(z)];
        bool opaque = true;
        if (fading) {
            const float level = getFadeLevel(uint8_t(z));
            if (level == 0.0f)
                break;
            // Stricter than the floor drawing, which already treats 0.99 as opaque.
            opaque = level == 1.0f;
        }

        // A floor on its way out lets the lights below shine through until it is gone.
        if (!(fading && m_fadeType == 2 && !opaque)) {
            // A copy, because coveredUp moves it to the camera's spot on floor z, which the range
            // test below relies on.
            Position upperCamera = camera;
            const bool seeThrough =
                transparentUpper && z < m_cachedFirstVisibleFloor && upperCamera.coveredUp(int8_t(camera.z - z));
            const size_t firstSource = lightView.getLightSourcesCount();
            for (const TilePtr& blocking : floor.lightBlockingTiles) {
                const Position& position = blocking->getPosition();
                if (seeThrough && position.z == upperCamera.z && std::abs(position.x - upperCamera.x) <= range &&
                    std::abs(position.y - upperCamera.y) <= range)
                    continue;
                const int dz = int(camera.z) - int(position.z);
                // Uses the same shift by floor as toFramePoint, then counts in light squares: row
                // 5, column 3 of a view 20 wide is index 103. Multiplying before dividing keeps
                // the result right when the two tile sizes differ.
                const int index =
                    width * ((position.y - camera.y + m_virtualCenterOffset.y - dz) * tile / lightTile) +
                    (position.x - camera.x + m_virtualCenterOffset.x - dz) * tile / lightTile;
                // Blocking tiles can lie outside the light map; an index beyond the table is
                // dropped.
                if (index >= 0 && index < squares)
                    lightView.setShade(size_t(index), firstSource);
            }
        }

        for (const TilePtr& listed : floor.tiles) {
            const Point dest = toFramePoint(listed->getPosition());
            int elevation = 0;
            for (const ThingPtr& thing : listed->getThings()) {
                if (thing->isCreature())
                    continue;
                // Each thing is lit at the height of the stack beneath it, before its own
                // elevation counts. Elevations 8, 8 and 16 under a maximum of 24 give lifts of 0,
                // 8 and 16 at scale 1, and leave 24 for the creatures and effects.
                const int lift = int(float(elevation) * scale);
                thing->drawLight(dest - lift, &lightView);
                if (const ThingType* type = thing->getThingType(); type && type->hasElevation())
                    elevation = std::min(elevation + int(type->getElevation()), maxElevation);
            }
            listed->drawCreature(dest, ThingDrawPass::Lights, uint8_t(elevation), localPlayer.get(), &lightView);
            const int lift = int(float(elevation) * scale);
            if (const std::vector<EffectPtr>* effects = listed->getEffects())
                for (const EffectPtr& effect : *effects)
                    effect->draw(dest - lift, DrawContent::LightOnly, &lightView);
            // Attached effects light from the square itself, without the stack's lift.
            for (const AttachedEffectPtr& effect : listed->getAttachedEffects())
                effect->drawLight(dest, &lightView);
        }

        for (const MissilePtr& missile : g_map.getFloorMissiles(uint8_t(z)))
            missile->draw(toFramePoint(missile->getPosition()), DrawContent::LightOnly, &lightView);
    }

    lightView.draw(m_rect, m_srcRect);
}
