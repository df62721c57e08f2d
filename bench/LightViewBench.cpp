// The light map of a 18 x 14 square view lit by 50 sources: one LIGHT preparation that resets the
// view, adds the sources (one of them moved by a pixel, so every frame recomputes the texels) and
// draws it, beside the floor of the same per-square arithmetic in a plain loop over two arrays.
#include "bench/BenchGraphics.h"

#include "engine/core/Color.h"
#include "engine/graphics/DrawPoolManager.h"
#include "game/map/LightView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 18, Height = 14, Tile = 32, Sources = 50;

struct BenchSource
{
    Point pos;
    Light light;
};

std::vector<BenchSource> makeSources()
{
    std::vector<BenchSource> sources;
    for (int i = 0; i < Sources; ++i)
        sources.push_back({Point((i * 37) % (Width * Tile), (i * 23) % (Height * Tile)),
                           Light(uint8_t(1 + i % 5), uint8_t((i * 7) % 216))});
    return sources;
}

// What the texels cost without the view: for every square, every source's reach test, fall-off
// and the larger channel, written into a reused byte array.
void floorTexels(const std::vector<BenchSource>& sources, const std::vector<Color>& colors, std::vector<uint8_t>& out)
{
    uint8_t* texel = out.data();
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x, texel += 4) {
            float r = 0, g = 0, b = 0;
            const int cx = x * Tile + Tile / 2, cy = y * Tile + Tile / 2;
            for (size_t i = 0; i < sources.size(); ++i) {
                const int64_t dx = sources[i].pos.x - cx, dy = sources[i].pos.y - cy;
                const int64_t d2 = dx * dx + dy * dy, reach = int64_t(Tile) * sources[i].light.intensity;
                if (reach * reach < d2)
                    continue;
                const float f = (float(sources[i].light.intensity) - std::sqrt(float(d2)) / float(Tile)) * 0.2f;
                if (f < 0.01f)
                    continue;
                const float a = std::min(f, 1.0f);
                r = std::max(r, a * colors[i].rF() * 255.0f);
                g = std::max(g, a * colors[i].gF() * 255.0f);
                b = std::max(b, a * colors[i].bF() * 255.0f);
            }
            texel[0] = uint8_t(r);
            texel[1] = uint8_t(g);
            texel[2] = uint8_t(b);
            texel[3] = 255;
        }
}

// The iteration time is the view's; "ratio" is view over floor, both timed in each iteration.
void LightViewTexels18x14With50Sources(benchmark::State& state)
{
    if (!benchgraphics::openDrawPools(Size(800, 600))) {
        state.SkipWithError("needs an X display");
        return;
    }
    const auto view = std::make_shared<LightView>(Size(-1, -1));
    view->resize(Size(Width, Height), Tile);
    view->setDark(true);
    view->setGlobalLight(Color(30, 30, 40));
    std::vector<BenchSource> sources = makeSources();
    std::vector<Color> colors;
    for (const BenchSource& source : sources)
        colors.push_back(Color::from8bit(source.light.color));
    std::vector<uint8_t> floor(size_t(Width) * Height * 4);
    const Rect whole(0, 0, Width * Tile, Height * Tile);
    const auto prepare = [&] {
        sources[0].pos.x ^= 1;
        g_drawPool.preDraw(DrawPoolType::Light, [&] {
            view->reset();
            for (const BenchSource& source : sources)
                view->addLightSource(source.pos, source.light, 1.0f);
            view->draw(whole, whole);
        });
    };
    for (int i = 0; i < 4; ++i) {
        prepare();
        g_drawPool.draw();
    }

    double viewSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        prepare();
        const auto middle = std::chrono::steady_clock::now();
        floorTexels(sources, colors, floor);
        benchmark::DoNotOptimize(floor.data());
        const auto end = std::chrono::steady_clock::now();
        viewSeconds += std::chrono::duration<double>(middle - begin).count();
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - begin).count());
        // The upload and the multiplied quad run on the main thread, as in a running program, untimed.
        g_drawPool.draw();
    }
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = viewSeconds / floorSeconds;
}
BENCHMARK(LightViewTexels18x14With50Sources)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
