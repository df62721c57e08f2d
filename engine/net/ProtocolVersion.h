#pragma once

#include <cstdint>
#include <functional>

// The game session's client version as the networking reads it: afresh each time a message is
// made or reset, a frame is built, a read is started or a frame is unpacked; never stored per
// connection. The game layer installs its source (Game::getClientVersion) at start-up; until then
// the version is 0. Read and installed on the logic thread (the main thread before the loops run).
namespace protocolversion {

// From this client version on, frames count 8-byte blocks and carry a padding count.
inline constexpr uint16_t BlockFrameVersion = 1405;

using Source = std::function<uint16_t()>;

// An empty source puts the version back to 0.
void setSource(Source source);
uint16_t current();

// Room kept free in front of a message body for the frame header: 8 below 1405
// (length, 4-byte word, inner length), 7 from 1405 (length, 4-byte word, padding count).
inline uint8_t maxHeaderSize(uint16_t version)
{
    return version < BlockFrameVersion ? 8 : 7;
}
inline uint8_t currentMaxHeaderSize()
{
    return maxHeaderSize(current());
}

} // namespace protocolversion
