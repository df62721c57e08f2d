#pragma once

#include <string>
#include <string_view>

// The build stamp of the installed client: 14 decimal digits in "/version.txt" of the virtual file
// system. Read afresh on every call, from any thread; never throws.
namespace clientversion {

inline constexpr std::string_view stampFile = "/version.txt";
inline constexpr std::size_t stampLength = 14;

// The stamp, or "" after one info line saying why there is none.
std::string readStamp();

} // namespace clientversion
