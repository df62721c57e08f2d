// Textured quads drawn through the painter into a frame buffer (Mesa under the X server), batched
// as the draw pools batch them and one quad per draw call; and texture-atlas placements with churn
// (each placement paired with the removal of an older texture), the baselines of the draw-pool work.

#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureAtlas.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

// The window's context and the painter, made once for every graphics benchmark of the run.
bool graphicsReady()
{
    static const bool ready = [] {
        if (!std::getenv("DISPLAY"))
            return false;
        if (g_mainDispatcher.bufferCount() == 0)
            g_mainDispatcher.init();
        window.init();
        g_graphics.init();
        return g_painter != nullptr;
    }();
    return ready;
}

TexturePtr patternTexture(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    auto texture =
        std::make_shared<Texture>(std::make_shared<Image>(Size(width, height), 4, pixels.data()), false, false);
    texture->create();
    return texture;
}

// range(0): quads per draw call.
void BM_PainterTexturedQuads(benchmark::State& state)
{
    if (!graphicsReady()) {
        state.SkipWithError("no X display");
        return;
    }
    const int perDraw = int(state.range(0));
    const TexturePtr texture = patternTexture(32, 32);
    FrameBuffer target;
    target.resize(Size(1024, 1024));
    target.bind();
    g_painter->setTexture(texture.get());
    CoordsBuffer batch(size_t(perDraw) * 12);
    std::mt19937 random(7);
    for (int i = 0; i < perDraw; ++i)
        batch.addRect(Rect(int(random() % 992), int(random() % 992), 32, 32), Rect(0, 0, 32, 32));
    constexpr int quadsPerIteration = 4096;
    for (auto _ : state) {
        for (int drawn = 0; drawn < quadsPerIteration; drawn += perDraw)
            g_painter->drawCoords(batch);
        glFinish();
    }
    target.release();
    state.SetItemsProcessed(state.iterations() * quadsPerIteration);
}
BENCHMARK(BM_PainterTexturedQuads)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// range(0): 1 when the layers the run needs are made before the clock runs (placement alone), 0
// when they are made on demand (each new layer is a 2048 x 2048 texture to allocate).
void BM_AtlasPlacementsWithChurn(benchmark::State& state)
{
    if (!graphicsReady()) {
        state.SkipWithError("no X display");
        return;
    }
    // Thing-like sizes (many repeats, so parked regions are reused) and some odd ones.
    std::mt19937 random(11);
    std::vector<TexturePtr> textures;
    for (int i = 0; i < 2048; ++i) {
        const int side = random() % 4 == 0 ? int(8 + random() % 120) : 32 * int(1 + random() % 2);
        textures.push_back(std::make_shared<Texture>(Size(side, random() % 3 == 0 ? side * 2 : side)));
    }
    constexpr size_t live = 512;
    for (auto _ : state) {
        state.PauseTiming();
        auto atlas = std::make_unique<TextureAtlas>(Fw::ForegroundAtlas, 2048, true);
        if (state.range(0) == 1) {
            atlas->createNewLayer(false);
            atlas->createNewLayer(false);
        }
        state.ResumeTiming();
        for (size_t i = 0; i < textures.size(); ++i) {
            atlas->addTexture(textures[i]);
            if (i >= live)
                atlas->removeTexture(textures[i - live]->getId(), false);
        }
        state.counters["layers"] = double(atlas->getLayerCount(false));
        state.PauseTiming();
        for (const TexturePtr& texture : textures)
            texture->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
        atlas.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(textures.size()));
}
BENCHMARK(BM_AtlasPlacementsWithChurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
