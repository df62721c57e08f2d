// The map's path searches: the synchronous best-first search scripts call, the asynchronous one
// behind the local player's auto-walk, and the search of every square reachable from a start.
#include "game/map/Map.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/StringUtils.h"
#include "engine/core/WorkerPool.h"
#include "game/map/MapTables.h"
#include "game/map/Minimap.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"
#include "game/world/Thing.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <queue>
#include <utility>

namespace {

using Qmr::Direction;

struct SquareHash
{
    size_t operator()(const Position& position) const { return absl::HashOf(position.x, position.y, position.z); }
};

// The eight neighbours in the order every search visits them, with the direction of the step.
struct Neighbour
{
    int dx;
    int dy;
    Direction direction;
};
constexpr Neighbour Neighbours[] = {
    {-1, -1, Direction::NorthWest}, {-1, 0, Direction::West},     {-1, 1, Direction::SouthWest},
    {0, -1, Direction::North},      {0, 1, Direction::South},     {1, -1, Direction::NorthEast},
    {1, 0, Direction::East},        {1, 1, Direction::SouthEast},
};

bool isDiagonal(const Neighbour& neighbour)
{
    return neighbour.dx != 0 && neighbour.dy != 0;
}

// The neighbour's square on the same floor; false for one with a negative x or y, which every
// search skips.
bool neighbourSquare(const Position& from, const Neighbour& neighbour, Position& square)
{
    square = Position(from.x + neighbour.dx, from.y + neighbour.dy, from.z);
    return square.x >= 0 && square.y >= 0;
}

// The direction of a step between neighbouring squares (Position::getDirectionFromPositions
// answers the same for them, through an angle).
Direction stepDirection(const Position& from, const Position& to)
{
    for (const Neighbour& neighbour : Neighbours)
        if (from.x + neighbour.dx == to.x && from.y + neighbour.dy == to.y)
            return neighbour.direction;
    return Position::getDirectionFromPositions(from, to);
}

double distance(const Position& a, const Position& b)
{
    const double dx = double(b.x) - double(a.x);
    const double dy = double(b.y) - double(a.y);
    return std::sqrt(dx * dx + dy * dy);
}

// One node of Map::findPath, in the search's table: the cost from the start, that cost plus the
// estimate to the goal, the estimate (made once per square), the node it was reached from (-1 for
// the start), the step that reached it, the speed of its square and the cost it was last expanded
// with.
struct SearchNode
{
    float cost;
    float totalCost;
    float estimate;
    int32_t prev;
    Position position;
    Direction dir;
    int speed = 0;
    float expandedCost = -1;
};

struct OpenIndex
{
    float priority;
    int32_t node;
    bool operator>(const OpenIndex& other) const { return priority > other.priority; }
};

// What Map::findPath keeps between searches on one thread: the node table, the heap's storage and
// a square-to-slot grid over a window around the start, so that a search allocates nothing once
// warm and finds a square in one step. A slot holds a node index, Untried or Refused (a square's
// tile or minimap square is read once per search); squares outside the window go to a hash map.
// Grid cells carry the search's stamp instead of being cleared; the window is capped so that the
// kept grid stays under 9 MB.
struct PathSearch
{
    static constexpr int32_t Untried = -1;
    static constexpr int32_t Refused = -2;
    // The window reaches this far past the start-to-goal distance, up to MaxHalfSide.
    static constexpr int Margin = 48;
    static constexpr int MaxHalfSide = 512;

    struct Cell
    {
        uint32_t stamp = 0;
        int32_t slot = Untried;
    };

    void begin(const Position& start, const Position& goal)
    {
        const int reach = std::max(std::abs(goal.x - start.x), std::abs(goal.y - start.y));
        half = std::min(reach + Margin, MaxHalfSide);
        side = 2 * half + 1;
        left = start.x - half;
        top = start.y - half;
        floor = start.z;
        if (grid.size() < size_t(side) * size_t(side))
            grid.resize(size_t(side) * size_t(side));
        if (++stamp == 0) {
            std::fill(grid.begin(), grid.end(), Cell{});
            stamp = 1;
        }
        nodes.clear();
        open.clear();
        outside.clear();
    }

    int32_t& slot(const Position& square)
    {
        const int x = square.x - left, y = square.y - top;
        if (x >= 0 && y >= 0 && x < side && y < side && square.z == floor) {
            Cell& cell = grid[size_t(y) * size_t(side) + size_t(x)];
            if (cell.stamp != stamp) {
                cell.stamp = stamp;
                cell.slot = Untried;
            }
            return cell.slot;
        }
        return outside.try_emplace(square, Untried).first->second;
    }

    void put(const Position& square, int32_t node) { slot(square) = node; }

    std::vector<SearchNode> nodes;
    std::vector<OpenIndex> open;
    std::vector<Cell> grid;
    absl::flat_hash_map<Position, int32_t, SquareHash> outside;
    uint32_t stamp = 0;
    int half = 0;
    int side = 0;
    int left = 0;
    int top = 0;
    int floor = 0;
};

PathSearch& pathSearch(const Position& start, const Position& goal)
{
    thread_local PathSearch search;
    search.begin(start, goal);
    return search;
}

// The minimap's not-pathable and not-walkable bits, and all three of its flag bits.
constexpr uint8_t BlockingCellBits = MinimapTileNotPathable | MinimapTileNotWalkable;
constexpr uint8_t KnownCellBits = MinimapTileWasSeen | BlockingCellBits;

bool hasFlag(int flags, Qmr::PathFindFlags flag)
{
    return (flags & int(flag)) != 0;
}

// Open lists: the priority a node was pushed with beside the node, so that a node improved while
// it waits keeps the heap well-formed; it is then pushed again with the new priority.
template<typename T> struct OpenEntry
{
    float priority;
    T* node;
    bool operator>(const OpenEntry& other) const { return priority > other.priority; }
};
template<typename T>
using OpenList = std::priority_queue<OpenEntry<T>, std::vector<OpenEntry<T>>, std::greater<OpenEntry<T>>>;

// Position to node, a refused square mapping to none; the nodes live in `nodes` (stable
// addresses) or in the snapshot an asynchronous request brought.
struct NodeTable
{
    Node& add(const Node& node)
    {
        Node& added = nodes.emplace_back(node);
        squares.emplace(node.position, &added);
        return added;
    }

    absl::flat_hash_map<Position, Node*, SquareHash> squares;
    std::deque<Node> nodes;
};

// What the worker of an asynchronous search gets: the request, the start floor's tiles as nodes
// and the goal test, all made on the logic thread.
struct PathRequest
{
    Position start;
    Position goal;
    std::vector<Node> snapshot;
    bool goalUsable = false;
    Map::PathFindCallback callback;
};

constexpr int AsyncMaxPops = 49999;
constexpr int AsyncExhausted = 50000;
constexpr double AsyncDropDistance = 10000;
constexpr int AsyncMaxUnseenSteps = 50;
constexpr float UnreachedTotal = 10000000;

// The worker part of Map::findPathAsync: reads only the request and the minimap.
PathFindResultPtr searchAsync(PathRequest& request)
{
    const Position& start = request.start;
    const Position& goal = request.goal;
    auto result = std::make_shared<PathFindResult>();
    result->origin = start;
    result->destination = goal;
    if (start.x == goal.x && start.y == goal.y) {
        if (start.z == goal.z)
            result->status = Qmr::PathFindResult::SamePosition;
        return result;
    }
    if (start.z != goal.z || !request.goalUsable)
        return result;

    NodeTable table;
    table.squares.reserve(request.snapshot.size() + 1024);
    for (Node& node : request.snapshot)
        table.squares.emplace(node.position, &node);
    Node& startNode = table.add(Node{1.0f, 0, start, nullptr, 0, 0});
    table.squares[start] = &startNode;

    OpenList<Node> open;
    open.push({startNode.totalCost, &startNode});
    const double initialDistance = distance(start, goal);
    int pops = 0;
    bool exhausted = true;
    while (pops < AsyncMaxPops) {
        if (open.empty()) {
            exhausted = false;
            break;
        }
        Node* node = open.top().node;
        open.pop();
        ++pops;

        if (node->position == goal) {
            // Only the part of the path up to the first square the minimap never saw is kept.
            for (const Node* step = node; step->prev; step = step->prev) {
                if (step->unseenSteps != 0)
                    result->path.clear();
                else
                    result->path.push_back(stepDirection(step->prev->position, step->position));
            }
            std::reverse(result->path.begin(), result->path.end());
            result->status = Qmr::PathFindResult::Ok;
            exhausted = false;
            break;
        }
        if (distance(node->position, goal) > initialDistance + AsyncDropDistance)
            continue;

        for (const Neighbour& neighbour : Neighbours) {
            Position square;
            if (!neighbourSquare(node->position, neighbour, square))
                continue;
            Node* next = nullptr;
            if (const auto found = table.squares.find(square); found != table.squares.end()) {
                next = found->second;
            } else {
                const MinimapTile cell = g_minimap.getTile(square);
                if ((cell.flags & BlockingCellBits) != 0 && square != goal) {
                    table.squares.emplace(square, nullptr);
                } else {
                    const bool seen = cell.hasFlag(MinimapTileWasSeen);
                    next = &table.add(Node{seen ? float(cell.getSpeed()) : 2000.0f, UnreachedTotal, square, node,
                                           node->steps + 1, seen ? 0 : 1});
                }
            }
            if (!next)
                continue;
            // The run of unseen squares the step would make; longer runs than the limit are not
            // followed.
            const int unseenRun = next->unseenSteps != 0 ? node->unseenSteps + 1 : 0;
            if (unseenRun > AsyncMaxUnseenSteps)
                continue;
            const float factor = isDiagonal(neighbour) ? 3.0f : 1.0f;
            const float estimate = float(std::max(5.0, distance(square, goal)));
            const float total = estimate * 50 * factor + next->cost * factor + node->totalCost;
            if (next->totalCost > total + 50) {
                next->prev = node;
                next->totalCost = total;
                next->unseenSteps = unseenRun;
                next->steps = node->steps + 1;
                open.push({total, next});
            }
        }
    }
    result->complexity = exhausted ? AsyncExhausted : pops;
    return result;
}

// The reachable-area search's options.
struct AreaOptions
{
    explicit AreaOptions(const Map::PathOptions& options)
    {
        const auto on = [&](const char* key) {
            const auto it = options.find(key);
            return it != options.end() && !it->second.empty() && it->second != "0";
        };
        ignoreLastCreature = on("ignoreLastCreature");
        ignoreCreatures = on("ignoreCreatures");
        ignoreNonPathable = on("ignoreNonPathable");
        ignoreNonWalkable = on("ignoreNonWalkable");
        ignoreStairs = on("ignoreStairs");
        ignoreCost = on("ignoreCost");
        allowUnseen = on("allowUnseen");
        allowOnlyVisibleTiles = on("allowOnlyVisibleTiles");
        marginMode = options.contains("marginMin") || options.contains("marginMax");
        if (const auto it = options.find("destination"); it != options.end()) {
            const std::vector<int> pieces = stdext::split<int>(it->second, ",");
            if (pieces.size() == 3)
                destination = Position(pieces[0], pieces[1], uint8_t(pieces[2]));
        }
        if (const auto it = options.find("maxDistanceFrom"); it != options.end()) {
            const std::vector<int> pieces = stdext::split<int>(it->second, ",");
            if (pieces.size() == 4) {
                centre = Position(pieces[0], pieces[1], uint8_t(pieces[2]));
                radius = pieces[3];
            }
        }
    }

    bool radiusLimit() const { return radius != 0 && centre != Position(); }

    bool ignoreLastCreature = false;
    bool ignoreCreatures = false;
    bool ignoreNonPathable = false;
    bool ignoreNonWalkable = false;
    bool ignoreStairs = false;
    bool ignoreCost = false;
    bool allowUnseen = false;
    bool allowOnlyVisibleTiles = false;
    bool marginMode = false;
    Position destination;
    Position centre;
    int radius = 0;
};

// Whether a creature on the tile stands in the way of the reachable-area search.
bool holdsBlockingCreature(const Tile& tile)
{
    for (const ThingPtr& thing : tile.getThings()) {
        if (thing->isCreature() && !static_cast<Creature&>(*thing).isPassable() && !thing->isLocalPlayer())
            return true;
    }
    return false;
}

} // namespace

bool Map::isPathGoalUsable(const Position& goal, bool ignoreCreatures) const
{
    if (isAwareOfPosition(goal)) {
        const TilePtr& tile = getTile(goal);
        return tile && tile->isWalkable(ignoreCreatures);
    }
    return g_minimap.getTile(goal).isWalkable();
}

std::tuple<std::vector<Qmr::Direction>, Qmr::PathFindResult> Map::findPath(const Position& start, const Position& goal,
                                                                           int maxComplexity, int flags) const
{
    std::tuple<std::vector<Direction>, Qmr::PathFindResult> answer(std::vector<Direction>(),
                                                                   Qmr::PathFindResult::NoWay);
    auto& [path, status] = answer;
    if (start.x == goal.x && start.y == goal.y) {
        status = start.z == goal.z ? Qmr::PathFindResult::SamePosition : Qmr::PathFindResult::Impossible;
        return answer;
    }
    if (start.z != goal.z) {
        status = Qmr::PathFindResult::Impossible;
        return answer;
    }
    const bool allowUnseen = hasFlag(flags, Qmr::PathFindFlags::AllowUnseen);
    const bool ignoreCreatures = hasFlag(flags, Qmr::PathFindFlags::IgnoreCreatures);
    const bool allowCreatures = ignoreCreatures || hasFlag(flags, Qmr::PathFindFlags::AllowCreatures);
    const bool allowNotPathable = hasFlag(flags, Qmr::PathFindFlags::AllowNotPathable);
    const bool allowNotWalkable = hasFlag(flags, Qmr::PathFindFlags::AllowNotWalkable);
    if (!isPathGoalUsable(goal, ignoreCreatures))
        return answer;

    PathSearch& search = pathSearch(start, goal);
    std::vector<SearchNode>& nodes = search.nodes;
    // The heap operations std::priority_queue makes, on storage kept between searches.
    std::vector<OpenIndex>& open = search.open;
    const auto push = [&open](float priority, int32_t node) {
        open.push_back({priority, node});
        std::push_heap(open.begin(), open.end(), std::greater<OpenIndex>());
    };
    nodes.push_back(SearchNode{0, 0, float(distance(start, goal)), -1, start, Direction::Invalid});
    search.put(start, 0);
    int32_t current = 0;
    int32_t found = -1;
    while (true) {
        if (int64_t(nodes.size()) > int64_t(maxComplexity)) {
            status = Qmr::PathFindResult::TooFar;
            break;
        }
        if (nodes[current].position == goal && (found < 0 || nodes[current].cost < nodes[found].cost))
            found = current;
        if (found >= 0 && nodes[current].totalCost >= nodes[found].cost)
            break;

        // A node popped again at the cost it was expanded with would push nothing.
        if (nodes[current].expandedCost != nodes[current].cost) {
            nodes[current].expandedCost = nodes[current].cost;
            const Position from = nodes[current].position;
            for (const Neighbour& neighbour : Neighbours) {
                Position square;
                if (!neighbourSquare(from, neighbour, square))
                    continue;
                int32_t& slot = search.slot(square);
                if (slot == PathSearch::Refused)
                    continue;
                if (slot == PathSearch::Untried) {
                    bool aware = isAwareOfPosition(square);
                    bool known = true;
                    bool blockedByCreature = false;
                    bool notWalkable = true;
                    bool notPathable = true;
                    int speed = 100;
                    if (aware) {
                        if (const TilePtr& tile = getTile(square)) {
                            blockedByCreature = tile->hasCreatures() && !allowCreatures;
                            notWalkable = !tile->isWalkable(ignoreCreatures);
                            notPathable = !tile->isPathable();
                            speed = tile->getGroundSpeed();
                        }
                    } else {
                        const MinimapTile cell = g_minimap.getTile(square);
                        known = (cell.flags & KnownCellBits) != 0;
                        notWalkable = !cell.isWalkable();
                        notPathable = !cell.isPathable();
                        speed = cell.getSpeed();
                    }
                    bool refused;
                    if (square == goal)
                        refused = !known ? !allowUnseen : notWalkable && !allowNotWalkable;
                    else if (!known)
                        refused = !allowUnseen;
                    else
                        refused = blockedByCreature || (notPathable && !allowNotPathable) ||
                                  (notWalkable && !allowNotWalkable);
                    if (refused) {
                        slot = PathSearch::Refused;
                        continue;
                    }
                    // First reached: the node is made now, at the end of the table.
                    const float factor = isDiagonal(neighbour) ? 3.0f : 1.0f;
                    const float cost = nodes[current].cost + float(speed) * factor / 100.0f;
                    slot = int32_t(nodes.size());
                    const float estimate = float(distance(square, goal));
                    nodes.push_back(
                        SearchNode{cost, cost + estimate, estimate, current, square, neighbour.direction, speed});
                    push(cost + estimate, slot);
                    continue;
                }
                const float factor = isDiagonal(neighbour) ? 3.0f : 1.0f;
                SearchNode& node = nodes[size_t(slot)];
                const float cost = nodes[current].cost + float(node.speed) * factor / 100.0f;
                if (cost >= node.cost)
                    continue;
                node.prev = current;
                node.dir = neighbour.direction;
                node.cost = cost;
                node.totalCost = cost + node.estimate;
                push(node.totalCost, slot);
            }
        }

        if (open.empty())
            break;
        std::pop_heap(open.begin(), open.end(), std::greater<OpenIndex>());
        current = open.back().node;
        open.pop_back();
    }

    if (found >= 0) {
        for (int32_t node = found; nodes[size_t(node)].prev >= 0; node = nodes[size_t(node)].prev)
            path.push_back(nodes[size_t(node)].dir);
        std::reverse(path.begin(), path.end());
        status = Qmr::PathFindResult::Ok;
    }
    return answer;
}

void Map::findPathAsync(const Position& start, const Position& goal, PathFindCallback callback) const
{
    auto request = std::make_shared<PathRequest>();
    request->start = start;
    request->goal = goal;
    request->callback = std::move(callback);
    const bool searches = start.z == goal.z && (start.x != goal.x || start.y != goal.y);
    request->goalUsable = searches && isPathGoalUsable(goal, false);
    // The worker never sees a tile: it gets the start floor as plain nodes.
    if (request->goalUsable && start.z < m_floors.size()) {
        for (const auto& [key, block] : m_floors[start.z].tileBlocks) {
            for (const TilePtr& tile : block->getTiles()) {
                if (!tile || tile->getPosition() == start)
                    continue;
                const Position& position = tile->getPosition();
                const bool usable = (tile->isWalkable() && tile->isPathable()) || position == goal;
                request->snapshot.push_back(
                    Node{float(tile->getGroundSpeed()), usable ? UnreachedTotal : 0.0f, position, nullptr, 0, 0});
            }
        }
    }
    g_asyncDispatcher.detach([request] {
        PathFindResultPtr result = searchAsync(*request);
        request->snapshot = {};
        // The callback (and whatever it holds) is released on the logic thread, after its call.
        g_dispatcher.addEvent([callback = std::move(request->callback), result] { callback(result); });
    });
}

Map::ReachableSquares Map::findEveryPath(const Position& start, int maxDistance, const PathOptions& optionTexts) const
{
    const AreaOptions options(optionTexts);
    ReachableSquares result;
    NodeTable table;
    OpenList<Node> open;
    Node& startNode = table.add(Node{1.0f, 0, start, nullptr, 0, 0});
    open.push({startNode.totalCost, &startNode});

    const auto relax = [&](Node& next, Node& from, const Neighbour& neighbour) {
        const float step = options.ignoreCost ? 1.0f : next.cost * (isDiagonal(neighbour) ? 3.0f : 1.0f);
        const float total = from.totalCost + step;
        if (next.totalCost > total) {
            next.prev = &from;
            next.totalCost = total;
            next.steps = from.steps + 1;
            open.push({total, &next});
        }
    };

    while (!open.empty()) {
        Node& node = *open.top().node;
        open.pop();
        const std::string text = node.position.toString();
        result[text] = {int(node.totalCost), node.steps,
                        node.prev ? int(stepDirection(node.prev->position, node.position)) : -1,
                        node.prev ? node.prev->position.toString() : std::string()};
        if (node.position == options.destination) {
            if (!options.marginMode)
                break;
            maxDistance = std::min(maxDistance, node.steps + 4);
        }
        if (node.steps >= maxDistance)
            continue;

        for (const Neighbour& neighbour : Neighbours) {
            Position square;
            if (!neighbourSquare(node.position, neighbour, square))
                continue;
            if (const auto found = table.squares.find(square); found != table.squares.end()) {
                if (found->second)
                    relax(*found->second, node, neighbour);
                continue;
            }

            bool known = false;
            bool creature = false;
            bool notWalkable = true;
            bool notPathable = true;
            int color = -1;
            int speed = 1000;
            const bool aware = isAwareOfPosition(square);
            if (aware) {
                if (const TilePtr& tile = getTile(square)) {
                    known = true;
                    creature = holdsBlockingCreature(*tile);
                    notWalkable = !tile->isWalkable(true);
                    notPathable = !tile->isPathable();
                    color = tile->getMinimapColorByte();
                    speed = tile->getGroundSpeed();
                }
            } else if (!options.allowOnlyVisibleTiles) {
                const MinimapTile cell = g_minimap.getTile(square);
                known = (cell.flags & KnownCellBits) != 0;
                notPathable = !cell.isPathable();
                notWalkable = !cell.isWalkable();
                color = cell.color;
                speed = cell.getSpeed();
            }
            const bool stairs = notPathable && color >= 210 && color <= 213;
            const bool destination = square == options.destination;
            const bool refused = (!known && !options.allowUnseen) ||
                                 (stairs && !options.ignoreStairs && !destination) ||
                                 (notPathable && !options.ignoreNonPathable && !destination) ||
                                 (notWalkable && !options.ignoreNonWalkable) ||
                                 (options.radiusLimit() && distance(square, options.centre) > double(options.radius));
            if (refused) {
                table.squares.emplace(square, nullptr);
                continue;
            }
            if (creature && !options.ignoreCreatures) {
                table.squares.emplace(square, nullptr);
                if (options.ignoreLastCreature)
                    result[square.toString()] = {int(node.totalCost + 100), node.steps + 1, int(neighbour.direction),
                                                 text};
                continue;
            }
            Node& next = table.add(Node{float(speed), UnreachedTotal, square, nullptr, node.steps + 1, 0});
            relax(next, node, neighbour);
        }
    }
    return result;
}
