#pragma once

#include <cstdint>

// The light a thing type or creature gives off: a strength (0 = none) and a colour index into the
// light view's 216-colour palette. A plain value; the empty light is intensity 0, colour 215.
struct Light
{
    Light() = default;
    Light(uint8_t intensity, uint8_t color) : intensity(intensity), color(color) {}

    bool operator==(const Light& other) const = default;

    uint8_t intensity = 0;
    uint8_t color = 215;
};
