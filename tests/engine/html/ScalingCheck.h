#pragma once

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <string>

// Processor time of the calling thread: other processes do not add to it.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Checks that work grows linearly with its size: the best of a few timings at 4n is compared with the
// best at n in the same run, so the speed of the machine cancels out. Linear work takes about 4 times
// as long at 4n, quadratic work 16 times; the bound of 8 tells the two apart with room for noise.
// `prepare(n)` builds the input outside the timing and `run(input)` is the measured work.
template<typename Prepare, typename Run>
void expectLinear(const std::string& what, std::size_t n, Prepare&& prepare, Run&& run)
{
    constexpr int kRuns = 5;
    constexpr double kBound = 8.0;
    auto best = [&](std::size_t size) {
        auto input = prepare(size);
        double seconds = 0;
        for (int i = 0; i < kRuns; ++i) {
            const double start = threadSeconds();
            run(input);
            const double taken = threadSeconds() - start;
            seconds = i == 0 ? taken : std::min(seconds, taken);
        }
        return seconds;
    };
    const double small = best(n);
    const double large = best(4 * n);
    EXPECT_LT(large, kBound * small) << what << ": " << small << " s at " << n << ", " << large << " s at " << 4 * n;
}
