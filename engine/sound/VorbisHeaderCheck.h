#pragma once

#include <cstddef>
#include <cstdint>

// Reads the headers of every link of an Ogg Vorbis file held in memory, with libvorbis itself,
// before libvorbisfile opens the file. Two faults of those libraries are kept away this way:
// libvorbisfile leaks memory on every open that fails at a link's headers, and libvorbis accepts a
// setup whose codebooks it cannot build, fails at the first audio packet and, at the next, decodes
// with emptied books and divides by zero, ending the process. A link is the run of first pages
// that starts it; the stream decoded is its first whose first packet is a Vorbis identification
// header, as libvorbisfile picks it. Pure; any thread.
class VorbisHeaderCheck
{
public:
    // True when every link has a Vorbis stream whose three headers libvorbis takes and whose
    // decoder it can set up, and the last page belongs to a stream of the last link; false when
    // the file is to be refused before it is opened.
    static bool decodes(const uint8_t* bytes, size_t size);
};
