#pragma once

#include "engine/net/Xtea.h"
#include "tests/engine/net/NetTestSupport.h"

#include <cstdint>

namespace nettest {

struct Switches
{
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;
};

// The frame layout written out plainly from its description, independent of the code under test,
// to compute golden frames: the textbook XTEA loop, zlib's adler32 and raw deflate.
void referenceXteaEncrypt(Bytes& bytes, const xtea::Key& key);
Bytes referenceRawDeflate(const Bytes& bytes);
// {u8 padding count P; payload; P zero bytes}, a whole number of 8-byte blocks.
Bytes referenceBlockBody(const Bytes& payload);
Bytes referenceClientFrame(uint16_t version, const Switches& switches, const xtea::Key& key, const Bytes& payload,
                           uint32_t sequence);
// A server frame: from 1405 it always carries the 4-byte word; a compressed payload is marked by
// bit 31 of the sequence word.
Bytes referenceServerFrame(uint16_t version, const Switches& switches, const xtea::Key& key, const Bytes& payload,
                           bool compressed);

} // namespace nettest
