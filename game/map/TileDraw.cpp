#include "game/map/Tile.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/assets/GameConfig.h"
#include "game/assets/SessionSeam.h"
#include "game/map/MapView.h"
#include "game/world/Creature.h"
#include "game/world/Effect.h"
#include "game/world/LocalPlayer.h"

void Tile::drawCreature(const Point& dest, int flags, bool forceDraw, uint8_t drawElevation, LightView* lightView)
{
    if (!forceDraw && !isDrawingTopAndCreatures())
        return;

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
            MapView::drawThing(thing, dest, flags, drawElevation, lightView);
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
        if (flags == DrawLightsOnly)
            creature->drawLight(point, lightView);
        else
            creature->draw(point, (flags & 1) != 0, lightView);
    }
    g_drawPool.setDrawOrder(DrawOrder::First);

    if (drewLocalPlayer)
        return;
    // A player that pre-walked onto this square before the server moved it.
    const LocalPlayerPtr player = SessionSeam::current().getLocalPlayer();
    if (player && !player->isWalking() && player->getPosition() == m_position)
        MapView::drawThing(player, dest, flags, drawElevation, lightView);
}

void Tile::drawTop(const Point& dest, int flags, bool forceDraw, uint8_t)
{
    if (!forceDraw && !isDrawingTopAndCreatures())
        return;

    uint8_t elevation = 0;
    const int drawFlags = flags & 1;
    if (m_effects)
        for (const EffectPtr& effect : *m_effects)
            MapView::drawThing(effect, dest, drawFlags, elevation, nullptr);
    if (hasFlag(TileFlag::TopItem))
        for (const ThingPtr& thing : m_things)
            if (thing->isOnTop())
                MapView::drawThing(thing, dest, drawFlags, elevation, nullptr);
}
