#pragma once

#include "tools/gameserver/FrameReference.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gameserver {

// Server message payloads written field by field in the wire's little-endian order. A packet
// closed by the sentinel message proves that the reader before it took exactly its bytes: the
// dispatch reaches the sentinel's opcode, which has no handler, and logs it with the previous
// opcode and the sentinel's own bytes (sentinelLine).
class MsgBuilder
{
public:
    // No handler ever serves this opcode.
    static constexpr uint8_t SentinelOpcode = 0xFF;

    MsgBuilder& u8(uint8_t value);
    MsgBuilder& u16(uint16_t value);
    MsgBuilder& u32(uint32_t value);
    MsgBuilder& u64(uint64_t value);
    // A u16 length and the bytes.
    MsgBuilder& string(std::string_view text);
    MsgBuilder& bytes(const Bytes& more);
    // The wire double: a precision byte and the value scaled by it, offset by 0x7FFFFFFF.
    MsgBuilder& number(uint8_t precision, double value);
    MsgBuilder& position(uint16_t x, uint16_t y, uint8_t z);

    const Bytes& build() const { return m_bytes; }
    // The payload followed by the sentinel message.
    Bytes withSentinel() const;

    // The warning the dispatch logs on reaching the sentinel after a message of `previousOpcode`.
    static std::string sentinelLine(int previousOpcode);

private:
    Bytes m_bytes;
};

} // namespace gameserver
