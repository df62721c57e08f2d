#pragma once

#include "game/world/Thing.h"

#include "engine/core/SpinLock.h"
#include "engine/core/Timer.h"

#include <cstdint>
#include <string_view>
#include <utility>

// A magic effect: an animation of the effect catalogue played once on a tile and removed from the
// map when it has run. Made by the protocol or scripts and held by shared pointers (the tile, the
// removal event, scripts); changed on the logic thread, drawn by the map's preparation on the logic
// thread and by the light pass in a pool job at once. Its animation state (the timer, which a timed
// animation restarts, and the phase) has one owner: the first drawer of a clock millisecond takes
// the phase under the effect's lock, and every other drawer of that millisecond gets the same.
class Effect : public Thing
{
public:
    static constexpr std::string_view NoSpritesDeclared = "Failed to send magic effect {}. No sprites declared.";
    // The effect whose animation runs four times slower than the others.
    static constexpr uint16_t SlowEffectId = 33;

    void draw(const Point& dest, DrawContent content = DrawContent::Sprites, LightView* lightView = nullptr) override;
    // The phase draw would draw now, -1 when it would draw nothing (not drawable, hidden by its
    // owner, before its draw delay); restarts a timed animation that has run through, as draw does.
    int drawnPhase();
    // Draws the effect in a phase drawnPhase gave, leaving the timer alone: for a drawer that takes
    // the phase on the logic thread and draws in a pool job while the map may draw the same effect.
    void drawPhase(const Point& dest, int phase, DrawContent content = DrawContent::Sprites,
                   LightView* lightView = nullptr);
    // Keeps the previous id for 0 or an id outside the effect catalogue.
    void setId(uint32_t id) override;
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    bool isEffect() override { return true; }
    // Starts the animation and schedules the effect's removal from the map.
    void onAppear() override;
    ThingType* getThingType() override;

    uint16_t getDuration() const { return m_duration; }
    uint16_t getDrawDelay() const { return m_drawDelay; }
    // Milliseconds after appearing before the effect is first drawn.
    void setDrawDelay(uint16_t delay);
    int64_t getTicksElapsed() const;

    // The animation phase to draw now, -1 before the draw delay has passed or when the effect
    // cannot be drawn (timed phases without an animator). Taken once per clock millisecond; that
    // step restarts the timer of a timed animation that has run through. Any drawing thread.
    int currentPhase();
    // The sprite patterns for drawing at the effect's position, relative to the map's centre.
    std::pair<int, int> drawPatterns() const;

private:
    // Milliseconds per phase without timed phases.
    uint32_t ticksPerFrame() const;
    // The phase the timer gives now, restarting a timed animation that has run through. Under
    // m_animationLock.
    int phaseNow();

    // Held while the timer and the phase of the millisecond below are read or changed.
    mutable SpinLock m_animationLock;
    Timer m_animationTimer;
    int64_t m_phaseTicks = -1;
    int m_phase = 0;
    uint16_t m_duration = 0;
    uint16_t m_drawDelay = 0;
};
