#pragma once

#include <string_view>

// A file-system library archive type for tests: any host file ending in ".short" mounts as an
// archive holding one file, "short.bin", that reports shortReadLength bytes but delivers only
// shortReadDelivered before the end of data. Register it after each library start.
namespace testing_support {

inline constexpr long shortReadLength = 10;
inline constexpr long shortReadDelivered = 4;

bool registerShortReadArchive();

} // namespace testing_support
