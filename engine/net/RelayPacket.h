#pragma once

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The wire format between the client and its relay servers: a u16 length of the body, then the
// session id, the packet id and the acknowledged id (u32 each), then, in data packets, one game
// frame with its own u16 length. Every integer is little-endian.
namespace relaypacket {

// Packet ids with a meaning of their own; data packets count 1, 2, 3 ... per session and direction.
constexpr uint32_t SessionOpenId = 0;
constexpr uint32_t SessionEndId = 0xFFFFFFFFu;
// Session id of pings and pongs.
constexpr uint32_t ControlSessionId = 0;
// The length field, then the three ids.
constexpr size_t HeaderSize = 14;
// The smallest body a receiver takes: the three ids.
constexpr size_t MinBodySize = 12;
// The largest game frame a data packet carries: the whole packet then stays within 65,535 bytes.
constexpr size_t MaxFrameSize = 65521;

uint16_t readU16(const uint8_t* bytes);
uint32_t readU32(const uint8_t* bytes);

// A complete packet: the length field, the three ids, then `tail`.
PacketBytesPtr make(uint32_t sessionId, uint32_t packetId, uint32_t acknowledged, std::span<const uint8_t> tail = {});
PacketBytesPtr ping(uint32_t clientId, uint32_t lastPing);
PacketBytesPtr sessionOpen(uint32_t sessionId, uint16_t port);
PacketBytesPtr sessionEnd(uint32_t sessionId);

} // namespace relaypacket
