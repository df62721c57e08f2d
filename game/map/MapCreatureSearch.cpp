// What is around a position: the creatures in a rectangle or on a pattern of squares, and whether
// the line between two positions is clear.
#include "game/map/Map.h"

#include "engine/core/Logger.h"
#include "game/map/MapTables.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Squares off the map hold no tile, so a search never needs to look past these coordinates.
constexpr int64_t FirstMapCoordinate = 0;
// Inclusive, like the first: both searches still visit a square at 65534.
constexpr int64_t LastMapCoordinate = 65534;

int sign(int64_t value)
{
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// One cell of a pattern: marked or not under the direction searched for.
bool readCell(char c, Qmr::Direction direction, bool& marked)
{
    // A direction letter is a cell under any direction, marked or not, so a pattern keeps its
    // width whichever way it is searched. Any other character returns false and leaves `marked`
    // alone; the pattern search takes it as a separator.
    switch (c) {
    case '+':
    case '1':
        marked = true;
        return true;
    case '-':
    case '0':
        marked = false;
        return true;
    case 'N':
    case 'n':
        marked = direction == Qmr::Direction::North;
        return true;
    case 'E':
    case 'e':
        marked = direction == Qmr::Direction::East;
        return true;
    case 'S':
    case 's':
        marked = direction == Qmr::Direction::South;
        return true;
    case 'W':
    case 'w':
        marked = direction == Qmr::Direction::West;
        return true;
    default:
        return false;
    }
}

// Appends the creatures of the square and drops from the new part those already listed.
void collectSpectators(const Map& map, const Position& position, std::vector<CreaturePtr>& spectators,
                       absl::flat_hash_set<uint32_t>& listedIds)
{
    const TilePtr& tile = map.getTile(position);
    if (!tile || !tile->hasCreatures())
        return;
    // An index, not an iterator, because appending may reallocate the vector.
    const size_t first = spectators.size();
    tile->appendSpectators(spectators);
    // A creature met again, on another square or floor, keeps its first place.
    const auto duplicate = [&listedIds](const CreaturePtr& creature) {
        // The insert both tests and records the id, so the first sighting stays and later ones go.
        // Null entries are dropped before their id is read.
        return !creature || !listedIds.insert(creature->getId()).second;
    };
    // The scan must start at the new part: the ids of earlier creatures are already in the set, so
    // they would all be removed as duplicates.
    spectators.erase(std::remove_if(spectators.begin() + std::ptrdiff_t(first), spectators.end(), duplicate),
                     spectators.end());
}

} // namespace

std::vector<CreaturePtr> Map::getSpectators(const Position& centerPos, bool multiFloor)
{
    // The four sides are passed separately because the aware range need not be symmetric.
    return getSpectatorsInRangeEx(centerPos, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
                                  m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange, int yRange)
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, xRange, xRange, yRange, yRange);
}

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
                                                     int maxXRange, int minYRange, int maxYRange)
{
    std::vector<CreaturePtr> spectators;
    spectators.reserve(m_knownCreatures->size());
    absl::flat_hash_set<uint32_t> listedIds;
    listedIds.reserve(m_knownCreatures->size());

    // Without multiFloor both ends stay on the centre's floor and the floor loop runs once.
    int minZ = centerPos.z;
    int maxZ = centerPos.z;
    if (multiFloor) {
        minZ = getFirstAwareFloor();
        maxZ = getLastAwareFloor();
    }
    // The same squares as the whole range; those off the map could hold nothing.
    const int64_t firstY = std::max<int64_t>(int64_t(centerPos.y) - minYRange, FirstMapCoordinate);
    // Widening to 64 bits before the arithmetic keeps a huge range from overflowing. With x 3 and
    // ranges of 8 the columns would be -5 to 11 and are cut to 0 to 11. If a first value ends up
    // past its last, the loops find nothing.
    const int64_t lastY = std::min<int64_t>(int64_t(centerPos.y) + maxYRange, LastMapCoordinate);
    const int64_t firstX = std::max<int64_t>(int64_t(centerPos.x) - minXRange, FirstMapCoordinate);
    const int64_t lastX = std::min<int64_t>(int64_t(centerPos.x) + maxXRange, LastMapCoordinate);
    // This nesting fixes the order of the result: by floor, then row, then column. Every floor is
    // searched at the same x and y, without a shift.
    for (int z = minZ; z <= maxZ; ++z)
        for (int64_t y = firstY; y <= lastY; ++y)
            for (int64_t x = firstX; x <= lastX; ++x)
                collectSpectators(*this, Position(int32_t(x), int32_t(y), uint8_t(z)), spectators, listedIds);
    return spectators;
}

std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
                                                     Qmr::Direction direction)
{
    // Rows lie one after another here, which works as a grid only because endRow refuses a row
    // whose length differs from the first.
    std::vector<bool> cells;
    size_t width = 0;
    size_t height = 0;
    size_t rowLength = 0;
    const auto endRow = [&]() {
        if (height == 0)
            width = rowLength;
        else if (rowLength != width)
            return false;
        ++height;
        rowLength = 0;
        return true;
    };
    for (const char c : pattern) {
        bool marked = false;
        if (readCell(c, direction, marked)) {
            cells.push_back(marked);
            // Once a row has ended, further separators, such as a line break followed by
            // indentation, find rowLength at 0 and are skipped.
            ++rowLength;
        } else if (rowLength >= 2 && !endRow()) {
            g_logger.error(fmt::runtime(InvalidPatternError), pattern);
            return {};
        }
    }
    // The last row may end with the text instead of a separator, and here a single cell is enough,
    // so "1" is a valid 1 by 1 pattern.
    if (rowLength >= 1 && !endRow()) {
        g_logger.error(fmt::runtime(InvalidPatternError), pattern);
        return {};
    }
    // Odd sizes give the pattern a middle cell to lay on centerPos. A pattern without cells has
    // size 0 by 0 and is refused here too, which keeps `height - 1` below from wrapping around.
    if (width % 2 == 0 || height % 2 == 0) {
        g_logger.error(fmt::runtime(EvenPatternError), height, width);
        return {};
    }

    std::vector<CreaturePtr> spectators;
    spectators.reserve(m_knownCreatures->size());
    absl::flat_hash_set<uint32_t> listedIds;
    listedIds.reserve(m_knownCreatures->size());
    const int64_t top = int64_t(centerPos.y) - int64_t(height - 1) / 2;
    // A pattern 5 wide around x 100 starts at 98 and ends at 102.
    const int64_t left = int64_t(centerPos.x) - int64_t(width - 1) / 2;
    for (size_t row = 0; row < height; ++row) {
        for (size_t column = 0; column < width; ++column) {
            const int64_t x = left + int64_t(column);
            const int64_t y = top + int64_t(row);
            if (!cells[row * width + column] || x < FirstMapCoordinate || x > LastMapCoordinate ||
                y < FirstMapCoordinate || y > LastMapCoordinate)
                continue;
            collectSpectators(*this, Position(int32_t(x), int32_t(y), centerPos.z), spectators, listedIds);
        }
    }
    return spectators;
}

bool Map::isSightClear(const Position& fromPos, const Position& toPos) const
{
    if (fromPos == toPos)
        return true;

    // The walk runs from the higher floor down; on one floor it starts at fromPos.
    const Position& start = toPos.z < fromPos.z ? toPos : fromPos;
    const Position& end = toPos.z < fromPos.z ? fromPos : toPos;
    const int64_t startX = start.x;
    const int64_t startY = start.y;
    const int64_t targetX = end.x;
    const int64_t targetY = end.y;
    // Zero on the straight line through both ends; its size says how far a square lies off it.
    const auto offLine = [&](int64_t x, int64_t y) {
        // For a line from (0, 0) to (4, 2) this is |2x - 4y|: 2 at (1, 0), 4 at (0, 1) and 0 at
        // (2, 1).
        return std::abs((x - targetX) * (targetY - startY) + (y - targetY) * (startX - targetX));
    };

    int64_t x = startX;
    int64_t y = startY;
    while (x != targetX || y != targetY) {
        const int sx = sign(targetX - x);
        const int sy = sign(targetY - y);
        if (y == targetY) {
            x += sx;
        } else if (x == targetX) {
            y += sy;
        } else {
            // The three candidate steps are measured before either coordinate moves, and both
            // tests below use these values. From (0, 0) to (4, 2) the walk visits (1, 0), (2, 1),
            // (3, 1) and (4, 2). If both straight steps are equally far off, the diagonal is
            // nearer, so each round moves at least one square.
            const int64_t horizontal = offLine(x + sx, y);
            const int64_t vertical = offLine(x, y + sy);
            const int64_t diagonal = offLine(x + sx, y + sy);
            bool stepDone = false;
            if (horizontal > std::min(vertical, diagonal)) {
                y += sy;
                // Having reached the target row, the walk takes the x step at once; stepDone then
                // stops the test below from moving x a second time.
                if (y == targetY) {
                    x += sx;
                    stepDone = true;
                }
            }
            // When this test passes as well as the first, the two moves together make a diagonal
            // step.
            if (!stepDone && vertical > std::min(horizontal, diagonal))
                x += sx;
        }
        // Tested after the move, so the starting square itself never blocks, while the square at
        // the end's x and y does. A square without a tile lets the line through.
        const TilePtr& tile = getTile(Position(int32_t(x), int32_t(y), start.z));
        if (tile && tile->hasFlag(TileFlag::BlocksMissiles))
            return false;
    }

    // Now straight down at the end's x and y: from floor 5 to floor 7, floors 5 and 6 must have no
    // tile or an empty one. The end's own floor is not tested, and on a single floor the loop does
    // not run.
    for (int floor = start.z; floor < end.z; ++floor) {
        const TilePtr& tile = getTile(Position(end.x, end.y, uint8_t(floor)));
        if (tile && !tile->isEmpty())
            return false;
    }
    return true;
}

bool Map::isLookPossible(const Position& position) const
{
    const TilePtr& tile = getTile(position);
    return tile && tile->isLookPossible();
}
