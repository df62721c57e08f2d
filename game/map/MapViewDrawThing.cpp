#include "game/map/MapView.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/assets/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/map/Tile.h"
#include "game/world/FrameRateEconomy.h"
#include "game/world/Thing.h"

#include <algorithm>

namespace {

// One-square grounds first, then one-square borders, then everything else; effects above all of
// them while the application draws effects on top or saves frames.
DrawOrder drawOrderOf(Thing& thing)
{
    const ThingType* type = thing.getThingType();
    const bool oneSquare = type && type->getWidth() * type->getHeight() == 1;
    if (oneSquare && thing.isGround())
        return DrawOrder::First;
    if (oneSquare && thing.isGroundBorder())
        return DrawOrder::Second;
    if (thing.isEffect() && (g_app.isDrawingEffectsOnTop() || FrameRateEconomy::isActiveAtFullMaxFps()))
        return DrawOrder::Fourth;
    return DrawOrder::Third;
}

} // namespace

void MapView::drawThing(const ThingPtr& thing, const Point& dest, int flags, uint8_t& drawElevation,
                        LightView* lightView)
{
    const DrawPool* pool = g_drawPool.current();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const int lift = int(float(drawElevation) * scale);
    const Point point = dest - lift;

    if (flags == Tile::DrawLightsOnly) {
        thing->drawLight(point, lightView);
        return;
    }

    g_drawPool.setDrawOrder(drawOrderOf(*thing));
    thing->draw(point, (flags & 1) != 0, lightView);
    // Summed without wrapping round: a tall stack stays at the cap instead of sinking.
    if (const ThingType* type = thing->getThingType(); type && type->hasElevation())
        drawElevation =
            uint8_t(std::min<int>(g_gameConfig.getTileMaxElevation(), int(drawElevation) + type->getElevation()));
    g_drawPool.setDrawOrder(DrawOrder::First);
}
