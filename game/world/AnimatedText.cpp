/*
 * Sets up a text's font from the game configuration and times its stay on the map. Each onAppear
 * restarts the age, cancels the earlier removal and schedules a new one, so a text shown twice is
 * not taken away early by its first schedule.
 */
#include "game/world/AnimatedText.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/ScheduledEvent.h"
#include "game/base/GameConfig.h"
#include "game/map/Map.h"
#include "game/world/FrameRateEconomy.h"

AnimatedText::AnimatedText()
{
    m_cachedText.setFont(g_gameConfig.getAnimatedTextFont());
    m_cachedText.setAlign(Fw::AlignmentFlag::Left);
}

AnimatedText::~AnimatedText() = default;

int32_t AnimatedText::lifetime()
{
    return FrameRateEconomy::apply(g_gameConfig.getAnimatedTextDuration());
}

void AnimatedText::onAppear()
{
    m_animationTimer.restart();
    auto self = std::static_pointer_cast<AnimatedText>(asLuaObject());
    cancelRemoval();
    m_removal = g_textDispatcher.scheduleEvent([self] { g_map.removeAnimatedText(self); }, lifetime());
}

void AnimatedText::cancelRemoval()
{
    // The cancelled event lets go of its closure, and with it of the text.
    if (const ScheduledEventPtr removal = m_removal.lock())
        removal->cancel();
    m_removal.reset();
}
