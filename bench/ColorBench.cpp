/*
 * Times parsing a Color from four kinds of text (hex, web name, rgba and hsl) and writing one back
 * as text. Each kind has its own list, generated from a fixed seed on first use and kept for the
 * life of the process. The parse benchmarks hand their list to one shared loop, so their results
 * differ only by the text form. The write benchmark reuses the hex list, parsed into colours
 * before its timing starts.
 */
#include "engine/core/Color.h"

#include "engine/core/Cast.h"
#include "engine/core/CssColorTable.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kInputs = 1024;

// The engine is passed by reference, so each call of make continues the same random sequence
// instead of repeating the first text.
std::vector<std::string> makeTexts(uint32_t seed, const std::function<std::string(std::mt19937&)>& make)
{
    std::mt19937 engine(seed);
    std::vector<std::string> texts;
    texts.reserve(kInputs);
    for (size_t i = 0; i < kInputs; ++i)
        texts.push_back(make(engine));
    return texts;
}

int byte(std::mt19937& engine)
{
    return std::uniform_int_distribution<int>(0, 255)(engine);
}

const std::vector<std::string>& hexTexts()
{
    static const std::vector<std::string> texts = makeTexts(1, [](std::mt19937& engine) {
        // Two digits are padded for each channel, so 10 becomes "0a" and every text has nine
        // characters.
        return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(engine), byte(engine), byte(engine), byte(engine));
    });
    return texts;
}

const std::vector<std::string>& webNameTexts()
{
    static const std::vector<std::string> texts = makeTexts(2, [](std::mt19937& engine) {
        // The distribution includes its upper bound, hence kCssCount - 1. The copy is needed
        // because the first letter is then changed, "red" becoming "Red"; that arithmetic holds
        // only for a lowercase first letter.
        std::string name(kCss[std::uniform_int_distribution<size_t>(0, kCssCount - 1)(engine)].name);
        // Mixed case misses the constant names and goes through the table search.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        return name;
    });
    return texts;
}

const std::vector<std::string>& rgbTexts()
{
    static const std::vector<std::string> texts = makeTexts(3, [](std::mt19937& engine) {
        // The byte becomes the digits after the point, so 5 gives 0.5 and 255 gives 0.255; alpha
        // stays below 1.
        return fmt::format("rgba({}, {}, {}, 0.{})", byte(engine), byte(engine), byte(engine), byte(engine));
    });
    return texts;
}

const std::vector<std::string>& hslTexts()
{
    static const std::vector<std::string> texts = makeTexts(4, [](std::mt19937& engine) {
        // Hues reach one full turn below 0 and one above 360. The integer division keeps
        // percentages within 0 to 100, with 128 giving 50.
        return fmt::format("hsl({},{}%,{}%)", std::uniform_int_distribution<int>(-360, 720)(engine),
                           byte(engine) * 100 / 255, byte(engine) * 100 / 255);
    });
    return texts;
}

void parseAll(benchmark::State& state, const std::vector<std::string>& texts)
{
    size_t index = 0;
    for (auto _ : state) {
        // A new Color for each pass keeps one parse's result from carrying into the next.
        Color color;
        benchmark::DoNotOptimize(stdext::cast(texts[index], color));
        benchmark::DoNotOptimize(color);
        index = (index + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ColorParseHex(benchmark::State& state)
{
    parseAll(state, hexTexts());
}
void BM_ColorParseWebName(benchmark::State& state)
{
    parseAll(state, webNameTexts());
}
void BM_ColorParseRgba(benchmark::State& state)
{
    parseAll(state, rgbTexts());
}
void BM_ColorParseHsl(benchmark::State& state)
{
    parseAll(state, hslTexts());
}

void BM_ColorWrite(benchmark::State& state)
{
    std::vector<Color> colors;
    for (const std::string& text : hexTexts())
        colors.push_back(stdext::safe_cast<Color>(text));
    size_t index = 0;
    std::string text;
    for (auto _ : state) {
        stdext::cast(colors[index], text);
        benchmark::DoNotOptimize(text);
        index = (index + 1) % colors.size();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ColorParseHex);
BENCHMARK(BM_ColorParseWebName);
BENCHMARK(BM_ColorParseRgba);
BENCHMARK(BM_ColorParseHsl);
BENCHMARK(BM_ColorWrite);

} // namespace
