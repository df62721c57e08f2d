#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/declarations.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A message built field by field for sending: little-endian integers, strings with a u16 length,
// raw bytes, the RSA login block. The body starts behind a header reserve into which the frame
// builder prepends its header in place. A write past the 65,536-byte buffer throws
// "OutputMessage max buffer size reached" and writes nothing. Built on the logic thread; scripts
// see it as "OutputMessage".
class OutputMessage : public LuaObject
{
public:
    static constexpr uint32_t BufferMaxSize = 65536;
    static constexpr std::string_view MaxBufferSizeReached = "OutputMessage max buffer size reached";
    static constexpr std::string_view StringTooLong = "string length > {}";
    static constexpr std::string_view InsufficientRsaBytes = "insufficient bytes in buffer to encrypt";
    static constexpr std::string_view RsaEncryptionFailed = "rsa encryption failed";
    static constexpr std::string_view HeaderRoomExhausted = "OutputMessage header room exhausted";

    OutputMessage();

    void reset();
    // reset, then the bytes from the header reserve on.
    void setBuffer(const std::string& bytes);
    // What goes on the wire: the message bytes from the header position, never past the buffer.
    std::string_view getBuffer() const;

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);
    void addU64(uint64_t value);
    void addString(const std::string& text);
    void addBytes(const std::string& bytes);
    void addPaddingBytes(int count, uint8_t byte);

    // Replaces the key-sized block that ends at the write position by its RSA encryption.
    void encryptRsa();

    // The write bound alone: throws when `count` bytes do not fit behind the write position.
    void checkWrite(int count) const;

    uint16_t getWritePos() const { return static_cast<uint16_t>(m_writePos); }
    void setWritePos(uint16_t writePos) { m_writePos = writePos; }
    uint16_t getMessageSize() const { return static_cast<uint16_t>(m_messageSize); }
    void setMessageSize(uint16_t size) { m_messageSize = size; }

    // Header fields in front of the body; each moves the header position back by its width.
    void prependU8(uint8_t value);
    void prependU16(uint16_t value);
    void prependU32(uint32_t value);

    uint8_t getMaxHeaderSize() const { return m_maxHeaderSize; }
    uint16_t getHeaderPos() const { return static_cast<uint16_t>(m_headerPos); }
    // The message size without the 16-bit view: a full buffer counts 65,536.
    uint32_t size() const { return m_messageSize; }
    // In-place access for the frame builder (padding, encryption, checksum).
    uint8_t* data() { return m_buffer.data(); }
    const uint8_t* data() const { return m_buffer.data(); }

private:
    template<typename T> void addValue(T value);
    template<typename T> void prependValue(T value);

    uint8_t m_maxHeaderSize = 0;
    // Kept wide so that a write ending at the buffer's last byte cannot wrap the position back
    // to the front; scripts see the positions as u16.
    uint32_t m_headerPos = 0;
    uint32_t m_writePos = 0;
    uint32_t m_messageSize = 0;
    std::array<uint8_t, BufferMaxSize> m_buffer;
};
