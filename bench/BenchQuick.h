#pragma once

#include <cstdlib>
#include <string_view>

// The short run of the whole benchmark binary that the test suite makes with QUILLMAR_BENCH_QUICK=1
// set: it shows that every benchmark still runs through in one process, and measures nothing. The
// benchmarks of long fixed sizes (iterations, rounds, document and flood sizes) take small ones
// there; a run without the variable keeps the full sizes. Read once, on any thread.
namespace benchquick {

inline bool enabled()
{
    static const bool on = [] {
        const char* value = std::getenv("QUILLMAR_BENCH_QUICK");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

// `full` in a normal run, `quick` in the test suite's short one.
template<typename T> T pick(T full, T quick)
{
    return enabled() ? quick : full;
}

} // namespace benchquick
