// The magic effects playing on a tile: listed apart from the stack, thinned out while the frame
// rate is saved, staggered when they repeat one another.
#include "game/map/Tile.h"

#include "engine/app/GraphicalApplication.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/world/Effect.h"
#include "game/world/FrameRateEconomy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A missing type counts as -1 by -1.
Size effectSize(const ThingType* type)
{
    return type ? type->getSize() : Size(-1, -1);
}

// How long an effect must have run before the same effect may play over it.
uint16_t repeatThreshold(const ThingType* type)
{
    uint16_t ticks = g_gameConfig.getEffectTicksPerFrame();
    if (const Animator* animator = type ? type->getIdleAnimator() : nullptr) {
        uint16_t shortest = std::numeric_limits<uint16_t>::max();
        for (const Animator::PhaseDuration& phase : animator->getPhaseDurations())
            shortest = std::min(shortest, phase.first);
        if (!animator->getPhaseDurations().empty())
            ticks = shortest;
    }
    auto phasesPerThird = static_cast<uint8_t>((type ? type->getAnimationPhases() : 0) / 3);
    if (phasesPerThird == 0)
        phasesPerThird = 1;
    return static_cast<uint16_t>(ticks * phasesPerThird);
}

} // namespace

bool Tile::isThinningEffects()
{
    return g_app.isForcingEffectOptimization() || FrameRateEconomy::isActive();
}

void Tile::addEffect(const EffectPtr& effect)
{
    if (!m_effects)
        m_effects = std::make_unique<std::vector<EffectPtr>>();

    const bool thinning = isThinningEffects();
    ThingType* type = effect->getThingType();
    const Size size = effectSize(type);
    const float divisor = thinning ? 1.5f : 3.0f;
    for (const EffectPtr& other : *m_effects) {
        if (!other->canDraw(Color::white))
            continue;
        if (thinning) {
            // A larger effect hides the smaller ones under it; they stay listed without drawing.
            const Size otherSize = effectSize(other->getThingType());
            if (otherSize.width() < size.width() || otherSize.height() < size.height()) {
                other->setDrawable(false);
                continue;
            }
        } else if (other->getId() != effect->getId()) {
            continue;
        }

        const int64_t elapsed = other->getTicksElapsed();
        if (elapsed <= repeatThreshold(type))
            return;
        const auto later = int64_t(std::trunc(float(other->getDuration()) / divisor)) - elapsed;
        effect->setDrawDelay(static_cast<uint16_t>(std::max<int64_t>(later, 0)));
    }

    if (type && type->isTopEffect())
        m_effects->push_back(effect);
    else
        m_effects->insert(m_effects->begin(), effect);
    setThingFlag(effect);
    effect->setPosition(m_position, 0);
    effect->onAppear();
}

bool Tile::removeEffect(const EffectPtr& effect)
{
    const auto it = std::find(m_effects->begin(), m_effects->end(), effect);
    if (it == m_effects->end())
        return false;
    m_effects->erase(it);
    return true;
}
