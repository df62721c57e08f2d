#pragma once

#include <cstddef>
#include <cstdint>

// Looks through an Ogg file held in memory, before the decoder opens it, for a Vorbis setup header
// that libvorbis accepts but cannot decode with: a codebook whose codeword lengths do not fill its
// code tree exactly. The decoder opens such a file, fails to build the book at the first audio
// packet, and decodes the next one with emptied books, dividing by zero and ending the process.
// Every Vorbis stream of the file is looked at (each link of a chain). A header this check cannot
// read is left to the decoder, which refuses it when it opens the file. Pure; any thread.
class VorbisSetupCheck
{
public:
    // False when a setup header in the `size` bytes at `bytes` has a codebook the decoder cannot build.
    static bool decodesSafely(const uint8_t* bytes, size_t size);
};
