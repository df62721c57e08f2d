/*
 * Answers queries from the fields the loaders filled, mostly the 64-bit flag word, which setFlag
 * changes one bit at a time.
 */
#include "game/assets/ThingType.h"

#include "game/assets/Animator.h"

ThingType::ThingType() = default;

ThingType::~ThingType() = default;

int ThingType::getAnimationPhases() const
{
    return m_animator ? m_animator->getAnimationPhases() : m_animationPhases;
}

bool ThingType::hasAttr(ThingAttr attr) const
{
    if (attr == ThingAttr::LastAttr)
        return false;
    // WritableOnce is attribute 9 but bit 10, hence the table; an attribute without a bit yields
    // mask 0 and so false.
    return (m_flags & thingAttrFlag(attr)) != 0;
}

void ThingType::setPathable(bool pathable)
{
    setFlag(ThingFlag::NotPathable, !pathable);
}

void ThingType::setFlag(ThingFlag flag, bool on)
{
    // Flags reach bit 47, so the shifted 1 must be 64 bits wide.
    const uint64_t bit = uint64_t(1) << static_cast<uint8_t>(flag);
    m_flags = on ? (m_flags | bit) : (m_flags & ~bit);
}

int ThingType::getMeanPrice() const
{
    switch (m_id) {
    case 3043:
        return 10000;
    case 3031:
        return 1;
    case 3035:
        return 100;
    default:
        break;
    }
    if (m_npcSaleData.empty())
        return 0;
    // Summed in 32 bits that wrap, then divided as a signed value.
    uint32_t sum = 0;
    for (const NPCData& npc : m_npcSaleData)
        sum += npc.buyPrice;
    // The early return keeps the divisor above zero; prices 10 and 15 give 25 / 2 = 12.
    return static_cast<int32_t>(sum) / static_cast<int32_t>(m_npcSaleData.size());
}

void ThingType::setAnimators(std::unique_ptr<Animator> animator, std::unique_ptr<Animator> idleAnimator)
{
    m_animator = std::move(animator);
    m_idleAnimator = std::move(idleAnimator);
}
