// One FOREGROUND preparation of a 200 x 200 minimap widget at zoom -5 showing 100 x 100 blocks of
// g_minimap (10,000 squares of 2 pixels), beside its floor. "Blocks": the pictures are made, the
// widget adds 10,000 textured squares; the floor adds 10,000 ready textures of the same size with
// addTexturedRect. "Rebuilds": every block was marked for a redraw (untimed), the widget rebuilds
// each picture from its squares first; the floor makes the same pictures from the same squares with
// the palette and adds them. "ratio" is the widget's time over the floor's, both timed in each
// iteration. Needs the X display of scripts/test (xvfb-run).
#include "bench/BenchGraphics.h"
#include "bench/BenchWidgets.h"
#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "game/map/Minimap.h"
#include "game/ui/UIMinimap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int BlocksPerSide = 100;
constexpr int Blocks = BlocksPerSide * BlocksPerSide;
constexpr int WidgetSide = 200;
constexpr int FirstSquare = 1024;
// At 1/32 pixel a square the widget shows 6400 squares a side, from the first square on.
const Position Camera(FirstSquare + 3199, FirstSquare + 3199, 7);

Position blockOrigin(int block)
{
    return Position(FirstSquare + block % BlocksPerSide * MinimapBlock::Side,
                    FirstSquare + block / BlocksPerSide * MinimapBlock::Side, 7);
}

// One run's minimap, widget and floor textures, made at its start (openScene) and taken down when
// it ends: the widget destroyed while its script class is bound, the minimap emptied and the
// textures' GL objects released on this, the main, thread.
struct Scene
{
    std::shared_ptr<UIMinimap> widget;
    std::vector<TexturePtr> floorTextures;
    MinimapBlock::Tiles squares{};
    int generation = 0;

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene()
    {
        if (widget)
            widget->destroy();
        widget.reset();
        floorTextures.clear();
        g_minimap.clean();
        g_dispatcher.poll();
        g_mainDispatcher.poll();
    }
};

bool openScene(Scene& scene)
{
    if (!benchgraphics::openDrawPools(Size(WidgetSide, WidgetSide)))
        return false;
    benchwidgets::registerClass<UIMinimap>();
    g_minimap.init();
    for (int block = 0; block < Blocks; ++block)
        g_minimap.setTile(blockOrigin(block), MinimapTile::fromMap(uint8_t(1 + block % 215), 100, true, true));
    scene.widget = UIMinimap::create();
    scene.widget->setRect(Rect(0, 0, WidgetSide, WidgetSide));
    scene.widget->setCameraPosition(Camera);
    scene.widget->setZoom(-5);
    scene.squares[0] = MinimapTile::fromMap(40, 100, true, true);
    for (int block = 0; block < Blocks; ++block) {
        const auto image = std::make_shared<Image>(Size(MinimapBlock::Side, MinimapBlock::Side));
        scene.floorTextures.push_back(std::make_shared<Texture>(image, false, false));
    }
    return true;
}

double seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void prepare(const std::function<void()>& draw)
{
    g_drawPool.repaint(DrawPoolType::Foreground);
    g_drawPool.preDraw(DrawPoolType::Foreground, draw, nullptr, Rect(0, 0, WidgetSide, WidgetSide));
}

// The squares shown in the grid the widget draws them in, as the floor adds them.
Rect blockRect(int block)
{
    return Rect(block % BlocksPerSide * 2, block / BlocksPerSide * 2, 2, 2);
}

template<typename Floor, typename Reset>
void timeBesideFloor(benchmark::State& state, Scene& scene, Floor floor, Reset reset)
{
    double widgetSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        prepare([&] { scene.widget->drawSelf(DrawPoolType::Foreground); });
        const auto middle = std::chrono::steady_clock::now();
        prepare(floor);
        const auto end = std::chrono::steady_clock::now();
        widgetSeconds += seconds(begin, middle);
        floorSeconds += seconds(middle, end);
        state.SetIterationTime(seconds(begin, middle));
        reset();
    }
    state.counters["blocks"] = Blocks;
    state.counters["floor_ms"] = floorSeconds * 1000.0 / double(state.iterations());
    state.counters["ratio"] = widgetSeconds / floorSeconds;
}

void MinimapWidgetDraw10000Blocks(benchmark::State& state)
{
    Scene opened;
    if (!openScene(opened)) {
        state.SkipWithError("no X display");
        return;
    }
    Scene* scene = &opened;
    // Every picture is made before the timing starts.
    prepare([&] { scene->widget->drawSelf(DrawPoolType::Foreground); });
    const Rect source(0, 0, MinimapBlock::Side, MinimapBlock::Side);
    timeBesideFloor(
        state, *scene,
        [&] {
            for (int block = 0; block < Blocks; ++block)
                g_drawPool.addTexturedRect(blockRect(block), scene->floorTextures[size_t(block)], source);
        },
        [] {});
}
BENCHMARK(MinimapWidgetDraw10000Blocks)->UseManualTime()->Unit(benchmark::kMillisecond);

void MinimapWidgetDraw10000BlockRebuilds(benchmark::State& state)
{
    Scene opened;
    if (!openScene(opened)) {
        state.SkipWithError("no X display");
        return;
    }
    Scene* scene = &opened;
    const Rect source(0, 0, MinimapBlock::Side, MinimapBlock::Side);
    const auto markAll = [&] {
        ++scene->generation;
        for (int block = 0; block < Blocks; ++block)
            g_minimap.setTile(blockOrigin(block),
                              MinimapTile::fromMap(uint8_t(1 + (block + scene->generation) % 215), 100, true, true));
    };
    markAll();
    timeBesideFloor(
        state, *scene,
        [&] {
            for (int block = 0; block < Blocks; ++block) {
                const auto image = std::make_shared<Image>(Size(MinimapBlock::Side, MinimapBlock::Side));
                uint8_t* pixel = image->getPixels().data();
                for (const MinimapTile& tile : scene->squares) {
                    const uint32_t rgba = (tile.color == 255 ? Color::black : Color::from8bit(tile.color)).rgba();
                    std::memcpy(pixel, &rgba, 4);
                    pixel += 4;
                }
                g_drawPool.addTexturedRect(blockRect(block), std::make_shared<Texture>(image, false, false), source);
            }
        },
        markAll);
}
BENCHMARK(MinimapWidgetDraw10000BlockRebuilds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
