// Path finding over a generated 2048 x 2048 floor the minimap holds (ground speeds 100, 150 and
// 200 in patches, wall rows and columns with doors, scattered single walls): Map::findPath and the
// asynchronous search (request to answer, through the worker pool and the logic dispatcher), each
// beside a plain textbook A* over the same squares with the client's costs (binary heap, closed
// set). The pairs are 40 to 160 squares apart and connected; a second set of pairs stands 25, 100
// and 400 squares apart (straight-line distance), also connected. The asynchronous
// search's worst case, a goal walled in that spends all 50,000 pops, stands beside the textbook A*
// cut off after as many expansions (unbounded, it would visit the whole floor). "ratio" is the
// client's time over the baseline's, both timed in each iteration.
#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "game/map/Map.h"
#include "game/map/Minimap.h"
#include "game/map/PathFinding.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <queue>
#include <utility>
#include <vector>

namespace {

constexpr int Side = 2048;
constexpr int Origin = 1000;
constexpr uint8_t Floor = 7;
constexpr int Pairs = 64;
constexpr int WorstCaseBudget = 50000;
constexpr int DistancePairs = 16;

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The textbook search with the client's costs: squares the minimap saw walkable and pathable, steps
// costing the entered square's speed / 100, diagonal ones three times that, the estimate the
// straight-line distance to the goal; each square expanded once.
// Gives the number of steps of the path found, -1 without one (or once `budget` expansions ran).
int textbookAStar(const Position& start, const Position& goal, int budget = 0)
{
    struct Entry
    {
        float cost;
        uint64_t prev;
        bool closed;
    };
    const auto key = [](int x, int y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); };
    const auto estimate = [&](int x, int y) {
        const double dx = goal.x - x, dy = goal.y - y;
        return float(std::sqrt(dx * dx + dy * dy));
    };
    absl::flat_hash_map<uint64_t, Entry> entries;
    entries.reserve(1024);
    using Open = std::pair<float, uint64_t>;
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    entries[key(start.x, start.y)] = {0, 0, false};
    open.push({estimate(start.x, start.y), key(start.x, start.y)});
    int expanded = 0;
    while (!open.empty()) {
        const uint64_t at = open.top().second;
        open.pop();
        Entry& entry = entries[at];
        if (entry.closed)
            continue;
        entry.closed = true;
        const int x = int(at >> 32), y = int(uint32_t(at));
        if (x == goal.x && y == goal.y) {
            int steps = 0;
            for (uint64_t step = at; step != key(start.x, start.y); step = entries[step].prev)
                ++steps;
            return steps;
        }
        if (budget > 0 && ++expanded >= budget)
            return -1;
        const float cost = entry.cost;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0)
                    continue;
                const MinimapTile cell = g_minimap.getTile(Position(x + dx, y + dy, start.z));
                if (!cell.hasFlag(MinimapTileWasSeen) || !cell.isWalkable() || !cell.isPathable())
                    continue;
                const float next = cost + float(cell.getSpeed()) * (dx != 0 && dy != 0 ? 3.0f : 1.0f) / 100.0f;
                const uint64_t to = key(x + dx, y + dy);
                const auto [found, added] = entries.try_emplace(to, Entry{next, at, false});
                if (!added) {
                    if (found->second.closed || next >= found->second.cost)
                        continue;
                    found->second = Entry{next, at, false};
                }
                open.push({next + estimate(x + dx, y + dy), to});
            }
        }
    }
    return -1;
}

bool isWall(int x, int y, uint32_t& random)
{
    // Wall rows every 64 squares and columns every 96, each with a door of 3 every 24 squares.
    if (y % 64 == 32 && x % 24 >= 3)
        return true;
    if (x % 96 == 48 && y % 24 >= 3)
        return true;
    return nextRandom(random) % 100 < 8;
}

struct Query
{
    Position start;
    Position goal;
};

struct Floor2048
{
    std::vector<Query> pairs;
    Query walledIn;
    std::vector<bool> walls;
    uint32_t random = 0;
};

// The floor, made once: the minimap's squares, the map centred far from it so that no square is
// aware (both searches read the minimap), and connected pairs found by the baseline.
const Floor2048& floor2048()
{
    static const Floor2048 made = [] {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_map.init();
        g_minimap.init();
        g_map.setCentralPosition(Position(100, 100, Floor));
        g_dispatcher.poll();
        uint32_t random = 2024;
        std::vector<bool> walls(size_t(Side) * Side);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                const bool wall = isWall(x, y, random);
                walls[size_t(y) * Side + size_t(x)] = wall;
                const uint8_t speed = uint8_t(10 + 5 * ((x / 16 + y / 16 * 3) % 3));
                const uint8_t flags = MinimapTileWasSeen | (wall ? MinimapTileNotPathable | MinimapTileNotWalkable : 0);
                g_minimap.setTile(Position(Origin + x, Origin + y, Floor), MinimapTile{flags, 12, speed});
            }
        }
        Floor2048 floor;
        while (int(floor.pairs.size()) < Pairs) {
            const int x = 200 + int(nextRandom(random) % (Side - 400));
            const int y = 200 + int(nextRandom(random) % (Side - 400));
            const int distance = 40 + int(nextRandom(random) % 121);
            const double angle = double(nextRandom(random) % 360) * 3.14159265358979 / 180;
            const int gx = x + int(distance * std::cos(angle)), gy = y + int(distance * std::sin(angle));
            if (walls[size_t(y) * Side + size_t(x)] || walls[size_t(gy) * Side + size_t(gx)])
                continue;
            const Query query{Position(Origin + x, Origin + y, Floor), Position(Origin + gx, Origin + gy, Floor)};
            if (textbookAStar(query.start, query.goal, 200000) > 0)
                floor.pairs.push_back(query);
        }
        // A goal in the middle of the floor with its eight neighbours made walls.
        const Position goal(Origin + 1000, Origin + 1010, Floor);
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                walls[size_t(goal.y - Origin + dy) * Side + size_t(goal.x - Origin + dx)] = dx != 0 || dy != 0;
                g_minimap.setTile(Position(goal.x + dx, goal.y + dy, Floor),
                                  MinimapTile{uint8_t(dx == 0 && dy == 0 ? MinimapTileWasSeen
                                                                         : MinimapTileWasSeen | MinimapTileNotPathable |
                                                                               MinimapTileNotWalkable),
                                              12, 10});
            }
        }
        floor.walledIn = Query{Position(goal.x - 60, goal.y - 35, Floor), goal};
        floor.walls = std::move(walls);
        floor.random = random;
        return floor;
    }();
    return made;
}

// Connected pairs `distance` squares apart, made once per distance.
const std::vector<Query>& pairsAt(int distance)
{
    static std::map<int, std::vector<Query>> made;
    if (const auto it = made.find(distance); it != made.end())
        return it->second;
    const Floor2048& floor = floor2048();
    uint32_t random = floor.random + uint32_t(distance);
    std::vector<Query> pairs;
    while (int(pairs.size()) < DistancePairs) {
        const int x = 600 + int(nextRandom(random) % (Side - 1200));
        const int y = 600 + int(nextRandom(random) % (Side - 1200));
        const double angle = double(nextRandom(random) % 360) * 3.14159265358979 / 180;
        const int gx = x + int(std::lround(distance * std::cos(angle)));
        const int gy = y + int(std::lround(distance * std::sin(angle)));
        if (floor.walls[size_t(y) * Side + size_t(x)] || floor.walls[size_t(gy) * Side + size_t(gx)])
            continue;
        const Query query{Position(Origin + x, Origin + y, Floor), Position(Origin + gx, Origin + gy, Floor)};
        if (textbookAStar(query.start, query.goal, 1000000) > 0)
            pairs.push_back(query);
    }
    return made.emplace(distance, std::move(pairs)).first->second;
}

double secondsSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Each iteration times the client's search on the next query, then the baseline on the same one;
// the iteration time is the client's.
template<typename Client, typename Baseline>
void timeBesideBaseline(benchmark::State& state, const std::vector<Query>& queries, Client client, Baseline baseline)
{
    double clientSeconds = 0, baselineSeconds = 0;
    int64_t clientSteps = 0, baselineSteps = 0;
    size_t next = 0;
    for (auto _ : state) {
        const Query& query = queries[next++ % queries.size()];
        auto begin = std::chrono::steady_clock::now();
        clientSteps += client(query);
        const double clientTime = secondsSince(begin);
        begin = std::chrono::steady_clock::now();
        baselineSteps += baseline(query);
        const double baselineTime = secondsSince(begin);
        clientSeconds += clientTime;
        baselineSeconds += baselineTime;
        state.SetIterationTime(clientTime);
    }
    const double iterations = double(state.iterations());
    state.counters["paths_per_s"] = iterations / clientSeconds;
    state.counters["baseline_paths_per_s"] = iterations / baselineSeconds;
    state.counters["ratio"] = clientSeconds / baselineSeconds;
    state.counters["steps"] = double(clientSteps) / iterations;
    state.counters["baseline_steps"] = double(baselineSteps) / iterations;
}

int findPathSteps(const Query& query)
{
    const auto [path, result] = g_map.findPath(query.start, query.goal, 1000000, 0);
    if (result != Qmr::PathFindResult::Ok)
        return -1;
    return int(path.size());
}

// One request, answered: the job runs on the pool and the answer comes at the dispatcher's poll.
PathFindResultPtr askAsync(const Query& query)
{
    PathFindResultPtr answer;
    g_map.findPathAsync(query.start, query.goal, [&answer](const PathFindResultPtr& result) { answer = result; });
    while (!answer) {
        g_asyncDispatcher.waitForIdle();
        g_dispatcher.poll();
    }
    return answer;
}

void FindPath2048Floor(benchmark::State& state)
{
    timeBesideBaseline(state, floor2048().pairs, findPathSteps,
                       [](const Query& query) { return textbookAStar(query.start, query.goal); });
}
BENCHMARK(FindPath2048Floor)->UseManualTime()->Unit(benchmark::kMicrosecond);

void FindPathAtDistance(benchmark::State& state)
{
    timeBesideBaseline(state, pairsAt(int(state.range(0))), findPathSteps,
                       [](const Query& query) { return textbookAStar(query.start, query.goal); });
}
BENCHMARK(FindPathAtDistance)->Arg(25)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

void FindPathAsync2048Floor(benchmark::State& state)
{
    timeBesideBaseline(
        state, floor2048().pairs,
        [&](const Query& query) {
            const PathFindResultPtr result = askAsync(query);
            return result->status == Qmr::PathFindResult::Ok ? int(result->path.size()) : -1;
        },
        [](const Query& query) { return textbookAStar(query.start, query.goal); });
}
BENCHMARK(FindPathAsync2048Floor)->UseManualTime()->Unit(benchmark::kMicrosecond);

void FindPathAsyncWorstCase(benchmark::State& state)
{
    const std::vector<Query> walledIn{floor2048().walledIn};
    int64_t complexity = 0;
    timeBesideBaseline(
        state, walledIn,
        [&](const Query& query) {
            const PathFindResultPtr result = askAsync(query);
            complexity += result->complexity;
            return result->status == Qmr::PathFindResult::Ok ? 1 : 0;
        },
        [](const Query& query) { return textbookAStar(query.start, query.goal, WorstCaseBudget) > 0 ? 1 : 0; });
    state.counters["complexity"] = double(complexity) / double(state.iterations());
}
BENCHMARK(FindPathAsyncWorstCase)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
