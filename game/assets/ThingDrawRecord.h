#pragma once

#include "game/assets/declarations.h"

#include <cstdint>
#include <vector>

// What the drawing on one thread used while the record is installed there (through
// ThingType::recordDraws): each thing type whose texture it asked for, once, and how many draws
// found no texture yet. A drawer that keeps its last frame instead of drawing it again restarts
// those types' last-use timers, so that their textures stay as if drawn. Owned by that drawer.
struct ThingDrawRecord
{
    std::vector<ThingTypePtr> types;
    uint32_t missingTextures = 0;
    uint64_t serial = 0;
};
