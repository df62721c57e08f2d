#pragma once

#include "game/world/Thing.h"

#include "engine/core/Point.h"
#include "engine/core/Timer.h"
#include "engine/core/declarations.h"
#include "game/base/GameConst.h"

#include <cstdint>
#include <memory>

// A projectile of the missile catalogue flying from one tile to another: it stands on the source
// tile, is drawn moving towards the destination over its flight time and is removed from the map
// when it arrives. Held by shared pointers (the tile, the removal event, scripts); changed on the
// logic thread, drawn while the MAP pool is prepared.
class Missile : public Thing
{
public:
    void draw(const Point& dest, DrawContent content = DrawContent::Sprites, LightView* lightView = nullptr) override;
    // Stores 0 for an id outside the missile catalogue.
    void setId(uint32_t id) override;
    bool isMissile() override { return true; }
    ThingType* getThingType() override;

    // Places the missile at `from`, aims it at `to` and schedules its removal at arrival; a
    // missile whose ends share x and y is removed at once.
    void setPath(const Position& from, const Position& to);
    // The map dropped the missile before its arrival: the removal is cancelled, so that nothing
    // holds the missile any longer.
    void cancelRemoval();

    Qmr::Direction getDirection() const { return m_direction; }
    // The missile widget turns its missile directly: the direction and the sprite pattern it
    // chose for it.
    void setDirection(Qmr::Direction direction) { m_direction = direction; }
    void setPattern(uint8_t xPattern, uint8_t yPattern)
    {
        m_xPattern = xPattern;
        m_yPattern = yPattern;
    }
    float getDuration() const { return m_duration; }
    const Point& getPixelDelta() const { return m_pixelDelta; }

private:
    Timer m_animationTimer;
    Point m_pixelDelta;
    float m_duration = 0.0f;
    Qmr::Direction m_direction = Qmr::Direction::Invalid;
    // The pending removal at arrival, which holds the missile while it waits.
    std::weak_ptr<ScheduledEvent> m_removal;
};
