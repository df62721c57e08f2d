// UIManager::render of the FOREGROUND pool over 500 and 2,000 widgets, each with a text in a
// generated bitmap font and an image, then the main-thread pass and glFinish. "Unchanged" draws
// the same tree every frame (the widgets hand their kept quads to the pool; allocations per frame
// are counted, and must be 0); "TextsChanged" gives every widget a new text before each frame (laid
// out again, quads rebuilt at the draw). The floor adds the same prepared coordinate buffers to the
// pool without any widget; "BesideFloor" times a widget frame and a floor frame in each iteration
// and prints their ratio. Needs the X display of scripts/test (xvfb-run).

#include "bench/AllocationCounter.h"
#include "bench/BenchGraphics.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/FrameBuffer.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/support/TempDir.h"
#include "tools/fonts/FontFixtures.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <physfs.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The graphics context, the pools, the label font and the image file, made once for the run.
struct Resources
{
    testing_support::TempDir dir;
    BitmapFontPtr font;
};

Resources* setUpResources()
{
    static Resources* resources = nullptr;
    if (resources || !benchgraphics::openDrawPools(Size(800, 600)))
        return resources;
    resources = new Resources;
    const fontfixtures::GlyphSheet sheet;
    resources->dir.write("fonts/uilabel.png", fontfixtures::sheetPng(sheet));
    resources->dir.write("fonts/uilabel.qmfont", fontfixtures::description("uilabel", "uilabel.png", sheet));
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i)
        pixels.insert(pixels.end(), {uint8_t(i), uint8_t(255 - i), 90, 255});
    resources->dir.write("img/icon.png", fontfixtures::encodePng(pixels, 16, 16));
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    if (!g_resources.addSearchPath(resources->dir.path().string() + "/", false) ||
        !g_fonts.importFont("/fonts/uilabel"))
        std::abort();
    resources->font = g_fonts.getFont("uilabel");
    return resources;
}

// g_ui with `count` labelled image widgets in a grid over an 800 x 600 root.
class UiScene
{
public:
    explicit UiScene(int count)
    {
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_ui.init();
        g_ui.getRootWidget()->setRect({0, 0, 800, 600});
        const BitmapFontPtr& font = setUpResources()->font;
        for (int i = 0; i < count; ++i) {
            const UIWidgetPtr widget = UIWidget::create();
            widget->setRect(rectOf(i));
            widget->setFont(font->getName());
            widget->setImageSource("/img/icon.png");
            widget->setImageRect(Rect(0, 0, 16, 16));
            widget->setText(textOf(i, 0));
            g_ui.getRootWidget()->addChild(widget);
            widgets.push_back(widget);
        }
        g_dispatcher.poll();
    }
    ~UiScene()
    {
        widgets.clear();
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.closeState();
    }
    UiScene(const UiScene&) = delete;
    UiScene& operator=(const UiScene&) = delete;

    static Rect rectOf(int i) { return Rect((i % 25) * 32, (i / 25) % 75 * 8, 32, 8); }
    static std::string textOf(int i, int round) { return (round % 2 ? "w" : "W") + std::to_string(i % 1000); }

    std::vector<UIWidgetPtr> widgets;
};

// Frames until the textures sit in the atlas and the lists and buffers have their steady size.
template<typename Frame> void warmUp(const Frame& frame)
{
    for (int i = 0; i < 8; ++i) {
        g_drawPool.repaint(DrawPoolType::Foreground);
        frame();
        g_mainDispatcher.poll();
    }
}

// Warms up, then times `frame`, asking for a repaint first when `repaint` holds; reports the
// operator-new calls per timed frame.
template<typename Frame> void measure(benchmark::State& state, const Frame& frame, bool repaint)
{
    warmUp(frame);
    uint64_t allocations = 0;
    for (auto _ : state) {
        const AllocationCounter counter;
        // Published every frame, as when something else on the pool changed.
        if (repaint)
            g_drawPool.repaint(DrawPoolType::Foreground);
        frame();
        allocations += counter.allocations();
    }
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    state.counters["widgets"] = double(state.range(0));
}

void UIRenderUnchanged(benchmark::State& state)
{
    if (!setUpResources()) {
        state.SkipWithError("needs an X display");
        return;
    }
    UiScene scene(int(state.range(0)));
    const auto frame = [] {
        g_ui.render(DrawPoolType::Foreground);
        g_drawPool.draw();
        glFinish();
    };
    measure(state, frame, true);
}
BENCHMARK(UIRenderUnchanged)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void UIRenderTextsChanged(benchmark::State& state)
{
    if (!setUpResources()) {
        state.SkipWithError("needs an X display");
        return;
    }
    UiScene scene(int(state.range(0)));
    int round = 0;
    const auto frame = [&] {
        ++round;
        for (size_t i = 0; i < scene.widgets.size(); ++i)
            scene.widgets[i]->setText(UiScene::textOf(int(i), round));
        g_ui.render(DrawPoolType::Foreground);
        g_drawPool.draw();
        glFinish();
    };
    measure(state, frame, false);
}
BENCHMARK(UIRenderTextsChanged)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The floor: the same text and image buffers as the widgets', prepared once, added to the pool
// directly.
class PreparedBuffers
{
public:
    explicit PreparedBuffers(int count) : m_font(setUpResources()->font), m_image(g_textures.getTexture("/img/icon.png"))
    {
        std::vector<Point> positions;
        for (int i = 0; i < count; ++i) {
            const Rect rect = UiScene::rectOf(i);
            const std::string text = UiScene::textOf(i, 0);
            Size size;
            m_font->calculateGlyphsPositions(text, Fw::AlignmentFlag::Center, positions, &size);
            m_texts.push_back(std::make_shared<CoordsBuffer>());
            m_font->fillTextCoords(m_texts.back(), text, size, Fw::AlignmentFlag::Center, rect, positions);
            m_images.push_back(std::make_shared<CoordsBuffer>());
            m_images.back()->addRect(Rect(rect.topLeft(), Size(16, 16)), Rect(0, 0, 16, 16));
        }
        m_fill = [this] {
            for (size_t i = 0; i < m_texts.size(); ++i) {
                g_drawPool.addTexturedCoordsBuffer(m_image, m_images[i], Color::white);
                g_drawPool.addTexturedCoordsBuffer(m_font->getTexture(), m_texts[i], Color::white);
            }
        };
    }

    void frame() const
    {
        g_drawPool.preDraw(DrawPoolType::Foreground, m_fill, nullptr, Rect(0, 0, 800, 600));
        g_drawPool.draw();
        glFinish();
    }

private:
    BitmapFontPtr m_font;
    TexturePtr m_image;
    std::vector<CoordsBufferPtr> m_texts, m_images;
    std::function<void()> m_fill;
};

void UIRenderFloorPreparedBuffers(benchmark::State& state)
{
    if (!setUpResources()) {
        state.SkipWithError("needs an X display");
        return;
    }
    const PreparedBuffers floor(int(state.range(0)));
    measure(state, [&] { floor.frame(); }, true);
}
BENCHMARK(UIRenderFloorPreparedBuffers)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// One widget frame beside one floor frame per iteration, in one run: the ratio of their times.
// Argument 1 says whether every text changes before each widget frame.
void UIRenderBesideFloor(benchmark::State& state)
{
    if (!setUpResources()) {
        state.SkipWithError("needs an X display");
        return;
    }
    const bool changing = state.range(1) != 0;
    UiScene scene(int(state.range(0)));
    const PreparedBuffers floor(int(state.range(0)));
    int round = 0;
    const auto widgetFrame = [&] {
        if (changing) {
            ++round;
            for (size_t i = 0; i < scene.widgets.size(); ++i)
                scene.widgets[i]->setText(UiScene::textOf(int(i), round));
        }
        g_drawPool.repaint(DrawPoolType::Foreground);
        g_ui.render(DrawPoolType::Foreground);
        g_drawPool.draw();
        glFinish();
    };
    warmUp(widgetFrame);
    double widgetSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        widgetFrame();
        widgetSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        g_drawPool.repaint(DrawPoolType::Foreground);
        floor.frame();
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio"] = widgetSeconds / floorSeconds;
    state.counters["widgets"] = double(state.range(0));
}
BENCHMARK(UIRenderBesideFloor)->Args({500, 0})->Args({500, 1})->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMicrosecond);

} // namespace
