// Thing-type texture builds per second: 1 x 1 items and 2 x 2 creatures of four layers (an outfit
// and four masks), built on the asking thread and by worker-pool jobs, each beside the floor of
// the same sprites decoded from the sprite file and put with Image::blit into images of the same
// layouts, as a build decodes them ("ratio" = build time over floor time, both timed in each
// iteration).
#include "bench/BenchAssets.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "tests/support/TempDir.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Sprites = 64, Items = 256, Creatures = 32;

// The thing-type and sprite files, written and loaded before each benchmark (another benchmark of
// the run may have loaded its own).
bool loadAssets()
{
    static const testing_support::TempDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        std::vector<std::optional<std::string>> sprites;
        for (int id = 0; id < Sprites; ++id) {
            std::vector<sprfixtures::Run> runs;
            for (int row = 0; row < 32; ++row)
                runs.push_back({uint16_t(row == 0 ? id % 8 : 8),
                                std::vector<sprfixtures::Rgba>(24, {uint8_t(id * 4), uint8_t(row * 8), 90, 255})});
            sprites.push_back(sprfixtures::runs(runs));
        }
        datfixtures::Dat dat;
        for (int i = 0; i < Items; ++i) {
            datfixtures::Record item;
            item.groups[0].sprites = {uint32_t(1 + i % Sprites)};
            dat.records[0].push_back(item);
        }
        for (int i = 0; i < Creatures; ++i) {
            datfixtures::Record creature;
            datfixtures::FrameGroup& group = creature.groups[0];
            group.width = 2;
            group.height = 2;
            group.layers = 4;
            for (int s = 0; s < 16; ++s)
                group.sprites.push_back(uint32_t(1 + (i + s) % Sprites));
            dat.records[1].push_back(creature);
        }
        dir.write("things.dat", datfixtures::write(dat, datfixtures::Layout{}));
        dir.write("things.spr", sprfixtures::spr(1, sprites));
        benchassets::mount(dir);
        // Without a GL context a texture takes its image's size up to this side.
        if (g_graphics.getMaxTextureSize() <= 0)
            g_graphics.setMaxTextureSize(4096);
    }
    benchassets::useCatalogue(benchassets::legacyProfile());
    return g_things.loadDat("/things") && g_sprites.loadSpr("/things");
}

std::vector<ThingTypePtr> typesOf(ThingCategory category)
{
    std::vector<ThingTypePtr> types;
    for (const ThingTypePtr& type : g_things.getThingTypes(category))
        if (!type->isNull())
            types.push_back(type);
    return types;
}

// The floor: each type's sprites decoded and blitted into a fresh image of its texture's layout at
// the places the build paints them.
struct BlitFloor
{
    explicit BlitFloor(const std::vector<ThingTypePtr>& types)
    {
        for (const ThingTypePtr& type : types) {
            const Size size = type->getTexture(0)->getSize();
            sizes.push_back(size);
            std::vector<std::pair<Point, uint32_t>> paints;
            const auto& frames = type->getTexturePositions(0);
            for (size_t frame = 0; frame < frames.size(); ++frame)
                for (int tile = 0; tile < type->getWidth() * type->getHeight(); ++tile) {
                    const uint32_t id = type->getSprites()[size_t(tile) % type->getSprites().size()];
                    const Point at = frames[frame].originRect.topLeft() + Point((tile % 2) * 32, (tile / 2) * 32);
                    paints.push_back({at, id});
                }
            sprites.push_back(std::move(paints));
        }
    }
    void run() const
    {
        // Decoded into one reused image, as a build decodes its sprites.
        ImagePtr scratch;
        for (size_t i = 0; i < sizes.size(); ++i) {
            Image image(sizes[i]);
            for (const auto& [at, id] : sprites[i]) {
                bool busy = false;
                if (const Image* sprite = g_sprites.getSpriteImage(id, busy, scratch))
                    image.blit(at, *sprite);
            }
            benchmark::DoNotOptimize(image.getPixels().data());
        }
    }
    std::vector<Size> sizes;
    std::vector<std::vector<std::pair<Point, uint32_t>>> sprites;
};

// Arguments: the category (0 items, 1 creatures), then 0 for builds on this thread, 1 for builds
// by worker-pool jobs.
void BM_ThingTextureBuild(benchmark::State& state)
{
    const bool async = state.range(1) == 1;
    g_app.setLoadingAsyncTexture(false);
    if (!loadAssets()) {
        state.SkipWithError("the thing-type or sprite file did not load");
        return;
    }
    const std::vector<ThingTypePtr> types = typesOf(ThingCategory(state.range(0)));
    for (const ThingTypePtr& type : types)
        if (!type->getTexture(0)) {
            state.SkipWithError("a texture did not build");
            return;
        }
    const BlitFloor floor(types);
    g_app.setLoadingAsyncTexture(async);
    g_sprites.load();

    double buildSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        for (const ThingTypePtr& type : types)
            type->releaseTexturesIfIdle(-1);
        const auto begin = std::chrono::steady_clock::now();
        for (const ThingTypePtr& type : types)
            benchmark::DoNotOptimize(type->getTexture(0).get());
        if (async) {
            ThingType::waitForTextureJobs();
            for (const ThingTypePtr& type : types)
                if (!type->getTexture(0))
                    state.SkipWithError("a job built nothing");
        }
        const auto middle = std::chrono::steady_clock::now();
        floor.run();
        const auto end = std::chrono::steady_clock::now();
        buildSeconds += std::chrono::duration<double>(middle - begin).count();
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - begin).count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(types.size()));
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = buildSeconds / floorSeconds;
    g_app.setLoadingAsyncTexture(false);
    g_sprites.load();
    ProtocolProfile::publish({});
}
BENCHMARK(BM_ThingTextureBuild)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
