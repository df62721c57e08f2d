/*
 * Flies a missile sprite between two squares. setPath fixes the heading, the flight time and the
 * full pixel offset once, starts the timer and leaves a removal event waiting. draw then derives
 * the current offset from the timer, so nothing moves the missile step by step in between. The
 * missile must already be held by a shared pointer when setPath runs, because the removal closures
 * capture one.
 */
#include "game/world/Missile.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ShaderManager.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"

#include <cmath>

namespace {

struct Aim
{
    Qmr::Direction direction;
    uint8_t xPattern;
    uint8_t yPattern;
};

// The missile sprites form a 3 x 3 grid: x 0 west, 1 centre, 2 east; y 0 north, 1 middle, 2 south.
Aim aimOf(Qmr::Direction direction)
{
    using Qmr::Direction;
    switch (direction) {
        case Direction::NorthEast:
            return {direction, 2, 0};
        case Direction::North:
            return {direction, 1, 0};
        case Direction::NorthWest:
            return {direction, 0, 0};
        case Direction::West:
            return {direction, 0, 1};
        case Direction::SouthWest:
            return {direction, 0, 2};
        case Direction::South:
            return {direction, 1, 2};
        case Direction::SouthEast:
            return {direction, 2, 2};
        default:
            // East and whatever has no case above share this answer; the direction becomes East as
            // well, so heading and sprite agree.
            return {Direction::East, 2, 1};
    }
}

} // namespace

void Missile::setId(uint32_t id)
{
    // canDraw refuses id 0, so an id outside the catalogue gives a missile that draws nothing.
    m_id = id < g_things.getThingTypes(ThingCategory::Missile).size() ? static_cast<uint16_t>(id) : 0;
}

ThingType* Missile::getThingType()
{
    return g_things.getRawThingType(m_id, ThingCategory::Missile);
}

void Missile::setPath(const Position& from, const Position& to)
{
    m_position = from;
    const int dx = to.x - from.x;
    const int dy = to.y - from.y;
    auto self = std::static_pointer_cast<Missile>(asLuaObject());

    // In floating point: a server may name squares 65535 apart, whose squared distance passes int.
    const float distance = std::sqrt(float(dx) * float(dx) + float(dy) * float(dy));
    // Only x and y count, so two ends that differ just in floor have no flight either.
    if (distance == 0.0f) {
        g_dispatcher.addEvent([self] { g_map.removeThing(self); });
        return;
    }

    const Aim aim = aimOf(Position::getDirectionFromPositions(from, to));
    m_direction = aim.direction;
    m_xPattern = aim.xPattern;
    m_yPattern = aim.yPattern;

    // Flight time follows the square root of the distance: at 75 ms per frame, 4 squares take 2 *
    // 75 * 2 = 300 ms and 16 squares take 600 ms.
    m_duration = 2.0f * float(g_gameConfig.getMissileTicksPerFrame()) * std::sqrt(distance);
    const int spriteSize = g_gameConfig.getSpriteSize();
    m_pixelDelta = Point(dx * spriteSize, dy * spriteSize);

    m_animationTimer.restart();
    // A missile aimed a second time may still have its first removal waiting, which would take it
    // off the map during the new flight.
    cancelRemoval();
    m_removal = g_dispatcher.scheduleEvent([self] { g_map.removeThing(self); }, int(m_duration));
}

void Missile::cancelRemoval()
{
    // The cancelled event lets go of its closure, and with it of the missile.
    if (const ScheduledEventPtr removal = m_removal.lock())
        removal->cancel();
    m_removal.reset();
}

void Missile::draw(const Point& dest, DrawContent content, LightView* lightView)
{
    if (!canDraw() || isOwnerHidden())
        return;

    // A missile without a duration counts as arrived, which also avoids dividing by zero.
    const float fraction =
        m_duration > 0.0f ? float(m_animationTimer.ticksElapsed()) / m_duration : 1.0f;

    if (g_drawPool.getCurrentType() == DrawPoolType::Map) {
        g_drawPool.setDrawOrder(DrawOrder::Fourth);
        const float alpha = g_map.getMissileAlpha();
        if (content == DrawContent::Sprites && alpha < 1.0f)
            g_drawPool.setOpacity(alpha, true);
    }
    if (m_shaderId != 0)
        g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);

    const DrawPool* pool = g_drawPool.current();
    const float scale = pool ? pool->getScaleFactor() : 1.0f;
    // The inner truncation settles on a whole sprite pixel before scaling: 96 pixels at fraction
    // 0.3 give 28.8, so 28, and at scale 2 the offset is 56, not 57.
    const Point moved(int(std::trunc(std::trunc(float(m_pixelDelta.x) * fraction) * scale)),
                      int(std::trunc(std::trunc(float(m_pixelDelta.y) * fraction) * scale)));
    getThingType()->draw(dest + moved, 0, m_xPattern, m_yPattern, 0, 0, Color::white, content, lightView);
    // The order chosen for the map pool must not carry over to what is drawn next.
    g_drawPool.setDrawOrder(DrawOrder::First);
}
