#pragma once

#include "game/base/GameConst.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The coordinate of a tile in the game world: a plain value, copied everywhere. The default position
// (65535, 65535, 255) stands for no place; x 65535 is off the map, and with bit 64 of y set it is a
// container slot (y = container id + 64, z = slot). Any thread may use its own copies.
struct Position
{
    Position() = default;
    Position(int32_t x, int32_t y, uint8_t z) : x(x), y(y), z(z) {}

    bool operator==(const Position& other) const = default;

    // 0 <= x, y <= 65534 and z not above the game setup's "max-z".
    bool isMapPosition() const;
    // Moves n floors up and n tiles south-east (down and north-west for a negative n); false, and the
    // position unchanged, when the result would leave 0..65535, go above floor 0 or below "max-z".
    bool coveredUp(int8_t n = 1);
    // The square one step away in the direction (y grows southwards, z unchanged); the position
    // itself for Invalid or any other value.
    Position translatedToDirection(Qmr::Direction direction) const;
    // "x,y,z" in decimal.
    std::string toString() const;

    // Radians in [0, 2pi), counter-clockwise from east; -1 when x and y are the same (z ignored).
    static double getAngleFromPositions(const Position& from, const Position& to);
    // The compass direction of the step; East when x and y are the same.
    static Qmr::Direction getDirectionFromPositions(const Position& from, const Position& to);

    int32_t x = 65535;
    int32_t y = 65535;
    uint8_t z = 255;
};

// Tables keyed by position (the map's item search among them).
template<> struct std::hash<Position>
{
    size_t operator()(const Position& position) const noexcept
    {
        return (size_t(uint32_t(position.x)) << 24) ^ (size_t(uint32_t(position.y)) << 8) ^ position.z;
    }
};
