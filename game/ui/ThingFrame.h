#pragma once

#include "engine/core/Point.h"
#include "game/world/declarations.h"

// Where the item, effect and missile widgets draw their thing: a square offscreen frame of the
// larger of the sprite size and the thing's exact size, with the thing at its type's displacement
// moved by that frame's growth over a sprite, so that a large thing stays whole inside the frame.
struct ThingFrame
{
    int size = 0;
    Point point;

    static ThingFrame of(Thing& thing);
};
