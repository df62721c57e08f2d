// One frame of the FOREGROUND pool with 2,000 textured quads from 16 small atlas-cached textures:
// preparation on this thread, the main-thread pass and glFinish. "Unchanged" prepares the same
// quads every frame (hashed, then discarded: only the frame buffer's texture is drawn again);
// "Changed" moves every quad each frame (published and rendered). Both report the operator-new
// calls of a steady frame. Needs the X display of scripts/test (xvfb-run).

#include "bench/AllocationCounter.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int Quads = 2000;
constexpr int TextureCount = 16;

struct Scene
{
    std::vector<TexturePtr> textures;
    int offset = 0;
};

Scene* setUpScene()
{
    static Scene* scene = nullptr;
    if (scene || !std::getenv("DISPLAY"))
        return scene;
    // The other graphics benchmarks of the run may have set the context up already.
    if (g_mainDispatcher.bufferCount() == 0)
        g_mainDispatcher.init();
    if (!g_painter) {
        window.init();
        g_graphics.init();
    }
    g_graphics.setViewportSize(Size(800, 600));
    g_drawPool.init();
    // The pools go before the statics their frame buffers and atlases reach at exit.
    std::atexit([] { g_drawPool.terminate(); });
    g_drawPool.get(DrawPoolType::Foreground)->getFrameBuffer()->resize(Size(800, 600));
    scene = new Scene;
    for (int t = 0; t < TextureCount; ++t) {
        std::vector<uint8_t> pixels(24 * 24 * 4, uint8_t(40 + t * 12));
        auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(24, 24), 4, pixels.data()), false, false);
        texture->allowAtlasCache();
        scene->textures.push_back(std::move(texture));
    }
    return scene;
}

void runFrames(benchmark::State& state, bool changing)
{
    Scene* scene = setUpScene();
    if (!scene) {
        state.SkipWithError("needs an X display");
        return;
    }
    const std::function<void()> drawQuads = [scene] {
        for (int i = 0; i < Quads; ++i)
            g_drawPool.addTexturedPos(scene->textures[size_t(i % TextureCount)], (i * 7) % 760 + scene->offset,
                                      (i * 13) % 560);
    };
    const auto frame = [&] {
        if (changing)
            scene->offset ^= 1;
        g_drawPool.preDraw(DrawPoolType::Foreground, drawQuads, nullptr, Rect(0, 0, 800, 600));
        g_drawPool.draw();
        glFinish();
    };
    // Textures are uploaded, placed in the atlas and flushed during the first frames; the lists
    // and free buffers reach their steady capacity.
    for (int i = 0; i < 8; ++i) {
        g_drawPool.repaint(DrawPoolType::Foreground);
        frame();
        g_mainDispatcher.poll();
    }
    const uint64_t rendersBefore = g_drawPool.get(DrawPoolType::Foreground)->getRenderCount();
    uint64_t allocations = 0;
    for (auto _ : state) {
        const AllocationCounter counter;
        frame();
        allocations += counter.allocations();
    }
    const auto frames = double(state.iterations());
    const DrawPool* pool = g_drawPool.get(DrawPoolType::Foreground);
    state.counters["allocs/frame"] = double(allocations) / frames;
    state.counters["renders/frame"] = double(pool->getRenderCount() - rendersBefore) / frames;
    state.counters["batches"] = double(pool->getDrawnObjects().size());
}

void DrawPoolForegroundUnchanged(benchmark::State& state)
{
    runFrames(state, false);
}
BENCHMARK(DrawPoolForegroundUnchanged)->Unit(benchmark::kMicrosecond);

void DrawPoolForegroundChanged(benchmark::State& state)
{
    runFrames(state, true);
}
BENCHMARK(DrawPoolForegroundChanged)->Unit(benchmark::kMicrosecond);

} // namespace
