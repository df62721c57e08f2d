/*
 * Keeps a received message in one fixed buffer and hands out its fields in order. setBuffer places
 * bytes behind a header reserve, and setHeaderSize moves the header and read positions back into
 * it so a frame header is read by the same getters. Integer getters peek first and advance
 * afterwards, so a refused read leaves the position alone.
 */
#include "engine/net/InputMessage.h"

#include "engine/core/Exception.h"
#include "engine/net/ProtocolVersion.h"
#include "engine/net/RsaBlockKey.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template<typename T> T readLittleEndian(const uint8_t* bytes)
{
    T value = 0;
    // The first byte is the lowest: 0x34, 0x12 read as u16 give 0x1234. The cast comes before the
    // shift because a byte promoted to int could not take a u64's 56-bit shift.
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

InputMessage::InputMessage()
{
    reset();
}

void InputMessage::reset()
{
    m_maxHeaderSize = protocolversion::currentMaxHeaderSize();
    m_headerPos = m_maxHeaderSize;
    m_readPos = m_maxHeaderSize;
    // The buffer keeps its old bytes; the zero size makes checkRead refuse them.
    m_messageSize = 0;
}

void InputMessage::setHeaderSize(uint8_t size)
{
    // The frame never asks for more than the reserve; a larger size starts at the buffer's front.
    const uint32_t position = size <= m_maxHeaderSize ? m_maxHeaderSize - size : 0;
    m_headerPos = position;
    m_readPos = position;
}

void InputMessage::setBuffer(const std::string& bytes)
{
    // Must come first: it sets the reserve used below, and leaves an empty message if the text is
    // too long.
    reset();
    if (m_maxHeaderSize + bytes.size() > BufferMaxSize)
        throw stdext::exception(MaxBufferSizeReached);
    std::memcpy(m_buffer.data() + m_maxHeaderSize, bytes.data(), bytes.size());
    m_messageSize = static_cast<uint32_t>(bytes.size());
}

std::string_view InputMessage::getBuffer() const
{
    const uint32_t size = std::min(m_messageSize, BufferMaxSize - std::min(m_headerPos, BufferMaxSize));
    return {reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), size};
}

void InputMessage::checkRead(int count) const
{
    if (count == 1) {
        if (getReadSize() >= static_cast<int>(m_messageSize))
            throw stdext::exception(EofReached);
        return;
    }
    // The sums are 64-bit so that they cannot overflow. With 8 of 10 bytes read, a count of 2
    // passes and 3 throws; a count of 0 passes at the end, which lets an empty string close a
    // message.
    if (static_cast<int64_t>(getReadSize()) + count > static_cast<int64_t>(m_messageSize) ||
        static_cast<int64_t>(m_readPos) + count > static_cast<int64_t>(BufferMaxSize))
        throw stdext::exception(EofReached);
}

template<typename T> T InputMessage::peekValue() const
{
    checkRead(sizeof(T));
    // A one-byte read passes on the message size alone; the position itself stays in the buffer.
    if (m_readPos + sizeof(T) > BufferMaxSize)
        throw stdext::exception(EofReached);
    return readLittleEndian<T>(m_buffer.data() + m_readPos);
}

uint8_t InputMessage::peekU8() const
{
    return peekValue<uint8_t>();
}
uint16_t InputMessage::peekU16() const
{
    return peekValue<uint16_t>();
}
uint32_t InputMessage::peekU32() const
{
    return peekValue<uint32_t>();
}
uint64_t InputMessage::peekU64() const
{
    return peekValue<uint64_t>();
}

uint8_t InputMessage::getU8()
{
    const uint8_t value = peekU8();
    m_readPos += 1;
    return value;
}

uint16_t InputMessage::getU16()
{
    const uint16_t value = peekU16();
    m_readPos += 2;
    return value;
}

uint32_t InputMessage::getU32()
{
    const uint32_t value = peekU32();
    m_readPos += 4;
    return value;
}

uint64_t InputMessage::getU64()
{
    const uint64_t value = peekU64();
    m_readPos += 8;
    return value;
}

std::string InputMessage::getString()
{
    // The length is consumed before the text is checked, so a text cut short throws with the
    // position already behind its length.
    const uint16_t length = getU16();
    checkRead(length);
    std::string text(reinterpret_cast<const char*>(m_buffer.data() + m_readPos), length);
    m_readPos += length;
    return text;
}

double InputMessage::getDouble()
{
    const uint8_t precision = getU8();
    const uint32_t value = getU32();
    // The unsigned subtraction wraps and the cast restores the sign: precision 2 with 2147483772
    // gives 1.25, with 2147483522 gives -1.25.
    const auto signedValue = static_cast<int32_t>(value - 2147483647u);
    return static_cast<double>(signedValue) / std::pow(10.0, static_cast<double>(precision));
}

size_t InputMessage::fittingCount(uint64_t count, int entryBytes) const
{
    // Unread size is negative after a skip past the end, hence the floor of 0. Ten unread bytes
    // hold two 4-byte entries; entryBytes must not be 0.
    const auto fitting = static_cast<uint64_t>(std::max(0, getUnreadSize()) / entryBytes);
    return static_cast<size_t>(std::min(count, fitting));
}

std::vector<uint8_t> InputMessage::peekBytes(int count) const
{
    const int unread = getUnreadSize();
    const int taken = std::min(count, unread);
    if (taken <= 0 || m_readPos >= BufferMaxSize)
        return {};
    const uint32_t inBuffer = std::min<uint32_t>(static_cast<uint32_t>(taken), BufferMaxSize - m_readPos);
    return {m_buffer.begin() + m_readPos, m_buffer.begin() + m_readPos + inBuffer};
}

bool InputMessage::decryptRsa(int size)
{
    checkRead(size);
    const RsaBlockKey* key = rsablock::key();
    // Without a key of this size the bytes stay as received, and the first one is still consumed
    // and tested.
    if (key && size > 0 && size == key->size())
        key->decrypt(m_buffer.data() + m_readPos);
    return getU8() == 0;
}

void InputMessage::fillBuffer(const uint8_t* bytes, uint16_t count)
{
    if (m_readPos + count > BufferMaxSize)
        throw stdext::exception(MaxBufferSizeReached);
    std::memcpy(m_buffer.data() + m_readPos, bytes, count);
    m_messageSize += count;
}
