// One keystroke in a text edit (a byte typed at the end, which sets the text and runs one layout
// pass) for texts of 1 KB, 20 KB and 200 KB in lines of 64 bytes, beside the floor: the font's
// glyph placement alone on the same text. Both are timed in each iteration and their ratio is
// printed. Needs the X display of scripts/test (xvfb-run) for the font's texture.

#include "bench/BenchGraphics.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/FontManager.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Painter.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UITextEdit.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/support/TempDir.h"
#include "tools/fonts/FontFixtures.h"

#include <benchmark/benchmark.h>
#include <physfs.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

BitmapFontPtr editFont()
{
    static testing_support::TempDir* dir = nullptr;
    static BitmapFontPtr font;
    if (font || !benchgraphics::openContext())
        return font;
    dir = new testing_support::TempDir;
    const fontfixtures::GlyphSheet sheet;
    dir->write("fonts/editbench.png", fontfixtures::sheetPng(sheet));
    dir->write("fonts/editbench.qmfont", fontfixtures::description("editbench", "editbench.png", sheet));
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    if (!g_resources.addSearchPath(dir->path().string() + "/", false) || !g_fonts.importFont("/fonts/editbench"))
        std::abort();
    font = g_fonts.getFont("editbench");
    return font;
}

std::string textOf(size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    for (size_t i = 0; text.size() < bytes; ++i)
        text += (i + 1) % 64 == 0 ? '\n' : char('a' + i % 26);
    return text;
}

void TextEditKeystrokeBesideFloor(benchmark::State& state)
{
    const BitmapFontPtr font = editFont();
    if (!font) {
        state.SkipWithError("no X display");
        return;
    }
    g_lua.init();
    uibindings::registerWidgetClasses();
    const auto edit = UITextEdit::create();
    edit->setRect({0, 0, 400, 300});
    edit->setMultiline(true);
    edit->setFont(font->getName());
    edit->setText(textOf(size_t(state.range(0))));
    edit->setCursorPos(-1);

    std::vector<Point> positions;
    Size size;
    using Clock = std::chrono::steady_clock;
    Clock::duration editTime{}, floorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        edit->appendText("x");
        const auto middle = Clock::now();
        font->calculateGlyphsPositions(edit->getDisplayedText(), Fw::AlignmentFlag::TopLeft, positions, &size);
        benchmark::DoNotOptimize(positions.data());
        const auto end = Clock::now();
        editTime += middle - start;
        floorTime += end - middle;
        state.PauseTiming();
        edit->removeCharacter(false);
        state.ResumeTiming();
    }
    const double keystroke = std::chrono::duration<double, std::micro>(editTime).count() / double(state.iterations());
    const double floor = std::chrono::duration<double, std::micro>(floorTime).count() / double(state.iterations());
    state.counters["keystroke_us"] = keystroke;
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = keystroke / floor;
    edit->destroy();
    g_lua.closeState();
}
BENCHMARK(TextEditKeystrokeBesideFloor)->Arg(1024)->Arg(20 * 1024)->Arg(200 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace
