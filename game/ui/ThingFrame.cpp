/*
 * Sizes the frame of a thing: with a sprite size of 32 and an exact size of 64, a displacement of
 * 8 becomes 8 + 64 - 32 = 40.
 */
#include "game/ui/ThingFrame.h"

#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/world/Thing.h"

#include <algorithm>

ThingFrame ThingFrame::of(Thing& thing)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    const int size = std::max(spriteSize, thing.getExactSize());
    const ThingType* type = thing.getThingType();
    const Point displacement = type ? type->getDisplacement() : Point();
    return {size, Point(displacement.x + size - spriteSize, displacement.y + size - spriteSize)};
}
