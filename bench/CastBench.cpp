/*
 * Times number conversions through stdext: text to int, text to double, the rejection of bad text,
 * and int back to text. Inputs come from engines with fixed seeds and are built before the timed
 * loop, so generating them costs the measurement nothing. The loops over generated inputs step
 * through them in a ring, one conversion per iteration, while the failure case repeats a single
 * text.
 */
#include "engine/core/Cast.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kInputs = 1024;

std::vector<std::string> makeIntegerTexts()
{
    std::mt19937 engine(12345);
    // Both bounds fit a 32-bit int, whose maximum is 2,147,483,647, so no text here can fail by
    // overflow.
    std::uniform_int_distribution<int> values(-1'000'000'000, 1'000'000'000);
    std::vector<std::string> texts;
    texts.reserve(kInputs);
    for (size_t i = 0; i < kInputs; ++i)
        texts.push_back(std::to_string(values(engine)));
    return texts;
}

std::vector<std::string> makeDecimalTexts()
{
    std::mt19937 engine(54321);
    std::uniform_int_distribution<int> whole(-100'000, 100'000);
    std::uniform_int_distribution<int> fraction(0, 999'999);
    std::vector<std::string> texts;
    texts.reserve(kInputs);
    // The fraction is written without leading zeros, so its length varies from one to six digits:
    // -42 and 7 give "-42.7", not "-42.000007".
    for (size_t i = 0; i < kInputs; ++i)
        texts.push_back(std::to_string(whole(engine)) + "." + std::to_string(fraction(engine)));
    return texts;
}

void BM_SafeCastInt(benchmark::State& state)
{
    const std::vector<std::string> texts = makeIntegerTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stdext::safe_cast<int>(texts[i]));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_SafeCastInt);

void BM_SafeCastDouble(benchmark::State& state)
{
    const std::vector<std::string> texts = makeDecimalTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stdext::safe_cast<double>(texts[i]));
        i = (i + 1) % texts.size();
    }
}
BENCHMARK(BM_SafeCastDouble);

// The failure path builds the demangled message, which is where its cost lies.
void BM_SafeCastIntFailure(benchmark::State& state)
{
    const std::string text = "12x";
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(stdext::safe_cast<int>(text));
        } catch (const stdext::cast_exception& e) {
            benchmark::DoNotOptimize(e.what());
        }
    }
}
BENCHMARK(BM_SafeCastIntFailure);

void BM_CastIntToText(benchmark::State& state)
{
    std::mt19937 engine(777);
    std::uniform_int_distribution<int> values(-1'000'000'000, 1'000'000'000);
    std::vector<int> numbers(kInputs);
    for (int& number : numbers)
        number = values(engine);
    // Declared outside the loop so that constructing the string is not timed; the longest result,
    // "-1000000000", has 11 characters.
    std::string text;
    size_t i = 0;
    for (auto _ : state) {
        stdext::cast(numbers[i], text);
        benchmark::DoNotOptimize(text.data());
        i = (i + 1) % numbers.size();
    }
}
BENCHMARK(BM_CastIntToText);

} // namespace
