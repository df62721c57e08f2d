#include "engine/sound/VorbisSetupCheck.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Reads the bits of a Vorbis packet, least significant first. Reading past the end sets `failed`
// and yields zeros, so a walk checks once per step rather than at every field.
class BitReader
{
public:
    BitReader(const unsigned char* data, long size) : m_data(data), m_bits(static_cast<uint64_t>(size) * 8) {}

    uint32_t read(int count)
    {
        if (m_position + static_cast<uint64_t>(count) > m_bits) {
            m_failed = true;
            m_position = m_bits;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++m_position)
            value |= static_cast<uint32_t>(m_data[m_position / 8] >> (m_position % 8) & 1) << i;
        return value;
    }

    // Passes over `count` bits without reading them; false when the packet is shorter.
    bool skip(uint64_t count)
    {
        if (count > m_bits - m_position) {
            m_failed = true;
            return false;
        }
        m_position += count;
        return true;
    }

    bool failed() const { return m_failed; }

private:
    const unsigned char* m_data;
    uint64_t m_bits;
    uint64_t m_position = 0;
    bool m_failed = false;
};

int bitsFor(uint32_t value)
{
    int bits = 0;
    for (; value; value >>= 1)
        ++bits;
    return bits;
}

// r^dimensions, or anything above `limit` once it passes it.
uint64_t powerUpTo(uint64_t r, uint32_t dimensions, uint64_t limit)
{
    uint64_t power = 1;
    for (uint32_t i = 0; i < dimensions && power <= limit; ++i)
        power *= r;
    return power;
}

// The greatest r with r^dimensions <= entries: the number of values of a lattice book. Zero
// dimensions give none, as the decoder takes it.
uint64_t latticeValues(uint32_t entries, uint32_t dimensions)
{
    if (dimensions == 0 || entries == 0)
        return 0;
    auto values = static_cast<uint64_t>(std::floor(std::pow(double(entries), 1.0 / dimensions)));
    // The floating-point guess may be one off either way.
    while (values > 1 && powerUpTo(values, dimensions, entries) > entries)
        --values;
    while (powerUpTo(values + 1, dimensions, entries) <= entries)
        ++values;
    return std::max<uint64_t>(values, 1);
}

// Whether the codeword lengths of one codebook fill its code tree exactly, as the decoder needs to
// build the book: an entry of length n takes 2^(32-n) of 2^32 leaves. A book with no used entry is
// never built; a book of one used entry builds only when that entry's length is one bit.
class CodeTree
{
public:
    void add(uint32_t length, uint64_t entries = 1)
    {
        m_used += entries;
        m_leaves += entries << (32 - length);
    }
    bool builds() const
    {
        if (m_used <= 1)
            return m_used == 0 || m_leaves == uint64_t{1} << 31;
        return m_leaves == uint64_t{1} << 32;
    }

private:
    uint64_t m_used = 0;
    uint64_t m_leaves = 0;
};

enum class Verdict
{
    Safe,
    Unsafe,
    // The header does not follow the format; the decoder refuses it on its own.
    Unreadable,
};

// Walks the codebooks of a setup packet and checks that each one's code tree builds.
Verdict checkSetup(const ogg_packet& packet)
{
    if (packet.bytes < 7 || packet.packet[0] != 5 || std::memcmp(packet.packet + 1, "vorbis", 6) != 0)
        return Verdict::Unreadable;
    BitReader bits(packet.packet + 7, packet.bytes - 7);

    for (uint32_t books = bits.read(8) + 1; books > 0; --books) {
        if (bits.read(24) != 0x564342)
            return Verdict::Unreadable;
        const uint32_t dimensions = bits.read(16);
        const uint32_t entries = bits.read(24);
        // The decoder's own bound, which also keeps the value count below 2^24.
        if (bitsFor(dimensions) + bitsFor(entries) > 24)
            return Verdict::Unreadable;
        CodeTree tree;
        if (bits.read(1)) {
            // Ordered: runs of entries of one length each, the length growing by one per run.
            for (uint32_t entry = 0, length = bits.read(5) + 1; entry < entries && !bits.failed(); ++length) {
                const uint32_t run = bits.read(bitsFor(entries - entry));
                if (length > 32 || run > entries - entry)
                    return Verdict::Unreadable;
                tree.add(length, run);
                entry += run;
            }
        } else {
            const bool sparse = bits.read(1) != 0;
            for (uint32_t entry = 0; entry < entries && !bits.failed(); ++entry)
                if (!sparse || bits.read(1))
                    tree.add(bits.read(5) + 1);
        }
        const uint32_t lookup = bits.read(4);
        if (lookup > 2)
            return Verdict::Unreadable;
        if (lookup != 0) {
            bits.read(32);
            bits.read(32);
            const uint32_t valueBits = bits.read(4) + 1;
            bits.read(1);
            const uint64_t values =
                lookup == 1 ? latticeValues(entries, dimensions) : uint64_t{entries} * dimensions;
            bits.skip(values * valueBits);
        }
        if (bits.failed())
            return Verdict::Unreadable;
        if (!tree.builds())
            return Verdict::Unsafe;
    }
    return Verdict::Safe;
}

// The header packets of one logical stream, read until its setup header has been checked.
struct StreamHeaders
{
    explicit StreamHeaders(int serial) { ogg_stream_init(&state, serial); }
    ~StreamHeaders() { ogg_stream_clear(&state); }
    StreamHeaders(const StreamHeaders&) = delete;
    StreamHeaders& operator=(const StreamHeaders&) = delete;

    ogg_stream_state state;
    int packets = 0;
};

bool isVorbisIdentification(const ogg_packet& packet)
{
    return packet.bytes >= 7 && packet.packet[0] == 1 && std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
}

} // namespace

bool VorbisSetupCheck::decodesSafely(const uint8_t* bytes, size_t size)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The streams whose setup header is still to come, by serial number.
    std::unordered_map<int, std::unique_ptr<StreamHeaders>> streams;
    bool safe = true;
    // Fed in slices, so that the copy the page reader keeps stays small beside the file.
    constexpr size_t slice = 64 * 1024;
    for (size_t offset = 0; safe && offset < size;) {
        const size_t length = std::min(slice, size - offset);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(length));
        if (!buffer)
            break;
        std::memcpy(buffer, bytes + offset, length);
        ogg_sync_wrote(&sync, static_cast<long>(length));
        offset += length;

        ogg_page page;
        while (safe && ogg_sync_pageout(&sync, &page) != 0) {
            const int serial = ogg_page_serialno(&page);
            // A first page starts a stream afresh, as the next link of a chain may reuse a serial.
            if (ogg_page_bos(&page))
                streams[serial] = std::make_unique<StreamHeaders>(serial);
            const auto found = streams.find(serial);
            if (found == streams.end())
                continue;
            StreamHeaders& stream = *found->second;
            ogg_stream_pagein(&stream.state, &page);
            bool finished = false;
            ogg_packet packet;
            while (!finished && ogg_stream_packetout(&stream.state, &packet) == 1) {
                // The first packet says whether this is a Vorbis stream; the third is its setup.
                if (stream.packets == 0 && !isVorbisIdentification(packet)) {
                    finished = true;
                } else if (stream.packets == 2) {
                    safe = checkSetup(packet) != Verdict::Unsafe;
                    finished = true;
                }
                ++stream.packets;
            }
            if (finished)
                streams.erase(found);
        }
    }
    ogg_sync_clear(&sync);
    return safe;
}
