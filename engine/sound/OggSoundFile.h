#pragma once

#include "engine/sound/SoundFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct OggVorbis_File;

// An Ogg Vorbis file decoded by libvorbisfile from its stream, which is held whole in memory.
// The four callbacks read, seek, tell and close that stream; none lets an exception into the
// decoder. Same threads and ownership as SoundFile.
class OggSoundFile : public SoundFile
{
public:
    explicit OggSoundFile(FileStreamPtr file);
    ~OggSoundFile() override;

    // Opens the decoder on the stream and takes channels, rate and size from it; false (after
    // "ogg file not supported: {}") when the decoder finds no Vorbis stream, when a link's headers
    // do not decode (VorbisHeaderCheck, on the cached stream) or the rate passes the signed range.
    bool prepareOgg();

    int read(void* buffer, int bytes) override;
    void reset() override;

    // The decoder's data-source callbacks; `source` is the FileStream.
    static size_t cb_read(void* ptr, size_t size, size_t count, void* source);
    static int cb_seek(void* source, int64_t offset, int whence);
    static int cb_close(void* source);
    static long cb_tell(void* source);

private:
    // The decoded size of the links up to the first that changes channels or rate, which becomes
    // the end (logged once); negative when the decoder cannot measure it or it passes 64 bits.
    int64_t measureLinks();

    std::unique_ptr<OggVorbis_File> m_vorbisFile;
    // The first link not played, and whether a read has reached it since the last rewind.
    long m_endLink = 1;
    bool m_atEndLink = false;
    // A decoding error is logged once per file; later reads stop at it silently.
    bool m_decodeErrorLogged = false;
};
