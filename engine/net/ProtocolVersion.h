#pragma once

#include "engine/core/ClientVersion.h"

#include <cstdint>

// How the client version (clientversion::current) shapes the networking's frames: read afresh
// each time a message is made or reset, a frame is built, a read is started or a frame is unpacked;
// never stored per connection.
namespace protocolversion {

// From this client version on, frames count 8-byte blocks and carry a padding count.
inline constexpr uint16_t BlockFrameVersion = 1405;

// Room kept free in front of a message body for the frame header: 8 below 1405
// (length, 4-byte word, inner length), 7 from 1405 (length, 4-byte word, padding count).
inline uint8_t maxHeaderSize(uint16_t version)
{
    return version < BlockFrameVersion ? 8 : 7;
}
inline uint8_t currentMaxHeaderSize()
{
    return maxHeaderSize(clientversion::current());
}

} // namespace protocolversion
