#include "game/map/Tile.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/world/Creature.h"
#include "game/world/Effect.h"
#include "game/world/FrameRateEconomy.h"
#include "game/world/LocalPlayer.h"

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

void Tile::drawThing(Thing& thing, const Point& dest, ThingDrawPass pass, uint8_t& drawElevation,
                     LightView* lightView)
{
    const DrawPool* pool = g_drawPool.current();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const int lift = int(float(drawElevation) * scale);
    const Point point = dest - lift;

    if (pass == ThingDrawPass::Lights) {
        thing.drawLight(point, lightView);
        return;
    }

    g_drawPool.setDrawOrder(drawOrderOf(thing));
    thing.draw(point, DrawContent::Sprites, lightView);
    // Summed without wrapping round: a tall stack stays at the cap instead of sinking.
    if (const ThingType* type = thing.getThingType(); type && type->hasElevation())
        drawElevation =
            uint8_t(std::min<int>(g_gameConfig.getTileMaxElevation(), int(drawElevation) + type->getElevation()));
    g_drawPool.setDrawOrder(DrawOrder::First);
}

void Tile::drawCreature(const Point& dest, ThingDrawPass pass, uint8_t drawElevation, LocalPlayer* localPlayer,
                        LightView* lightView)
{
    bool drewLocalPlayer = false;
    if (hasFlag(TileFlag::Creature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature() || static_cast<const Creature&>(*thing).isWalking())
                continue;
            // The local player stands where it predicted its steps to, which may be another square.
            if (thing->isLocalPlayer()) {
                if (thing->getPosition() != m_position)
                    continue;
                drewLocalPlayer = true;
            }
            drawThing(*thing, dest, pass, drawElevation, lightView);
        }
    }

    // A creature walking across the square is drawn from here, offset from its own square and lifted
    // by its blended elevation.
    g_drawPool.setDrawOrder(DrawOrder::Third);
    const DrawPool* pool = g_drawPool.current();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    const int spriteSize = g_gameConfig.getSpriteSize();
    for (const CreaturePtr& creature : m_walkingCreatures) {
        const Position position = creature->getPosition();
        const auto elevation = float(creature->getDrawElevation());
        const Point point(int(float(dest.x) + scale * (float((position.x - m_position.x) * spriteSize) - elevation)),
                          int(float(dest.y) + scale * (float((position.y - m_position.y) * spriteSize) - elevation)));
        if (pass == ThingDrawPass::Lights)
            creature->drawLight(point, lightView);
        else
            creature->draw(point, DrawContent::Sprites, lightView);
    }
    g_drawPool.setDrawOrder(DrawOrder::First);

    if (drewLocalPlayer)
        return;
    // A player that pre-walked onto this square before the server moved it.
    if (localPlayer && !localPlayer->isWalking() && localPlayer->getPosition() == m_position)
        drawThing(*localPlayer, dest, pass, drawElevation, lightView);
}

void Tile::drawTop(const Point& dest)
{
    uint8_t elevation = 0;
    if (m_effects)
        for (const EffectPtr& effect : *m_effects)
            drawThing(*effect, dest, ThingDrawPass::Sprites, elevation, nullptr);
    if (hasFlag(TileFlag::TopItem))
        for (const ThingPtr& thing : m_things)
            if (thing->isOnTop())
                drawThing(*thing, dest, ThingDrawPass::Sprites, elevation, nullptr);
}
