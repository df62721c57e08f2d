// One frame of the FOREGROUND pool with 2,000 textured quads from 16 small atlas-cached textures
// and 200 cached text labels in a generated bitmap font: preparation on this thread, the
// main-thread pass and glFinish. "Unchanged" prepares the same quads and labels every frame
// (hashed, then discarded: only the frame buffer's texture is drawn again); "Changed" moves every
// quad and label each frame (published and rendered, the labels' coordinates rebuilt). Both report
// the operator-new calls of a steady frame. Needs the X display of scripts/test (xvfb-run).

#include "bench/AllocationCounter.h"
#include "bench/BenchGraphics.h"
#include "engine/core/Clock.h"
#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/CachedText.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/ResourceManager.h"
#include "tests/support/TempDir.h"
#include "tools/fonts/FontFixtures.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Quads = 2000;
constexpr int TextureCount = 16;
constexpr int Labels = 200;

// The generated label font, imported once for the process; its sheet and description are mounted
// as a resource root only while it is imported.
BitmapFontPtr labelFont()
{
    if (!g_fonts.fontExists("label")) {
        const testing_support::TempDir dir;
        const fontfixtures::GlyphSheet sheet;
        dir.write("fonts/label.png", fontfixtures::sheetPng(sheet));
        dir.write("fonts/label.qmfont", fontfixtures::description("label", "label.png", sheet));
        if (!PHYSFS_isInit())
            PHYSFS_init(nullptr);
        const std::string root = dir.path().string() + "/";
        if (!g_resources.addSearchPath(root, false) || !g_fonts.importFont("/fonts/label"))
            std::abort();
        g_resources.removeSearchPath(root);
    }
    return g_fonts.getFont("label");
}

// One run's textures and labels, made at its start (openScene); their GL objects and atlas places
// go when it ends.
struct Scene
{
    std::vector<TexturePtr> textures;
    std::vector<CachedText> labels;
    int offset = 0;

    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene()
    {
        textures.clear();
        labels.clear();
        // The released textures leave the atlas and the GL on this, the main, thread.
        g_mainDispatcher.poll();
    }
};

bool openScene(Scene& scene)
{
    if (!benchgraphics::openDrawPools(Size(800, 600)))
        return false;
    for (int t = 0; t < TextureCount; ++t) {
        std::vector<uint8_t> pixels(24 * 24 * 4, uint8_t(40 + t * 12));
        auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(24, 24), 4, pixels.data()), false, false);
        texture->allowAtlasCache();
        scene.textures.push_back(std::move(texture));
    }
    const BitmapFontPtr font = labelFont();
    scene.labels.resize(Labels);
    for (int i = 0; i < Labels; ++i) {
        scene.labels[size_t(i)].setFont(font);
        scene.labels[size_t(i)].setText("Label " + std::to_string(i));
    }
    return true;
}

void runFrames(benchmark::State& state, bool changing)
{
    Scene opened;
    if (!openScene(opened)) {
        state.SkipWithError("needs an X display");
        return;
    }
    Scene* scene = &opened;
    const std::function<void()> drawQuads = [scene] {
        for (int i = 0; i < Quads; ++i)
            g_drawPool.addTexturedPos(scene->textures[size_t(i % TextureCount)], (i * 7) % 760 + scene->offset,
                                      (i * 13) % 560);
        for (int i = 0; i < Labels; ++i)
            scene->labels[size_t(i)].draw(Rect((i * 37) % 720 + scene->offset, (i * 23) % 580, 80, 12),
                                          Color::white);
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

namespace {

// Relayout of moved text: every label drawn one pixel off its last place, so each rebuilds its
// glyph coordinates and the pool takes them in, beside the floor of a plain loop that builds as
// many textured quads (twelve vertex and twelve texture floats each) into two reused arrays.
// The iteration time is the labels'; "ratio" is labels over floor, both timed in each iteration.
void DrawPoolMovedLabelsRelayout(benchmark::State& state)
{
    Scene opened;
    if (!openScene(opened)) {
        state.SkipWithError("needs an X display");
        return;
    }
    Scene* scene = &opened;
    const auto drawLabels = [scene] {
        for (int i = 0; i < Labels; ++i)
            scene->labels[size_t(i)].draw(Rect((i * 37) % 720 + scene->offset, (i * 23) % 580, 80, 12), Color::white);
    };
    const auto prepare = [&] {
        scene->offset ^= 1;
        g_drawPool.preDraw(DrawPoolType::Foreground, drawLabels, nullptr, Rect(0, 0, 800, 600));
    };
    for (int i = 0; i < 8; ++i) {
        prepare();
        g_drawPool.draw();
        g_mainDispatcher.poll();
    }
    size_t glyphs = 0;
    for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::Foreground)->getDrawnObjects())
        if (object.coords)
            glyphs += size_t(object.coords->getVertexCount()) / 6;

    std::vector<float> vertices, textureCoords;
    double labelSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        prepare();
        const auto middle = std::chrono::steady_clock::now();
        vertices.clear();
        textureCoords.clear();
        for (size_t g = 0; g < glyphs; ++g) {
            const auto x = float(g % 700), y = float(g % 500), right = x + 7, bottom = y + 12;
            for (std::vector<float>* array : {&vertices, &textureCoords})
                for (const float value : {x, y, right, y, x, bottom, x, bottom, right, y, right, bottom})
                    array->push_back(value);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(textureCoords.data());
        const auto end = std::chrono::steady_clock::now();
        labelSeconds += std::chrono::duration<double>(middle - begin).count();
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - begin).count());
        // The published list goes to the main-thread pass, as in a running program, untimed.
        g_drawPool.draw();
    }
    state.counters["glyphs"] = double(glyphs);
    state.counters["floor_us"] = floorSeconds * 1e6 / double(state.iterations());
    state.counters["ratio"] = labelSeconds / floorSeconds;
}
BENCHMARK(DrawPoolMovedLabelsRelayout)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
