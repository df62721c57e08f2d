#pragma once

#include "game/assets/ThingAttr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gameserver {

// A thing-type catalogue for the readers' tests, written by the legacy dat writer: one item for each
// attribute the file can carry (with the payload the attribute needs), then plain items up to
// ItemCount, so that item ids of every message the readers meet are valid; 10 outfits, 30 effects
// and 30 missiles. Two items differ from the plain ones: BothExpiryItem carries clock-expire and
// wear-out, whose fields then come in a fixed order, and item 23398 carries clock-expire, which the
// readers must ignore for that id. Raw attribute bytes follow the client version's band (from 860 on).
class ThingFixture
{
public:
    static constexpr int ItemCount = 23400;
    static constexpr uint16_t FirstItemId = 100;
    // Records of each category: the ids run from 1 to the count.
    static constexpr int OutfitCount = 10;
    static constexpr int EffectCount = 30;
    static constexpr int MissileCount = 30;
    // The item with both the clock-expire and the wear-out attribute.
    static constexpr uint16_t BothExpiryItem = FirstItemId + 3000;
    // The id that never carries a duration, whatever its attributes; it has clock-expire here.
    static constexpr uint16_t ItemWithoutDuration = 23398;

    explicit ThingFixture(uint16_t clientVersion = 1098);

    // The id of the item that carries the attribute (and no other).
    uint16_t itemWith(ThingAttr attribute) const;
    // The attributes that have an item of their own, in id order.
    static const std::vector<ThingAttr>& attributes();

    const std::string& dat() const { return m_dat; }
    // A sprite file of the one sprite every item draws.
    std::string spr() const;

private:
    uint16_t m_clientVersion;
    std::string m_dat;
};

} // namespace gameserver
