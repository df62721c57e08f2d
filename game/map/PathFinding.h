#pragma once

#include "game/base/GameConst.h"
#include "game/base/Position.h"
#include "game/map/declarations.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qmr {

// How a path search ended.
enum class PathFindResult : uint8_t
{
    Ok = 0,
    SamePosition = 1,
    Impossible = 2,
    TooFar = 3,
    NoWay = 4,
};

// The bits of Map::findPath's flags argument.
enum class PathFindFlags : uint32_t
{
    // Outside the aware range, minimap squares never seen are usable.
    AllowUnseen = 1,
    // Tiles holding creatures are not refused for that reason alone.
    AllowCreatures = 2,
    // Tiles and squares marked not pathable are usable.
    AllowNotPathable = 4,
    // Tiles and squares that are not walkable are usable, the goal too.
    AllowNotWalkable = 8,
    // Walkability is judged ignoring creatures, and tiles holding creatures are not refused.
    IgnoreCreatures = 16,
};

} // namespace Qmr

// One node of the asynchronous search and of the reachable-area search: the cost of entering the
// square, the accumulated priority, the node it was reached from, the steps from the start and, for
// a square the minimap never saw, how many such squares in a row lead up to it (0 for a known one).
// Lives in one search's node table and dies with it.
struct Node
{
    float cost = 0;
    float totalCost = 0;
    Position position;
    Node* prev = nullptr;
    int steps = 0;
    int unseenSteps = 0;
};

// The outcome of one asynchronous path search: made on the worker that searched, handed to the
// caller's callback on the logic thread, and kept as long as the callback keeps it.
struct PathFindResult
{
    Qmr::PathFindResult status = Qmr::PathFindResult::NoWay;
    std::vector<Qmr::Direction> path;
    // The search iterations used.
    int complexity = 0;
    Position origin;
    Position destination;
};
