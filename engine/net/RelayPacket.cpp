/*
 * Builds relay packets and reads integers byte by byte, so neither the host's byte order nor
 * alignment matters. make() lays out every packet; the other builders only choose the ids and the
 * tail.
 */
#include "engine/net/RelayPacket.h"

#include <algorithm>
#include <memory>

namespace relaypacket {

namespace {

void putU32(PacketBytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

uint16_t readU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The bytes are widened before shifting, as a top byte of 128 or more would not fit a signed int
// after 24 places.
uint32_t readU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// The length field leaves itself out: a 300-byte tail gives a 314-byte buffer and a body of 312,
// stored as 0x38, 0x01. The tail may have at most 65,523 bytes, or the length no longer fits.
PacketBytesPtr make(uint32_t sessionId, uint32_t packetId, uint32_t acknowledged, std::span<const uint8_t> tail)
{
    auto bytes = std::make_shared<PacketBytes>(HeaderSize + tail.size());
    const size_t body = MinBodySize + tail.size();
    (*bytes)[0] = static_cast<uint8_t>(body);
    (*bytes)[1] = static_cast<uint8_t>(body >> 8);
    putU32(*bytes, 2, sessionId);
    putU32(*bytes, 6, packetId);
    putU32(*bytes, 10, acknowledged);
    std::copy(tail.begin(), tail.end(), bytes->begin() + HeaderSize);
    return bytes;
}

// The client id travels in the acknowledged field, and the last ping is the four-byte tail.
PacketBytesPtr ping(uint32_t clientId, uint32_t lastPing)
{
    const uint8_t tail[4] = {static_cast<uint8_t>(lastPing), static_cast<uint8_t>(lastPing >> 8),
                             static_cast<uint8_t>(lastPing >> 16), static_cast<uint8_t>(lastPing >> 24)};
    return make(ControlSessionId, 0, clientId, tail);
}

// The acknowledged field carries the game port here.
PacketBytesPtr sessionOpen(uint32_t sessionId, uint16_t port)
{
    return make(sessionId, SessionOpenId, port);
}

PacketBytesPtr sessionEnd(uint32_t sessionId)
{
    return make(sessionId, SessionEndId, 0);
}

} // namespace relaypacket
