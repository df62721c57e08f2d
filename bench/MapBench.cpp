// The map's tile storage: Map::getTile over 10,000 tiles of one floor in blocks, for positions that
// hold a tile and for positions whose block does not exist, beside absl::flat_hash_map and
// std::unordered_map keyed by the packed position and holding the same tiles; and things stacked
// onto a tile and taken off again through the map (a ground and nine common items).
#include "bench/BenchAssets.h"

#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/Item.h"
#include "tools/assets/DatFixtures.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

constexpr int Side = 100, Lookups = 10000;
constexpr int Origin = 1000;
constexpr uint8_t Floor = 7;

uint64_t packed(const Position& position)
{
    return uint64_t(uint32_t(position.x)) | uint64_t(uint32_t(position.y)) << 16 | uint64_t(position.z) << 32;
}

// 100 x 100 tiles from (1000, 1000, 7), made once; the map keeps them for the whole run.
const std::vector<Position>& storedPositions()
{
    static const std::vector<Position> positions = [] {
        g_map.init();
        std::vector<Position> made;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                made.emplace_back(Origin + x, Origin + y, Floor);
                g_map.createTile(made.back());
            }
        return made;
    }();
    return positions;
}

// The positions asked for, in a scrambled order: the stored ones (hits), or the same moved 5000
// tiles east, where no block exists (misses).
std::vector<Position> askedPositions(bool hits)
{
    const std::vector<Position>& stored = storedPositions();
    std::vector<Position> asked;
    uint32_t state = 12345;
    for (int i = 0; i < Lookups; ++i) {
        state = state * 1664525u + 1013904223u;
        Position position = stored[state % stored.size()];
        if (!hits)
            position.x += 5000;
        asked.push_back(position);
    }
    return asked;
}

template<typename Table> double secondsOf(const Table& table, const std::vector<Position>& asked, size_t& found)
{
    const auto begin = std::chrono::steady_clock::now();
    for (const Position& position : asked) {
        const auto entry = table.find(packed(position));
        found += entry != table.end() && entry->second != nullptr;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The iteration time is the map's for 10,000 lookups; the counters give each table's nanoseconds
// per lookup and the map's time over each table's.
void lookups(benchmark::State& state, bool hits)
{
    const std::vector<Position>& stored = storedPositions();
    absl::flat_hash_map<uint64_t, TilePtr> flat;
    std::unordered_map<uint64_t, TilePtr> unordered;
    for (const Position& position : stored) {
        flat.emplace(packed(position), g_map.getTile(position));
        unordered.emplace(packed(position), g_map.getTile(position));
    }
    const std::vector<Position> asked = askedPositions(hits);

    double mapSeconds = 0, flatSeconds = 0, unorderedSeconds = 0;
    size_t found = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        for (const Position& position : asked)
            found += g_map.getTile(position) != nullptr;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        mapSeconds += seconds;
        flatSeconds += secondsOf(flat, asked, found);
        unorderedSeconds += secondsOf(unordered, asked, found);
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(found);
    const double perLookup = 1e9 / double(state.iterations()) / Lookups;
    state.counters["map_ns"] = mapSeconds * perLookup;
    state.counters["flat_hash_map_ns"] = flatSeconds * perLookup;
    state.counters["unordered_map_ns"] = unorderedSeconds * perLookup;
    state.counters["ratio_flat"] = mapSeconds / flatSeconds;
    state.counters["ratio_unordered"] = mapSeconds / unorderedSeconds;
}

void MapGetTileHits(benchmark::State& state)
{
    lookups(state, true);
}
BENCHMARK(MapGetTileHits)->UseManualTime()->Unit(benchmark::kMicrosecond);

void MapGetTileMisses(benchmark::State& state)
{
    lookups(state, false);
}
BENCHMARK(MapGetTileMisses)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A thing-type file of one ground (id 100) and ten common items, loaded into g_things.
bool loadItems()
{
    static const testing_support::TempDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        datfixtures::Dat dat;
        datfixtures::Record ground;
        ground.attributes.push_back({0, datfixtures::u16(150)});
        dat.records[0].push_back(ground);
        for (int i = 0; i < 10; ++i)
            dat.records[0].push_back(datfixtures::Record{});
        dir.write("map-items.dat", datfixtures::write(dat, datfixtures::Layout{}));
        benchassets::mount(dir);
    }
    benchassets::useCatalogue(benchassets::legacyProfile());
    return g_things.loadDat("/map-items");
}

// One iteration stacks a ground and nine common items onto an empty tile (each common item goes
// first of its class) and removes them again, top first; the time is per operation.
void MapStackAndRemoveThings(benchmark::State& state)
{
    if (!loadItems()) {
        state.SkipWithError("the generated thing-type file did not load");
        return;
    }
    g_map.init();
    const Position position(Origin + 3 * Side, Origin, Floor);
    std::vector<ItemPtr> items{Item::create(100)};
    for (int i = 0; i < 9; ++i)
        items.push_back(Item::create(101 + i));
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const ItemPtr& item : items)
            g_map.addThing(item, position, -1);
        const TilePtr& tile = g_map.getTile(position);
        while (!tile->isEmpty())
            g_map.removeThing(tile->getThings().back());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double operations = double(state.iterations()) * double(items.size()) * 2;
    state.counters["us_per_operation"] = seconds * 1e6 / operations;
    g_map.cleanTile(position);
}
BENCHMARK(MapStackAndRemoveThings)->Unit(benchmark::kMicrosecond);

} // namespace
