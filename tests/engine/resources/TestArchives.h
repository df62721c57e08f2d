#pragma once

#include <string_view>

// File-system library archive types for tests, to make the library's reads and writes fail on
// purpose. Register them after each library start.
namespace testing_support {

// Any host file ending in ".short" mounts as an archive holding "short.bin", which reports
// shortReadLength bytes but delivers only shortReadDelivered, and "error.bin", whose reads fail
// with the library's input/output error.
inline constexpr long shortReadLength = 10;
inline constexpr long shortReadDelivered = 4;

bool registerShortReadArchive();

// Any host file ending in ".full" can be the library's write directory: a disk that takes
// `capacity` bytes per file and then fails writes with "no space", whose seeks fail when
// `failSeeks` is set and whose files fail to close when `failFlushes` is set.
struct FullDisk
{
    long capacity = 0;
    bool failSeeks = false;
    bool failFlushes = false;
};

FullDisk& fullDisk();
bool registerFullDiskArchive();

} // namespace testing_support
