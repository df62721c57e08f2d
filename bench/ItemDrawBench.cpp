// One MAP preparation of 10,000 items on a 100 x 100 grid (16 item types of one sprite each), beside
// the floor of the same preparation adding the very rectangles, textures and source rectangles
// with addTexturedRect ("ratio" = item preparation over floor preparation, both timed in each
// iteration).
#include "bench/BenchAssets.h"
#include "bench/BenchGraphics.h"

#include "engine/graphics/DrawPoolManager.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/world/Item.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Types = 16, Side = 100, Tile = 32;

// Items 100 .. 115, each of its own 32 x 32 sprite whose first rows are transparent.
bool loadItems()
{
    static const testing_support::TempDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        std::vector<std::optional<std::string>> sprites;
        datfixtures::Dat dat;
        for (int i = 0; i < Types; ++i) {
            const uint16_t transparent = uint16_t((i % 4) * 32);
            sprites.push_back(
                sprfixtures::runs({{transparent, std::vector<sprfixtures::Rgba>(size_t(32 * 32 - transparent),
                                                                                {uint8_t(i * 16), 90, 40, 255})}}));
            datfixtures::Record item;
            item.groups[0].sprites = {uint32_t(1 + i)};
            dat.records[0].push_back(item);
        }
        dir.write("items.dat", datfixtures::write(dat, datfixtures::Layout{}));
        dir.write("items.spr", sprfixtures::spr(1, sprites));
        benchassets::mount(dir);
    }
    benchassets::useCatalogue(benchassets::legacyProfile());
    return g_things.loadDat("/items") && g_sprites.loadSpr("/items");
}

struct FloorRect
{
    Rect dest;
    TexturePtr texture;
    Rect src;
};

// The iteration time is the items'; "ratio" is items over floor, both timed in each iteration.
void ItemDraw10000IntoTheMapPool(benchmark::State& state)
{
    if (!benchgraphics::openDrawPools(Size(800, 600)) || !loadItems()) {
        state.SkipWithError("needs an X display and the generated item files");
        return;
    }
    std::vector<ItemPtr> items;
    std::vector<Point> points;
    for (int i = 0; i < Side * Side; ++i) {
        const ItemPtr item = Item::create(100 + i % Types);
        item->setPosition(Position(1000 + i % Side, 1000 + i / Side, 7));
        items.push_back(item);
        points.emplace_back((i % Side) * Tile, (i / Side) * Tile);
    }
    // The rectangles the thing types add for those items: the frame's visible part at its offset.
    std::vector<FloorRect> floor;
    for (size_t i = 0; i < items.size(); ++i) {
        ThingType& type = *items[i]->getThingType();
        const TexturePtr texture = type.getTexture(0);
        const ThingType::TextureData::Pos& record = type.getTexturePositions(0).at(0);
        floor.push_back({Rect(points[i] + record.offset, record.rect.size()), texture, record.rect});
    }

    const auto prepareItems = [&] {
        g_drawPool.preDraw(DrawPoolType::Map, [&] {
            for (size_t i = 0; i < items.size(); ++i)
                items[i]->draw(points[i]);
        });
    };
    const auto prepareFloor = [&] {
        g_drawPool.preDraw(DrawPoolType::Map, [&] {
            for (const FloorRect& rect : floor)
                g_drawPool.addTexturedRect(rect.dest, rect.texture, rect.src);
        });
    };
    // Both add the same content, so after the first publish neither preparation publishes again and
    // each one drops only its own lists.
    for (int i = 0; i < 3; ++i) {
        prepareItems();
        prepareFloor();
        g_drawPool.draw();
    }

    // The order within an iteration changes the times measured, so the two take turns going first.
    double itemSeconds = 0, floorSeconds = 0;
    bool itemsFirst = true;
    const auto timed = [](const auto& prepare) {
        const auto begin = std::chrono::steady_clock::now();
        prepare();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    };
    for (auto _ : state) {
        double items = 0;
        if (itemsFirst) {
            items = timed(prepareItems);
            floorSeconds += timed(prepareFloor);
        } else {
            floorSeconds += timed(prepareFloor);
            items = timed(prepareItems);
        }
        itemsFirst = !itemsFirst;
        itemSeconds += items;
        state.SetIterationTime(items);
    }
    state.counters["items_us"] = itemSeconds * 1e6 / double(state.iterations());
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = itemSeconds / floorSeconds;
}
BENCHMARK(ItemDraw10000IntoTheMapPool)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
