// One FOREGROUND preparation of 50, 200 and 500 item widgets (32 x 32, in a grid, 16 item types of
// one sprite each), beside the floor of the same preparation adding one plain textured rectangle
// per widget, the item's texture over the widget's rectangle ("ratio" = widgets over floor, both
// timed in each iteration). A third side adds per widget the pool's own share of an item widget:
// the offscreen frame it opens, the textured rectangle in it and the frame's release at the
// widget's rectangle, the same three objects a widget hands the pool ("frame_ratio" = widgets over
// that; "frame_floor_us" its time). Needs the X display of scripts/test (xvfb-run).
#include "bench/BenchAssets.h"
#include "bench/BenchGraphics.h"
#include "bench/BenchWidgets.h"
#include "engine/core/EventDispatcher.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/ui/UIItem.h"
#include "game/world/Item.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Types = 16, Columns = 32, Cell = 32;
const Size Viewport(Columns * Cell, 768);

// Items 100 .. 115 of "/uiitems", each of its own opaque 32 x 32 sprite.
bool loadItems()
{
    static const testing_support::TempDir dir;
    static bool written = false;
    if (!written) {
        written = true;
        std::vector<std::optional<std::string>> sprites;
        datfixtures::Dat dat;
        for (int i = 0; i < Types; ++i) {
            sprites.push_back(sprfixtures::runs(
                {{0, std::vector<sprfixtures::Rgba>(32 * 32, {uint8_t(i * 16), 90, 40, 255})}}));
            datfixtures::Record item;
            item.groups[0].sprites = {uint32_t(1 + i)};
            dat.records[0].push_back(item);
        }
        dir.write("uiitems.dat", datfixtures::write(dat, datfixtures::Layout{}));
        dir.write("uiitems.spr", sprfixtures::spr(1, sprites));
        benchassets::mount(dir);
    }
    benchassets::useCatalogue(benchassets::legacyProfile());
    return g_things.loadDat("/uiitems") && g_sprites.loadSpr("/uiitems");
}

struct FloorRect
{
    Rect dest;
    TexturePtr texture;
    Rect src;
};

double timed(const auto& prepare)
{
    const auto begin = std::chrono::steady_clock::now();
    prepare();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The iteration time is the widgets'; "ratio" is widgets over floor.
void ItemWidgetsIntoTheForegroundPool(benchmark::State& state)
{
    if (!benchgraphics::openDrawPools(Viewport) || !loadItems()) {
        state.SkipWithError("needs an X display and the generated item files");
        return;
    }
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    benchwidgets::registerClass<UIItem>();

    const int count = int(state.range(0));
    std::vector<UIItemPtr> widgets;
    std::vector<FloorRect> floor;
    for (int i = 0; i < count; ++i) {
        const auto widget = UIItem::create();
        widget->setRect(Rect((i % Columns) * Cell, (i / Columns) * Cell, Cell, Cell));
        widget->setItemId(100 + i % Types);
        widgets.push_back(widget);
        ThingType& type = *widget->getItem()->getThingType();
        const TexturePtr texture = type.getTexture(0);
        const ThingType::TextureData::Pos& record = type.getTexturePositions(0).at(0);
        floor.push_back({widget->getRect(), texture, record.rect});
    }
    const Rect visible(Point(0, 0), Viewport);

    const auto prepareWidgets = [&] {
        g_drawPool.preDraw(DrawPoolType::Foreground, [&] {
            for (const UIItemPtr& widget : widgets)
                widget->draw(visible, DrawPoolType::Foreground);
        });
    };
    const auto prepareFloor = [&] {
        g_drawPool.preDraw(DrawPoolType::Foreground, [&] {
            for (const FloorRect& rect : floor)
                g_drawPool.addTexturedRect(rect.dest, rect.texture, rect.src);
        });
    };
    const auto prepareFramedFloor = [&] {
        g_drawPool.preDraw(DrawPoolType::Foreground, [&] {
            for (const FloorRect& rect : floor) {
                g_drawPool.bindFrameBuffer(Size(Cell, Cell));
                g_drawPool.addTexturedRect(Rect(0, 0, Cell, Cell), rect.texture, rect.src);
                g_drawPool.releaseFrameBuffer(rect.dest);
            }
        });
    };
    struct Side
    {
        std::function<void()> prepare;
        double seconds = 0;
    };
    Side sides[] = {{prepareWidgets}, {prepareFloor}, {prepareFramedFloor}};
    // The thing textures are built and every side publishes once; then each preparation drops only
    // its own lists.
    for (int i = 0; i < 3; ++i)
        for (const Side& side : sides) {
            side.prepare();
            g_drawPool.draw();
        }

    // The order within an iteration changes the times measured, so the sides take turns going
    // first. Each timed preparation follows an untimed one of its own side: it finds its frame
    // unchanged and drops its own lists, as a still interface does, rather than publishing and
    // paying for dropping the list another side published.
    bool published = false;
    size_t first = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(sides); ++i) {
            Side& side = sides[(first + i) % std::size(sides)];
            side.prepare();
            const double seconds = timed(side.prepare);
            side.seconds += seconds;
            if (&side == &sides[0])
                state.SetIterationTime(seconds);
            published = published || g_drawPool.get(DrawPoolType::Foreground)->hasFrameChanged();
        }
        first = (first + 1) % std::size(sides);
    }
    if (published)
        state.SkipWithError("a timed preparation changed the frame and published");
    const double widgetSeconds = sides[0].seconds, floorSeconds = sides[1].seconds;
    state.counters["widgets_us"] = widgetSeconds * 1e6 / double(state.iterations());
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["frame_floor_us"] = sides[2].seconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = widgetSeconds / floorSeconds;
    state.counters["frame_ratio"] = widgetSeconds / sides[2].seconds;
    for (const UIItemPtr& widget : widgets)
        widget->destroy();
    // The widgets' pending geometry events run now, while their class is bound: a later benchmark
    // may start the script state again.
    g_dispatcher.poll();
}
BENCHMARK(ItemWidgetsIntoTheForegroundPool)->Arg(50)->Arg(200)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
