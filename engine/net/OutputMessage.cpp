/*
 * Builds a message in one fixed buffer that grows both ways: the add functions append at the write
 * position, the prepend functions move the header position towards the front. Both raise the
 * message size, and getBuffer returns that many bytes from the header position. Bounds are checked
 * before anything moves, so a refused add or prepend leaves the message as it was.
 */
#include "engine/net/OutputMessage.h"

#include "engine/core/Exception.h"
#include "engine/net/ProtocolVersion.h"
#include "engine/net/RsaBlockKey.h"

#include <algorithm>
#include <cstring>

OutputMessage::OutputMessage()
{
    reset();
}

void OutputMessage::reset()
{
    // Read anew at each reset, so the reserve matches the version in force now; the old bytes stay
    // in the buffer.
    m_maxHeaderSize = protocolversion::currentMaxHeaderSize();
    m_headerPos = m_maxHeaderSize;
    m_writePos = m_maxHeaderSize;
    m_messageSize = 0;
}

void OutputMessage::setBuffer(const std::string& bytes)
{
    // The reset comes first, so bytes that do not fit leave an empty message.
    reset();
    if (m_maxHeaderSize + bytes.size() > BufferMaxSize)
        throw stdext::exception(MaxBufferSizeReached);
    std::memcpy(m_buffer.data() + m_writePos, bytes.data(), bytes.size());
    m_writePos += static_cast<uint32_t>(bytes.size());
    m_messageSize += static_cast<uint32_t>(bytes.size());
}

std::string_view OutputMessage::getBuffer() const
{
    // The raw setters can leave a size that runs past the end: header position 8 with size 65,535
    // is cut to 65,528. The inner minimum keeps the unsigned subtraction from wrapping.
    const uint32_t size = std::min(m_messageSize, BufferMaxSize - std::min(m_headerPos, BufferMaxSize));
    return {reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), size};
}

void OutputMessage::checkWrite(int count) const
{
    if (static_cast<int64_t>(m_writePos) + count > static_cast<int64_t>(BufferMaxSize))
        throw stdext::exception(MaxBufferSizeReached);
}

template<typename T> void OutputMessage::addValue(T value)
{
    checkWrite(sizeof(T));
    // Shifting puts the lowest byte first on any host: 0x1234 as a u16 is stored as 34, 12.
    for (size_t i = 0; i < sizeof(T); ++i)
        m_buffer[m_writePos + i] = static_cast<uint8_t>(value >> (8 * i));
    m_writePos += sizeof(T);
    m_messageSize += sizeof(T);
}

void OutputMessage::addU8(uint8_t value)
{
    addValue(value);
}
void OutputMessage::addU16(uint16_t value)
{
    addValue(value);
}
void OutputMessage::addU32(uint32_t value)
{
    addValue(value);
}
void OutputMessage::addU64(uint64_t value)
{
    addValue(value);
}

void OutputMessage::addString(const std::string& text)
{
    if (text.size() > BufferMaxSize)
        throw stdext::exception(StringTooLong, BufferMaxSize);
    // Length and text are checked together, so a length is never written without its text. What
    // passes has at most 65,534 bytes, so the u16 cast loses nothing.
    if (m_writePos + text.size() + 2 > BufferMaxSize)
        throw stdext::exception(MaxBufferSizeReached);
    addU16(static_cast<uint16_t>(text.size()));
    addBytes(text);
}

void OutputMessage::addBytes(const std::string& bytes)
{
    if (m_writePos + bytes.size() > BufferMaxSize)
        throw stdext::exception(MaxBufferSizeReached);
    std::memcpy(m_buffer.data() + m_writePos, bytes.data(), bytes.size());
    m_writePos += static_cast<uint32_t>(bytes.size());
    m_messageSize += static_cast<uint32_t>(bytes.size());
}

void OutputMessage::addPaddingBytes(int count, uint8_t byte)
{
    // A negative count would turn into a huge size in memset.
    if (count <= 0)
        return;
    checkWrite(count);
    std::memset(m_buffer.data() + m_writePos, byte, static_cast<size_t>(count));
    m_writePos += static_cast<uint32_t>(count);
    m_messageSize += static_cast<uint32_t>(count);
}

void OutputMessage::encryptRsa()
{
    // Without the crypto services' key there is nothing to encrypt with.
    const RsaBlockKey* key = rsablock::key();
    if (!key)
        throw stdext::exception(RsaEncryptionFailed);
    const int size = key->size();
    // The block must lie inside the message and the buffer, whatever the raw setters left.
    if (static_cast<int64_t>(m_messageSize) < size || static_cast<int64_t>(m_writePos) < size)
        throw stdext::exception(InsufficientRsaBytes);
    // A size of zero or less passes the check above and is refused here, before encrypt is called.
    // With a 128-byte key and write position 200, bytes 72 to 199 are encrypted; the positions and
    // size stay.
    if (key->size() != size || size <= 0 || !key->encrypt(m_buffer.data() + m_writePos - size))
        throw stdext::exception(RsaEncryptionFailed);
}

template<typename T> void OutputMessage::prependValue(T value)
{
    // The frame never prepends more than the reserve of the version it was reset for; a message
    // reset under another layout would otherwise write in front of the buffer.
    if (m_headerPos < sizeof(T))
        throw stdext::exception(HeaderRoomExhausted);
    // Header fields are prepended in reverse wire order: from a header position of 8, a u32 takes
    // bytes 4 to 7 and a following u16 takes 2 and 3, in front of it.
    m_headerPos -= sizeof(T);
    for (size_t i = 0; i < sizeof(T); ++i)
        m_buffer[m_headerPos + i] = static_cast<uint8_t>(value >> (8 * i));
    m_messageSize += sizeof(T);
}

void OutputMessage::prependU8(uint8_t value)
{
    prependValue(value);
}
void OutputMessage::prependU16(uint16_t value)
{
    prependValue(value);
}
void OutputMessage::prependU32(uint32_t value)
{
    prependValue(value);
}
