#include "engine/net/PacketFrame.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/ProtocolVersion.h"

#include <fmt/core.h>
#include <zlib.h>

#include <array>
#include <string>

namespace {

constexpr uint32_t BufferSize = 65536;

// One inflate output area for every frame; frames are unpacked on the logic thread only.
std::array<uint8_t, BufferSize> s_inflateBuffer;

bool isBlockLayout()
{
    return clientversion::current() >= protocolversion::BlockFrameVersion;
}

uint32_t adler(const uint8_t* bytes, uint32_t size)
{
    return static_cast<uint32_t>(adler32(1, bytes, size));
}

void logTraced(std::string_view text)
{
    g_logger.logFunc(Fw::LogLevel::Error, text, __PRETTY_FUNCTION__);
}

// The unread bytes of a received frame lie in the buffer; a message size set past it is an
// end-of-data error, not a read past the buffer.
uint32_t unreadInBuffer(const InputMessage& message)
{
    const int unread = message.getUnreadSize();
    if (unread < 0 || static_cast<uint32_t>(message.getReadPos()) + static_cast<uint32_t>(unread) > BufferSize)
        throw stdext::exception(InputMessage::EofReached);
    return static_cast<uint32_t>(unread);
}

} // namespace

PacketFrame::PacketFrame() : m_inflateStream(std::make_unique<z_stream_s>())
{
    *m_inflateStream = {};
    inflateInit2(m_inflateStream.get(), -15);
}

PacketFrame::~PacketFrame()
{
    inflateEnd(m_inflateStream.get());
}

void PacketFrame::build(OutputMessage& message)
{
    const bool blockLayout = isBlockLayout();

    if (blockLayout) {
        const int padding = 7 - static_cast<int>(message.size() % 8);
        if (padding > 0)
            message.addPaddingBytes(padding, 0);
        message.prependU8(static_cast<uint8_t>(padding));
    }

    if (m_xteaEncryptionEnabled)
        xteaEncrypt(message);

    if (message.getHeaderPos() + message.size() > BufferSize)
        throw stdext::exception(OutputMessage::MaxBufferSizeReached);
    if (m_sequencedPackets) {
        message.prependU32(m_sequenceCounter++);
    } else if (m_checksumEnabled) {
        message.prependU32(adler(message.data() + message.getHeaderPos(), message.size()));
    }

    // Done in 32 bits: a frame whose length does not fit the u16 field is refused, not wrapped.
    const int64_t size = message.size();
    const int64_t length = blockLayout ? (size - 4) / 8 : size;
    if (length > 0xFFFF)
        throw stdext::exception(FrameTooLong);
    message.prependU16(static_cast<uint16_t>(length));
}

void PacketFrame::xteaEncrypt(OutputMessage& message)
{
    if (!isBlockLayout())
        message.prependU16(static_cast<uint16_t>(message.size()));

    const uint32_t remainder = message.size() % 8;
    if (remainder != 0)
        message.addPaddingBytes(static_cast<int>(8 - remainder), 0);

    if (message.getHeaderPos() + message.size() > BufferSize)
        throw stdext::exception(OutputMessage::MaxBufferSizeReached);
    xtea::encrypt(message.data() + message.getHeaderPos(), message.size(), m_xteaKey);
}

int PacketFrame::headerSize() const
{
    // The 4-byte word is read whenever either switch is on, so the header counts it for both.
    const int word = m_checksumEnabled || m_sequencedPackets ? 4 : 0;
    if (isBlockLayout())
        return 3 + word;
    return 2 + word + (m_xteaEncryptionEnabled ? 2 : 0);
}

void PacketFrame::beginRead(InputMessage& message) const
{
    message.reset();
    message.setHeaderSize(static_cast<uint8_t>(headerSize()));
}

uint32_t PacketFrame::receiveLength(InputMessage& message, const uint8_t* bytes, uint16_t count)
{
    uint16_t length = 0;
    try {
        message.fillBuffer(bytes, count);
        length = message.getU16();
    } catch (const stdext::exception& e) {
        logTraced(e.what());
        return 0;
    }

    if (!isBlockLayout() && length == 0) {
        g_logger.error(fmt::format(fmt::runtime(InvalidPacketSize), length));
        return 0;
    }
    const uint32_t rest = isBlockLayout() ? uint32_t(length) * 8 + 4 : length;
    // A length whose frame cannot fit the message buffer is abandoned like a zero length.
    if (message.getReadPos() + rest > BufferSize) {
        g_logger.error(fmt::format(fmt::runtime(InvalidPacketSize), length));
        return 0;
    }
    return rest;
}

bool PacketFrame::receiveBody(InputMessage& message, const uint8_t* bytes, uint32_t count)
{
    try {
        if (message.getReadPos() + count > BufferSize)
            throw stdext::exception(InputMessage::MaxBufferSizeReached);
        message.fillBuffer(bytes, static_cast<uint16_t>(count));
    } catch (const stdext::exception& e) {
        logTraced(e.what());
        return false;
    }
    return unpack(message);
}

bool PacketFrame::unpack(InputMessage& message)
{
    // The message's own errors (a field past the received bytes, an inflated body that does not
    // fit) drop the frame like the checks below; none leaves the network completion.
    try {
        return unpackSteps(message);
    } catch (const stdext::exception& e) {
        logTraced(e.what());
        return false;
    }
}

bool PacketFrame::unpackSteps(InputMessage& message)
{
    bool compressed = false;
    if (m_sequencedPackets) {
        compressed = (message.getU32() & CompressedFlag) != 0;
    } else if (m_checksumEnabled) {
        const uint32_t checksum = message.getU32();
        const uint32_t unread = unreadInBuffer(message);
        if (checksum != adler(message.data() + message.getReadPos(), unread)) {
            std::string header;
            for (uint32_t at = message.getHeaderPos(); at < message.getMaxHeaderSize(); ++at)
                header += fmt::format("{:02X} ", message.data()[at]);
            logTraced(fmt::format(fmt::runtime(InvalidChecksum), header, message.getMessageSize()));
            return false;
        }
    }

    if (m_xteaEncryptionEnabled) {
        const uint32_t encrypted = unreadInBuffer(message);
        if (encrypted % 8 != 0) {
            logTraced(InvalidEncrypted);
            logTraced(DecryptFailed);
            return false;
        }
        const uint32_t start = message.getReadPos();
        xtea::decrypt(message.data() + start, encrypted, m_xteaKey);
        if (!isBlockLayout()) {
            const uint32_t innerLength = message.getU16();
            if (innerLength + 2 > encrypted) {
                logTraced(InvalidDecrypted);
                logTraced(DecryptFailed);
                return false;
            }
            message.setMessageSize(static_cast<uint16_t>(message.getMessageSize() + innerLength + 2 - encrypted));
        } else {
            const uint32_t padding = message.getU8();
            if (padding > encrypted - 1) {
                logTraced(InvalidDecrypted);
                logTraced(DecryptFailed);
                return false;
            }
            // The message ends `padding` bytes before the end of the decrypted bytes.
            message.setMessageSize(static_cast<uint16_t>(start - message.getHeaderPos() + encrypted - padding));
        }
    }

    if (compressed)
        return inflateBody(message);
    return true;
}

bool PacketFrame::inflateBody(InputMessage& message)
{
    // The compressed bytes run from the header reserve to the end of the message.
    const uint32_t end = message.getReadPos() + unreadInBuffer(message);
    const uint32_t start = message.getMaxHeaderSize();
    z_stream_s& stream = *m_inflateStream;
    stream.next_in = message.data() + start;
    stream.avail_in = end > start ? end - start : 0;
    stream.next_out = s_inflateBuffer.data();
    stream.avail_out = BufferSize;

    const int result = inflate(&stream, Z_FINISH);
    const uint32_t produced = BufferSize - stream.avail_out;
    const std::string error = stream.msg ? stream.msg : zError(result);
    // Every frame is a deflate stream of its own, and a failed one must not poison the next.
    inflateReset(&stream);

    if (result != Z_OK && result != Z_STREAM_END) {
        logTraced(fmt::format(fmt::runtime(DecompressFailed), error));
        return false;
    }
    if (produced == 0) {
        logTraced(fmt::format(fmt::runtime(InvalidDecompressedSize), produced));
        return false;
    }
    if (message.getReadPos() + produced > BufferSize)
        throw stdext::exception(InputMessage::MaxBufferSizeReached);
    const uint32_t readPos = message.getReadPos();
    message.fillBuffer(s_inflateBuffer.data(), static_cast<uint16_t>(produced));
    message.setMessageSize(static_cast<uint16_t>(readPos - message.getHeaderPos() + produced));
    return true;
}
