#pragma once

#include "engine/net/Xtea.h"
#include "engine/net/declarations.h"

#include <cstdint>
#include <memory>
#include <string_view>

struct z_stream_s;

// The game packet frame of one protocol: the length field, the 4-byte word (Adler-32 checksum or
// sequence number), the XTEA body with its padding and, from the server, the raw-deflate body.
// It holds the protocol's switches, key, sequence counter and inflate stream, builds a client
// frame in place in an OutputMessage and unpacks a server frame in place in an InputMessage. The
// layout follows the client version (clientversion::current) read at each step. Owned by its
// protocol; used on the logic thread only (the inflate output area is shared by all frames).
class PacketFrame
{
public:
    static constexpr std::string_view InvalidPacketSize = "invalid packet size = {}";
    static constexpr std::string_view InvalidChecksum =
        "got a network message with invalid checksum, header: {}, size: {}";
    static constexpr std::string_view InvalidEncrypted = "invalid encrypted network message";
    static constexpr std::string_view InvalidDecrypted = "invalid decrypted network message";
    static constexpr std::string_view DecryptFailed = "failed to decrypt message";
    static constexpr std::string_view DecompressFailed = "failed to decompress message - {}";
    static constexpr std::string_view InvalidDecompressedSize = "invalid size of decompressed message - {}";
    static constexpr std::string_view FrameTooLong = "network message too long for its frame";
    static constexpr uint32_t CompressedFlag = 0x80000000u;

    PacketFrame();
    ~PacketFrame();
    PacketFrame(const PacketFrame&) = delete;
    PacketFrame& operator=(const PacketFrame&) = delete;

    // The switches are only ever switched on.
    void enableChecksum() { m_checksumEnabled = true; }
    void enableSequencedPackets() { m_sequencedPackets = true; }
    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    bool isChecksumEnabled() const { return m_checksumEnabled; }
    bool isSequencedPackets() const { return m_sequencedPackets; }
    bool isXteaEncryptionEnabled() const { return m_xteaEncryptionEnabled; }

    void setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { m_xteaKey = {a, b, c, d}; }
    const xtea::Key& getXteaKey() const { return m_xteaKey; }
    uint32_t getSequenceCounter() const { return m_sequenceCounter; }

    // Turns a message whose body was written behind the header reserve into a complete frame in
    // the same buffer (getBuffer is then the frame). Throws the message's write errors, or
    // FrameTooLong when the length field cannot hold the frame; nothing is sent then.
    void build(OutputMessage& message);
    // Pads and encrypts the message in place (the XTEA steps of build).
    void xteaEncrypt(OutputMessage& message);

    // Bytes of the frame header in front of the payload, by the switches as they are now.
    int headerSize() const;
    // Prepares the message for the next frame: reset, then room for the header.
    void beginRead(InputMessage& message) const;
    // Takes the two length bytes and answers how many bytes the rest of the frame has, or 0 when
    // the frame is abandoned (logged; no further read is to be started).
    uint32_t receiveLength(InputMessage& message, const uint8_t* bytes, uint16_t count);
    // Takes the rest of the frame and unpacks it. False when the frame is dropped (logged); true
    // when the payload is ready at the read position.
    bool receiveBody(InputMessage& message, const uint8_t* bytes, uint32_t count);
    // The unpacking steps alone, on a message that already holds the whole frame.
    bool unpack(InputMessage& message);

private:
    bool unpackSteps(InputMessage& message);
    bool inflateBody(InputMessage& message);

    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEncryptionEnabled = false;
    xtea::Key m_xteaKey{};
    uint32_t m_sequenceCounter = 0;
    std::unique_ptr<z_stream_s> m_inflateStream;
};
