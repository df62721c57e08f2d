#pragma once

#include <cstdint>

// What a draw of a thing puts out: its sprites into the current pool (its light also going to the
// light sink when one is given), or only its light.
enum class DrawContent : uint8_t
{
    LightOnly,
    Sprites,
};
