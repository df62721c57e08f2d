#pragma once

#include <fstream>
#include <string>

// The process's own memory figures for the benchmarks that report a peak: a "VmRSS:" or "VmHWM:"
// line of /proc/self/status (or of another process's status file) in KiB (0 when absent), and the
// reset of the peak to the current size.
namespace processmemory {

inline long statusKiB(const char* key, const std::string& file = "/proc/self/status")
{
    std::ifstream status(file);
    std::string word;
    while (status >> word)
        if (word == key) {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}

inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace processmemory
