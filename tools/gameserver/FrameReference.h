#pragma once

#include "engine/net/Xtea.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gameserver {

using Bytes = std::vector<uint8_t>;

// The switches of a frame, as the protocol turns them on.
struct Switches
{
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;
};

// The frame layout written out plainly from its description, independent of the code under test,
// to compute golden frames: the textbook XTEA loop, zlib's adler32 and raw deflate.
void referenceXteaEncrypt(Bytes& bytes, const xtea::Key& key);
void referenceXteaDecrypt(Bytes& bytes, const xtea::Key& key);
Bytes referenceRawDeflate(const Bytes& bytes);
// {u8 padding count P; payload; P zero bytes}, a whole number of 8-byte blocks.
Bytes referenceBlockBody(const Bytes& payload);
Bytes referenceClientFrame(uint16_t version, const Switches& switches, const xtea::Key& key, const Bytes& payload,
                           uint32_t sequence);
// A server frame: from 1405 it always carries the 4-byte word; a compressed payload is marked by
// bit 31 of the sequence word.
Bytes referenceServerFrame(uint16_t version, const Switches& switches, const xtea::Key& key, const Bytes& payload,
                           bool compressed);

// The payload of a client frame under these switches, or nothing when the frame does not hold
// together (a length that does not match, a bad checksum or padding, a body that is not whole blocks).
std::optional<Bytes> referenceUnpackClientFrame(uint16_t version, const Switches& switches, const xtea::Key& key,
                                                const Bytes& frame);
// The bytes of one whole client frame at the front of `bytes` (its length field read by the
// version's rule), or 0 while it is not complete.
size_t referenceClientFrameSize(uint16_t version, const Bytes& bytes);

} // namespace gameserver
