#pragma once

#include <cstdint>

// The four catalogues of thing types; Invalid is one past the last and never a valid index.
enum class ThingCategory : uint8_t
{
    Item = 0,
    Creature = 1,
    Effect = 2,
    Missile = 3,
    Invalid = 4
};
