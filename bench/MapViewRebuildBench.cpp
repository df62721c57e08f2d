// The map view's visible-tile rebuild at 15 x 11, 121 x 121 and 255 x 201 tiles, by one job on the
// calling thread and split over the worker pool (large views only), beside a plain row-by-row
// Map::getTile walk over the same squares and floors: the floor under any rebuild.
#include "bench/BenchAssets.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/WorkerPool.h"
#include "engine/graphics/Graphics.h"
#include "game/map/Map.h"
#include "game/map/MapView.h"
#include "game/map/Tile.h"
#include "game/world/Item.h"
#include "tests/game/map/MapViewTestPeer.h"
#include "tools/assets/DatFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const Position Camera(1000, 1000, 7);

// Grounds (id 100) over 300 x 260 squares of floor 7 around the camera, every fifth square with a
// common item; every seventh square of floor 6 has a ground too.
bool prepareMap()
{
    static const testing_support::TempDir dir;
    static bool ready = false;
    static bool loaded = false;
    if (ready)
        return loaded;
    ready = true;
    // The client's pool always runs, and once a second thread exists the reference counts of the
    // listed tiles are atomic: both sides are timed so, whichever runs first.
    g_asyncDispatcher.start();
    datfixtures::Dat dat;
    datfixtures::Record ground;
    ground.attributes.push_back({0, datfixtures::u16(150)});
    dat.records[0].push_back(ground);
    dat.records[0].push_back(datfixtures::Record{});
    dir.write("view-items.dat", datfixtures::write(dat, datfixtures::Layout{}));
    benchassets::mount(dir);
    benchassets::useCatalogue(benchassets::legacyProfile());
    loaded = g_things.loadDat("/view-items");
    if (!loaded)
        return false;
    for (EventDispatcher* dispatcher : {&g_dispatcher, &g_textDispatcher, &g_mainDispatcher}) {
        if (dispatcher->bufferCount() == 0)
            dispatcher->init();
    }
    g_graphics.setMaxTextureSize(16384);
    g_map.init();
    g_map.setCentralPosition(Camera);
    g_map.setAwareRange(AwareRange{255, 255, 255, 255});
    int n = 0;
    for (int y = Camera.y - 130; y < Camera.y + 130; ++y) {
        for (int x = Camera.x - 150; x < Camera.x + 150; ++x, ++n) {
            g_map.addThing(Item::create(100), Position(x, y, 7));
            if (n % 5 == 0)
                g_map.addThing(Item::create(101), Position(x, y, 7));
            if (n % 7 == 0)
                g_map.addThing(Item::create(100), Position(x + 1, y + 1, 6));
        }
    }
    return true;
}

// The squares of a rebuild, row by row, on every floor it lists, through Map::getTile alone.
size_t plainWalk(const MapView& view)
{
    size_t found = 0;
    const Size& draw = MapViewTestPeer(view).getDrawDimension();
    const Point& centre = MapViewTestPeer(view).getVirtualCenterOffset();
    for (int z = MapViewTestPeer(view).getCachedLastVisibleFloor();
         z >= MapViewTestPeer(view).getCachedFirstVisibleFloor(); --z) {
        for (int iy = 0; iy < draw.height(); ++iy) {
            for (int ix = 0; ix < draw.width(); ++ix) {
                Position position(ix - centre.x + Camera.x, iy - centre.y + Camera.y, Camera.z);
                position.coveredUp(int8_t(Camera.z - z));
                const TilePtr& tile = g_map.getTile(position);
                found += tile && !tile->isEmpty();
            }
        }
    }
    return found;
}

double secondsSince(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The iteration time is the rebuild's; the counters give both in milliseconds and the rebuild
// over the walk.
void rebuild(benchmark::State& state, bool split)
{
    if (!prepareMap()) {
        state.SkipWithError("the generated thing-type file did not load");
        return;
    }
    const Size dimension(int(state.range(0)), int(state.range(1)));
    const auto view = std::make_shared<MapView>();
    view->setLimitVisibleDimension(false);
    view->setDrawLights(false);
    view->setVisibleDimension(dimension);
    view->setCameraPosition(Camera);
    const Rect rect(0, 0, dimension.width() * 32, dimension.height() * 32);
    view->preLoad(rect, Point(-1, -1));
    if (split && !MapViewTestPeer(*view).isLargeView()) {
        state.SkipWithError("only views above 115 tiles split their rebuild");
        return;
    }
    double rebuildSeconds = 0, walkSeconds = 0;
    size_t found = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        // Both sides run the rebuild alone, without the rest of the frame preparation.
        if (split)
            MapViewTestPeer::rebuildSplit(*view);
        else
            MapViewTestPeer::rebuildInOneJob(*view);
        const double seconds = secondsSince(begin);
        rebuildSeconds += seconds;
        state.SetIterationTime(seconds);

        begin = std::chrono::steady_clock::now();
        found += plainWalk(*view);
        walkSeconds += secondsSince(begin);
    }
    benchmark::DoNotOptimize(found);
    const double iterations = double(state.iterations());
    state.counters["rebuild_ms"] = rebuildSeconds * 1e3 / iterations;
    state.counters["walk_ms"] = walkSeconds * 1e3 / iterations;
    state.counters["ratio_to_walk"] = rebuildSeconds / walkSeconds;
    state.counters["threads"] = split ? double(g_asyncDispatcher.threadCount()) : 1.0;
}

void MapViewRebuildSingle(benchmark::State& state)
{
    rebuild(state, false);
}
BENCHMARK(MapViewRebuildSingle)
    ->Args({15, 11})
    ->Args({121, 121})
    ->Args({255, 201})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void MapViewRebuildSplit(benchmark::State& state)
{
    rebuild(state, true);
}
BENCHMARK(MapViewRebuildSplit)->Args({121, 121})->Args({255, 201})->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
