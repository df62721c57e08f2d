// The legacy asset files' costs: spr sprites decoded per second through g_sprites on 1 and 8
// threads, from the cached stream and from one stream per worker thread, each beside the floor of
// copying the same decoded bytes with memcpy ("ratio" = decode time over copy time, both timed in
// each iteration); and the thing-type file of 40,000 generated item records loaded, with the memory
// the load touches at its peak and the heap bytes its records hold afterwards.
#include "bench/BenchAssets.h"
#include "bench/BenchQuick.h"
#include "bench/ProcessMemory.h"
#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/Image.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/support/TempDir.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int Sprites = 1024;
constexpr int Batch = 64;
constexpr size_t SpriteBytes = 32 * 32 * 4;

// A directory holding the benchmark files, mounted once for the whole run.
const testing_support::TempDir& files()
{
    static const testing_support::TempDir dir;
    static std::once_flag mounted;
    std::call_once(mounted, [] {
        // Sprites shaped like drawn ones: per row a transparent margin, then a run of colour.
        std::vector<std::optional<std::string>> sprites;
        for (int id = 0; id < Sprites; ++id) {
            std::vector<sprfixtures::Run> runs;
            for (int row = 0; row < 32; ++row) {
                const int margin = (row * 7 + id) % 12;
                const int width = 32 - margin - (id + row) % 5;
                sprfixtures::Run run;
                run.transparent = static_cast<uint16_t>(row == 0 ? margin : margin + (id + row - 1) % 5);
                for (int x = 0; x < width; ++x)
                    run.pixels.push_back({static_cast<uint8_t>(x * 8), static_cast<uint8_t>(row * 8), static_cast<uint8_t>(id), 255});
                runs.push_back(run);
            }
            sprites.push_back(sprfixtures::runs(runs));
        }
        dir.write("legacy.spr", sprfixtures::spr(1, sprites));
        dir.write("legacy.dat", datfixtures::generated(40000, datfixtures::Layout{1098}, 2));
        benchassets::mount(dir);
    });
    return dir;
}

// Decodes batches of sprites on each benchmark thread. Arguments: 0 for the cached stream, 1 for
// one stream per worker thread. A read that finds its slot in use counts as "busy", not as a sprite.
void BM_SprDecode(benchmark::State& state)
{
    files();
    if (state.thread_index() == 0) {
        g_app.setLoadingAsyncTexture(state.range(0) == 1);
        if (!g_sprites.loadSpr("/legacy"))
            state.SkipWithError("the sprite file did not load");
    }
    std::vector<uint8_t> source(SpriteBytes * Batch, 7);
    std::vector<uint8_t> target(SpriteBytes * Batch);
    double decodeSeconds = 0;
    double copySeconds = 0;
    int64_t decoded = 0;
    int64_t busyReads = 0;
    uint32_t next = static_cast<uint32_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        int batchDecoded = 0;
        for (int i = 0; i < Batch; ++i) {
            bool busy = false;
            const ImagePtr image = g_sprites.getSpriteImage(next % Sprites + 1, busy);
            ++next;
            batchDecoded += image ? 1 : 0;
            busyReads += busy ? 1 : 0;
            benchmark::DoNotOptimize(image.get());
        }
        const auto middle = std::chrono::steady_clock::now();
        // The floor: the decoded sprites' bytes copied once each.
        for (int i = 0; i < batchDecoded; ++i)
            std::memcpy(target.data() + size_t(i) * SpriteBytes, source.data() + size_t(i) * SpriteBytes, SpriteBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        decodeSeconds += std::chrono::duration<double>(middle - begin).count();
        copySeconds += std::chrono::duration<double>(end - middle).count();
        decoded += batchDecoded;
    }
    state.SetItemsProcessed(decoded);
    state.counters["ratio"] = benchmark::Counter(copySeconds > 0 ? decodeSeconds / copySeconds : 0,
                                                 benchmark::Counter::kAvgThreads);
    state.counters["busy"] = benchmark::Counter(double(busyReads), benchmark::Counter::kAvgThreads);
    state.counters["memcpy_sprites/s"] =
        benchmark::Counter(copySeconds > 0 ? double(decoded) / copySeconds : 0, benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0)
        g_app.setLoadingAsyncTexture(false);
}
BENCHMARK(BM_SprDecode)->Arg(0)->Arg(1)->Threads(1)->Threads(8)->UseRealTime();

// 40,000 items with a few attributes and one two-phase group each, 10 of each other category.
void BM_LoadDat40000(benchmark::State& state)
{
    files();
    ProtocolProfile::publish(benchassets::legacyProfile());
    g_things.init();
    long peakKiB = 0;
    size_t heldBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        g_things.init();
        // Argument 1: the heap gives back what the file's generation and the last load freed, so
        // that the peak counts the pages this load touches (and the time their first touch). 0: the
        // load reuses the heap the last one freed, as a reload does.
        if (state.range(0) == 1)
            malloc_trim(0);
        const size_t heldBefore = mallinfo2().uordblks;
        const long before = processmemory::statusKiB("VmRSS:");
        processmemory::resetPeak();
        state.ResumeTiming();
        if (!g_things.loadDat("/legacy")) {
            state.SkipWithError("the thing-type file did not load");
            break;
        }
        state.PauseTiming();
        peakKiB = std::max(peakKiB, processmemory::statusKiB("VmHWM:") - before);
        heldBytes = mallinfo2().uordblks - heldBefore;
        const auto& items = g_things.getThingTypes(ThingCategory::Item);
        if (items.size() != 40100 || items.back()->isNull() || items.back()->getSprites().size() != 2) {
            state.SkipWithError("the thing-type file did not hold its 40,000 items");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = double(peakKiB) / 1024.0;
    state.counters["held_MiB"] = double(heldBytes) / (1024.0 * 1024.0);
    state.counters["records/s"] = benchmark::Counter(40000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    g_things.terminate();
    ProtocolProfile::publish({});
}
BENCHMARK(BM_LoadDat40000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(benchquick::pick(5, 1));

} // namespace
