/*
 * Plays a catalogue animation on a tile for a limited run and then has the map take it away.
 * onAppear works out the running time, restarts the timer and schedules the removal, so the id has
 * to be set before it. A draw goes through drawnPhase to currentPhase, which computes one phase
 * per clock millisecond under the animation lock and stores it, and then to drawPhase, which picks
 * the sprite patterns and hands them to the type. setId and setDrawDelay discard the stored phase.
 */
#include "game/world/Effect.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ShaderManager.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"

#include <algorithm>
#include <mutex>

namespace {

bool timedPhases()
{
    return ProtocolProfile::publishedFeature(Qmr::GameFeature::TimedAnimationPhases);
}

// A type's pattern count; a catalogue entry may declare 0, which counts as 1.
int patternCount(uint8_t count)
{
    return std::max<int>(count, 1);
}

} // namespace

void Effect::setId(uint32_t id)
{
    if (id == 0 || id >= g_things.getThingTypes(ThingCategory::Effect).size())
        return;
    m_id = static_cast<uint16_t>(id);
    const std::lock_guard lock(m_animationLock);
    // -1 marks the stored phase as stale, so the next currentPhase computes it anew even within
    // the millisecond already answered for the old id.
    m_phaseTicks = -1;
}

ThingType* Effect::getThingType()
{
    return g_things.getRawThingType(m_id, ThingCategory::Effect);
}

void Effect::setPosition(const Position& position, uint8_t stackPos)
{
    // The patterns depend on the type, so the id must be set first; without one the call leaves
    // even the position unchanged.
    if (m_id == 0)
        return;
    if (m_position != position)
        m_position = position;
    const ThingType* type = getThingType();
    if (!type || type->getNumPatternX() == 0 || type->getNumPatternY() == 0) {
        g_logger.warning(NoSpritesDeclared, m_id);
        return;
    }
    m_xPattern = static_cast<uint8_t>(uint32_t(position.x) % type->getNumPatternX());
    m_yPattern = static_cast<uint8_t>(uint32_t(position.y) % type->getNumPatternY());
}

uint32_t Effect::ticksPerFrame() const
{
    // The game setup refuses 0 ticks per frame.
    const uint32_t ticks = g_gameConfig.getEffectTicksPerFrame();
    return m_id == SlowEffectId ? ticks * 4 : ticks;
}

void Effect::onAppear()
{
    const ThingType* type = getThingType();
    // The events below hold this shared pointer, so the effect lives until its removal has run
    // even if nothing else keeps it.
    auto self = std::static_pointer_cast<Effect>(asLuaObject());
    if (timedPhases()) {
        const Animator* animator = type ? type->getIdleAnimator() : nullptr;
        if (!animator) {
            // Such an effect can never be drawn; leaving it would keep it on its tile for good.
            g_dispatcher.addEvent([self] { g_map.removeThing(self); });
            return;
        }
        uint32_t total = 0;
        for (const Animator::PhaseDuration& phase : animator->getPhaseDurations())
            total += phase.second;
        // A loop count of 0 or below still plays once: phases whose second durations are 100, 100
        // and 200 give 400 ms, and a count of 3 gives 1200.
        total *= uint32_t(std::max<int>(animator->getLoopCount(), 1));
        m_duration = static_cast<uint16_t>(total);
    } else {
        const uint32_t phases = type ? uint32_t(type->getAnimationPhases()) : 0;
        // Eight phases at 100 ticks per frame last 800 ms, or 3200 for SlowEffectId; a missing
        // type gives 0, so its removal is scheduled with no delay.
        m_duration = static_cast<uint16_t>(ticksPerFrame() * phases);
    }

    {
        const std::lock_guard lock(m_animationLock);
        m_animationTimer.restart();
        m_phaseTicks = -1;
    }
    g_dispatcher.scheduleEvent([self] { g_map.removeThing(self); }, m_duration);
}

void Effect::setDrawDelay(uint16_t delay)
{
    const std::lock_guard lock(m_animationLock);
    m_drawDelay = delay;
    m_phaseTicks = -1;
}

int64_t Effect::getTicksElapsed() const
{
    const std::lock_guard lock(m_animationLock);
    return m_animationTimer.ticksElapsed();
}

int Effect::currentPhase()
{
    const std::lock_guard lock(m_animationLock);
    const int64_t now = g_clock.millis();
    if (now != m_phaseTicks) {
        m_phaseTicks = now;
        // The delay hides the start of the animation instead of shifting it: without timed phases,
        // at 100 ticks per frame and a delay of 200, the first phase drawn is 2.
        m_phase = m_animationTimer.ticksElapsed() < m_drawDelay ? -1 : phaseNow();
    }
    return m_phase;
}

int Effect::phaseNow()
{
    if (!m_animate)
        return 0;
    ThingType* type = getThingType();
    if (!type)
        return -1;
    if (timedPhases()) {
        const Animator* animator = type->getIdleAnimator();
        return animator ? animator->getPhaseAt(m_animationTimer, 1.0f) : -1;
    }
    const int lastPhase = std::max(type->getAnimationPhases() - 1, 0);
    // Stays on the last phase until the removal event comes: with 8 phases at 100 ticks, 250 ms
    // gives 2 and 900 ms gives 7 instead of 9.
    return int(std::min<int64_t>(m_animationTimer.ticksElapsed() / int64_t(ticksPerFrame()), lastPhase));
}

std::pair<int, int> Effect::drawPatterns() const
{
    const ThingType* type = g_things.getRawThingType(m_id, ThingCategory::Effect);
    if (!type)
        return {0, 0};
    const int countX = patternCount(type->getNumPatternX());
    const int countY = patternCount(type->getNumPatternY());
    const Position& centre = g_map.getCentralPosition();
    const int dx = m_position.x - centre.x;
    const int dy = m_position.y - centre.y;

    if (ProtocolProfile::publishedFeature(Qmr::GameFeature::EffectPatternForward)) {
        // The remainder keeps the sign of the offset, so dx = -1 with 4 patterns gives -1, which
        // the return lifts to 3.
        int x = dx % countX;
        int y = dy % countY;
        return {x < 0 ? x + countX : x, y < 0 ? y + countY : y};
    }
    // The mirrored x rule, (1 - r) reduced into 0 .. X - 1; for one or two patterns it is the same
    // as 1 - r - X plus X when negative, and it stays inside the patterns for three or more.
    const int r = int(uint32_t(dx) % uint32_t(countX));
    // With 4 patterns, dx = 0 gives 1 and dx = 1 gives 0, while dx = -1 becomes r = 3, then -2,
    // then 2.
    const int x = ((1 - r) % countX + countX) % countX;
    const int y = int(uint32_t(dy) % uint32_t(countY));
    return {x, y};
}

int Effect::drawnPhase()
{
    // Leaves before currentPhase, so asking about a hidden effect does not restart its timer.
    if (!canDraw() || isOwnerHidden())
        return -1;
    return currentPhase();
}

void Effect::draw(const Point& dest, DrawContent content, LightView* lightView)
{
    drawPhase(dest, drawnPhase(), content, lightView);
}

void Effect::drawPhase(const Point& dest, int phase, DrawContent content, LightView* lightView)
{
    if (phase < 0 || !canDraw())
        return;
    const auto [xPattern, yPattern] = drawPatterns();

    if (g_drawPool.getCurrentType() == DrawPoolType::Map && content == DrawContent::Sprites) {
        const float alpha = g_map.getEffectAlpha();
        if (alpha < 1.0f)
            g_drawPool.setOpacity(alpha, true);
    }
    if (m_shaderId != 0)
        g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);

    getThingType()->draw(dest, 0, xPattern, yPattern, 0, phase, Color::white, content, lightView);
}
