/*
 * Builds client and server frames and unpacks client ones. A payload becomes a body (plainBody
 * below version 1405, blockBody from there on), is encrypted if XTEA is on, may get a 4-byte
 * header word and last the u16 length in front; unpacking walks these steps backwards. The
 * checksum covers the body as sent, so it is computed after encryption and tested before
 * decryption. The functions keep no state between calls: version, switches and key must match on
 * both sides.
 */
#include "tools/gameserver/FrameReference.h"

#include <zlib.h>

#include <stdexcept>

namespace gameserver {

namespace {

void putU16(Bytes& out, uint16_t value)
{
    out.push_back(value & 0xFF);
    out.push_back(value >> 8);
}

void putU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back((value >> (8 * i)) & 0xFF);
}

Bytes word(uint32_t value)
{
    Bytes out;
    putU32(out, value);
    return out;
}

uint32_t adlerOf(const Bytes& bytes)
{
    return static_cast<uint32_t>(adler32(1, bytes.data(), bytes.size()));
}

// Below 1405: {u16 N; payload; zeros to a multiple of 8}, or the payload itself without XTEA.
Bytes plainBody(const Switches& switches, const xtea::Key& key, const Bytes& payload)
{
    if (!switches.xtea)
        return payload;
    Bytes inner;
    // The length counts the payload alone, which lets the reader drop the zeros: 5 bytes make 2 +
    // 5 = 7 and take one zero to reach 8.
    putU16(inner, static_cast<uint16_t>(payload.size()));
    inner.insert(inner.end(), payload.begin(), payload.end());
    while (inner.size() % 8 != 0)
        inner.push_back(0);
    referenceXteaEncrypt(inner, key);
    return inner;
}

Bytes blockBody(const Switches& switches, const xtea::Key& key, const Bytes& payload)
{
    Bytes body = referenceBlockBody(payload);
    if (switches.xtea)
        referenceXteaEncrypt(body, key);
    return body;
}

} // namespace

void referenceXteaEncrypt(Bytes& bytes, const xtea::Key& key)
{
    // Works in place on whole 8-byte blocks, each on its own; a tail shorter than 8 bytes is left
    // as it is, so callers pad first.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t v[2];
        for (int w = 0; w < 2; ++w)
            v[w] = uint32_t(bytes[at + 4 * w]) | uint32_t(bytes[at + 4 * w + 1]) << 8 |
                   uint32_t(bytes[at + 4 * w + 2]) << 16 | uint32_t(bytes[at + 4 * w + 3]) << 24;
        uint32_t v0 = v[0], v1 = v[1], sum = 0, delta = 0x9E3779B9;
        for (unsigned i = 0; i < 32; i++) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += delta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        v[0] = v0;
        v[1] = v1;
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                bytes[at + 4 * w + b] = (v[w] >> (8 * b)) & 0xFF;
    }
}

void referenceXteaDecrypt(Bytes& bytes, const xtea::Key& key)
{
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t v[2];
        for (int w = 0; w < 2; ++w)
            v[w] = uint32_t(bytes[at + 4 * w]) | uint32_t(bytes[at + 4 * w + 1]) << 8 |
                   uint32_t(bytes[at + 4 * w + 2]) << 16 | uint32_t(bytes[at + 4 * w + 3]) << 24;
        // Starts from the sum that encryption ends with, 32 times delta modulo 2^32 (0xC6EF3720),
        // and undoes the rounds in reverse, v1 before v0.
        uint32_t v0 = v[0], v1 = v[1], delta = 0x9E3779B9, sum = delta * 32;
        for (unsigned i = 0; i < 32; i++) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= delta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        v[0] = v0;
        v[1] = v1;
        for (int w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b)
                bytes[at + 4 * w + b] = (v[w] >> (8 * b)) & 0xFF;
    }
}

Bytes referenceRawDeflate(const Bytes& bytes)
{
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate: no header and no trailing checksum, with a
    // window of 2^15 bytes.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
    // complete the stream.
    Bytes out(deflateBound(&stream, bytes.size()));
    stream.next_in = const_cast<uint8_t*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Frees zlib's state before the result is judged, so that the throw does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

Bytes referenceBlockBody(const Bytes& payload)
{
    // The count byte takes a place in the blocks too: 5 payload bytes get 2 zeros (1 + 5 + 2 = 8),
    // 7 get none, 8 get 7 (16 in all).
    const size_t padding = 7 - payload.size() % 8;
    Bytes body;
    body.push_back(static_cast<uint8_t>(padding));
    body.insert(body.end(), payload.begin(), payload.end());
    body.insert(body.end(), padding, 0);
    return body;
}

Bytes referenceClientFrame(uint16_t version, const Switches& switches, const xtea::Key& key, const Bytes& payload,
                           uint32_t sequence)
{
    const bool blockLayout = version >= 1405;
    const Bytes body = blockLayout ? blockBody(switches, key, payload) : plainBody(switches, key, payload);
    Bytes header;
    // There is one word at most, and the sequence number wins when both switches are on.
    if (switches.sequenced)
        header = word(sequence);
    else if (switches.checksum)
        header = word(adlerOf(body));
    const int size = static_cast<int>(header.size() + body.size());
    Bytes frame;
    // size includes the header word, which the block count leaves out: 4 + 16 bytes give 2.
    putU16(frame, static_cast<uint16_t>(blockLayout ? (size - 4) / 8 : size));
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

Bytes referenceServerFrame(uint16_t version, const Switches& switches, const xtea::Key& key, const Bytes& payload,
                           bool compressed)
{
    const bool blockLayout = version >= 1405;
    // Compression comes first, so padding and encryption apply to the deflated bytes. Only a
    // sequenced header tells the receiver about it.
    const Bytes carried = compressed ? referenceRawDeflate(payload) : payload;
    const Bytes body = blockLayout ? blockBody(switches, key, carried) : plainBody(switches, key, carried);
    Bytes header;
    if (switches.sequenced)
        header = word(compressed ? 0x80000007u : 0x00000007u); // bits 0..30 are not checked
    else if (switches.checksum)
        header = word(adlerOf(body));
    else if (blockLayout)
        header = word(0xDEADBEEF);
    Bytes frame;
    putU16(frame, static_cast<uint16_t>(blockLayout ? body.size() / 8 : header.size() + body.size()));
    frame.insert(frame.end(), header.begin(), header.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

size_t referenceClientFrameSize(uint16_t version, const Bytes& bytes)
{
    if (bytes.size() < 2)
        return 0;
    const size_t length = size_t(bytes[0]) | size_t(bytes[1]) << 8;
    // From 1405 the length counts the 8-byte blocks behind the 4-byte word.
    const size_t rest = version >= 1405 ? length * 8 + 4 : length;
    // The result includes the 2 length bytes: a length field of 2 needs 2 + 2 * 8 + 4 = 22 bytes
    // from 1405 on, and 4 below.
    return bytes.size() >= 2 + rest ? 2 + rest : 0;
}

std::optional<Bytes> referenceUnpackClientFrame(uint16_t version, const Switches& switches, const xtea::Key& key,
                                                const Bytes& frame)
{
    const bool blockLayout = version >= 1405;
    // Bytes left over behind the frame are refused: the caller hands in exactly one.
    if (referenceClientFrameSize(version, frame) != frame.size())
        return std::nullopt;
    size_t at = 2;
    if (switches.sequenced || switches.checksum) {
        if (frame.size() < at + 4)
            return std::nullopt;
        const uint32_t word = uint32_t(frame[at]) | uint32_t(frame[at + 1]) << 8 | uint32_t(frame[at + 2]) << 16 |
                              uint32_t(frame[at + 3]) << 24;
        at += 4;
        // A sequence word is stepped over without a look at its value.
        if (!switches.sequenced && word != adlerOf(Bytes(frame.begin() + at, frame.end())))
            return std::nullopt;
    }
    Bytes body(frame.begin() + at, frame.end());
    if (switches.xtea) {
        if (body.size() % 8 != 0)
            return std::nullopt;
        referenceXteaDecrypt(body, key);
    }
    if (blockLayout) {
        // The first byte is the padding count: a 16-byte body that starts with 3 yields 12 payload
        // bytes. The padding's own values are not checked.
        if (body.empty() || body[0] > 7 || body.size() < 1 + size_t(body[0]))
            return std::nullopt;
        return Bytes(body.begin() + 1, body.end() - body[0]);
    }
    if (!switches.xtea)
        return body;
    if (body.size() < 2)
        return std::nullopt;
    const size_t inner = size_t(body[0]) | size_t(body[1]) << 8;
    // Bytes behind the inner length are padding and are dropped unchecked.
    if (body.size() < 2 + inner)
        return std::nullopt;
    return Bytes(body.begin() + 2, body.begin() + 2 + static_cast<std::ptrdiff_t>(inner));
}

} // namespace gameserver
