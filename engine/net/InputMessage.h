#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/declarations.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A received message read field by field: little-endian integers, strings with a u16 length,
// the RSA login block. The 65,536-byte buffer lives inside the object; the frame reader fills it
// behind a header reserve and the handlers consume it. Every read past the message or the buffer
// throws "InputMessage eof reached" before the position moves. Made and read on the logic thread;
// scripts see it as "InputMessage".
class InputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferMaxSize = 65536;
    static constexpr std::string_view EofReached = "InputMessage eof reached";
    static constexpr std::string_view MaxBufferSizeReached = "InputMessage max buffer size reached";

    InputMessage();

    // reset, then the bytes from the header reserve on; they are read from the first one. Texts
    // from scripts are binary: they arrive whole (a view would end at their first zero byte).
    void setBuffer(const std::string& bytes);
    // The message bytes from the header position, never past the buffer's end.
    std::string_view getBuffer() const;

    void skipBytes(uint16_t count) { m_readPos += count; }
    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    uint64_t getU64();
    std::string getString();
    // A u8 precision p and a u32 value v: (v - 2147483647 as signed 32-bit) / 10^p.
    double getDouble();

    uint8_t peekU8() const;
    uint16_t peekU16() const;
    uint32_t peekU32() const;
    uint64_t peekU64() const;
    // Up to `count` unread bytes, without moving.
    std::vector<uint8_t> peekBytes(int count) const;

    // Decrypts the `size` bytes at the read position with the private RSA key when `size` is the
    // key's size, then reads one byte: true when it is 0.
    bool decryptRsa(int size);

    // Copies bytes to the read position and grows the message by their count.
    void fillBuffer(const uint8_t* bytes, uint16_t count);

    uint16_t getReadPos() const { return static_cast<uint16_t>(m_readPos); }
    void setReadPos(uint16_t readPos) { m_readPos = readPos; }
    int getReadSize() const { return static_cast<int>(m_readPos) - static_cast<int>(m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_messageSize) - getReadSize(); }
    uint16_t getMessageSize() const { return static_cast<uint16_t>(m_messageSize); }
    bool eof() const { return getReadSize() >= static_cast<int>(m_messageSize); }
    // The smaller of `count` and the number of entries of `entryBytes` bytes the unread bytes can
    // hold: the room to reserve for a counted list whose count may promise more than the message.
    size_t fittingCount(uint64_t count, int entryBytes) const;

    void reset();
    // Header and read position at the header reserve minus `size`, for a frame header of that size.
    void setHeaderSize(uint8_t size);
    void setMessageSize(uint16_t size) { m_messageSize = size; }

    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint16_t getHeaderPos() const { return static_cast<uint16_t>(m_headerPos); }
    // In-place access for the frame reader (decryption, inflation); callers stay inside the buffer.
    uint8_t* data() { return m_buffer.data(); }
    const uint8_t* data() const { return m_buffer.data(); }

private:
    // The read bound: refuses a read of `count` bytes past the message or the buffer.
    void checkRead(int count) const;
    template<typename T> T peekValue() const;

    uint8_t m_maxHeaderSize = 0;
    // Positions are kept wide so that reading up to the buffer's last byte cannot wrap them;
    // scripts and the frame see them as u16.
    uint32_t m_headerPos = 0;
    uint32_t m_readPos = 0;
    uint32_t m_messageSize = 0;
    std::array<uint8_t, BufferMaxSize> m_buffer{};
};
