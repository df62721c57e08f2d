/*
 * Fills one growing byte buffer: the integer writers append the low byte first, and the other
 * writers build on them or append raw bytes, each returning the builder so that calls chain.
 * Closing with the sentinel works on a copy, so the builder can go on being written afterwards.
 * The packet's sentinel and the log line expected for it come from the same constants and so
 * agree.
 */
#include "tools/gameserver/MsgBuilder.h"

#include <fmt/format.h>

#include <cmath>

namespace gameserver {

namespace {

// The sentinel's bytes after its opcode, as the dispatch's warning dumps them.
const Bytes SentinelTail = {'E', 'N', 'D'};

} // namespace

MsgBuilder& MsgBuilder::u8(uint8_t value)
{
    m_bytes.push_back(value);
    return *this;
}

MsgBuilder& MsgBuilder::u16(uint16_t value)
{
    for (int i = 0; i < 2; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

MsgBuilder& MsgBuilder::u32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

MsgBuilder& MsgBuilder::u64(uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
}

MsgBuilder& MsgBuilder::string(std::string_view text)
{
    // The length field has 16 bits, so the text must stay within 65535 bytes.
    u16(static_cast<uint16_t>(text.size()));
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

MsgBuilder& MsgBuilder::bytes(const Bytes& more)
{
    m_bytes.insert(m_bytes.end(), more.begin(), more.end());
    return *this;
}

MsgBuilder& MsgBuilder::number(uint8_t precision, double value)
{
    u8(precision);
    // Rounding comes before the offset: precision 2 and value 1.5 give 150, stored as 2147483797.
    const double scaled = std::round(value * std::pow(10.0, precision));
    return u32(static_cast<uint32_t>(static_cast<int64_t>(scaled) + 0x7FFFFFFF));
}

MsgBuilder& MsgBuilder::position(uint16_t x, uint16_t y, uint8_t z)
{
    return u16(x).u16(y).u8(z);
}

Bytes MsgBuilder::withSentinel() const
{
    Bytes packet = m_bytes;
    packet.push_back(SentinelOpcode);
    packet.insert(packet.end(), SentinelTail.begin(), SentinelTail.end());
    return packet;
}

std::string MsgBuilder::sentinelLine(int previousOpcode)
{
    // A space follows each byte, the last one too, so the text ends in "45 4E 44 ".
    std::string next;
    for (const uint8_t byte : SentinelTail)
        next += fmt::format("{:02X} ", byte);
    return fmt::format("WARNING: Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); "
                       "next bytes: {}",
                       SentinelOpcode, SentinelOpcode, SentinelTail.size(), previousOpcode, previousOpcode, next);
}

} // namespace gameserver
