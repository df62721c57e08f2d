#pragma once

#include <ctime>

// Processor time of the calling thread in seconds. Parts of one run timed with it are compared
// fairly on a loaded machine: time the thread spends waiting for a processor counts for neither.
inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
