/*
 * Does the tile arithmetic: bounds checks, steps between squares and floors, and the angle or
 * compass direction from one tile to another. The bounds checks read max-z from g_gameConfig, so
 * their answers follow the setup. Both direction functions share stepAngle and deal with equal x
 * and y before calling it.
 */
#include "game/base/Position.h"

#include "game/base/GameConfig.h"

#include <cmath>

namespace {

// 2pi and 180/pi as single-precision values, as the angles have always been computed.
constexpr double FullTurn = 6.2831854820251465;
constexpr double DegreesPerRadian = 57.2957763671875;

double stepAngle(const Position& from, const Position& to)
{
    // y grows southwards, so from minus to makes north positive: (10,10) to (10,9) gives pi/2,
    // while a step south gives -pi/2 and is raised to about 4.71.
    double angle = std::atan2(static_cast<double>(from.y) - to.y, static_cast<double>(to.x) - from.x);
    if (angle < 0)
        angle += FullTurn;
    return angle;
}

} // namespace

bool Position::isMapPosition() const
{
    return x >= 0 && y >= 0 && x < 65535 && y < 65535 && z <= g_gameConfig.getMapMaxZ();
}

bool Position::coveredUp(int8_t n)
{
    // From (100,100,7), n = 1 gives (101,101,6). A coordinate of 65535 passes here though
    // isMapPosition rejects it.
    const int64_t newX = int64_t(x) + n;
    const int64_t newY = int64_t(y) + n;
    const auto newZ = static_cast<int8_t>(int(z) - n);
    if (newX < 0 || newX > 65535 || newY < 0 || newY > 65535 || newZ < 0 || newZ > g_gameConfig.getMapMaxZ())
        return false;
    x = static_cast<int32_t>(newX);
    y = static_cast<int32_t>(newY);
    z = static_cast<uint8_t>(newZ);
    return true;
}

Position Position::translatedToDirection(Qmr::Direction direction) const
{
    // No bounds are applied: a step west from x 0 gives -1.
    Position position = *this;
    switch (direction) {
    case Qmr::Direction::North:
        --position.y;
        break;
    case Qmr::Direction::East:
        ++position.x;
        break;
    case Qmr::Direction::South:
        ++position.y;
        break;
    case Qmr::Direction::West:
        --position.x;
        break;
    case Qmr::Direction::NorthEast:
        ++position.x;
        --position.y;
        break;
    case Qmr::Direction::SouthEast:
        ++position.x;
        ++position.y;
        break;
    case Qmr::Direction::SouthWest:
        --position.x;
        ++position.y;
        break;
    case Qmr::Direction::NorthWest:
        --position.x;
        --position.y;
        break;
    default:
        break;
    }
    return position;
}

std::string Position::toString() const
{
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
}

double Position::getAngleFromPositions(const Position& from, const Position& to)
{
    // -1 lies outside the angle range, which keeps it distinct from 0 for due east.
    if (to.x == from.x && to.y == from.y)
        return -1.0;
    return stepAngle(from, to);
}

Qmr::Direction Position::getDirectionFromPositions(const Position& from, const Position& to)
{
    using Qmr::Direction;
    if (to.x == from.x && to.y == from.y)
        return Direction::East;
    const double degrees = stepAngle(from, to) * DegreesPerRadian;
    // East spans the wrap at 360, hence two tests; with it gone, each later test needs just an
    // upper bound. A step of (2,-1) is about 26.6 degrees, so NorthEast.
    if (degrees >= 337.5 || degrees < 22.5)
        return Direction::East;
    if (degrees < 67.5)
        return Direction::NorthEast;
    if (degrees < 112.5)
        return Direction::North;
    if (degrees < 157.5)
        return Direction::NorthWest;
    if (degrees < 202.5)
        return Direction::West;
    if (degrees < 247.5)
        return Direction::SouthWest;
    if (degrees < 292.5)
        return Direction::South;
    return Direction::SouthEast;
}
