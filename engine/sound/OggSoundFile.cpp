#include "engine/sound/OggSoundFile.h"

#include "engine/core/Logger.h"
#include "engine/resources/FileStream.h"
#include "engine/sound/SoundMessages.h"
#include "engine/sound/VorbisHeaderCheck.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <limits>

OggSoundFile::OggSoundFile(FileStreamPtr file) : SoundFile(std::move(file)), m_vorbisFile(new OggVorbis_File)
{
    std::memset(m_vorbisFile.get(), 0, sizeof(OggVorbis_File));
}

OggSoundFile::~OggSoundFile()
{
    // Closes the stream through cb_close when the decoder holds it; a zeroed record is left alone.
    ov_clear(m_vorbisFile.get());
}

bool OggSoundFile::prepareOgg()
{
    // Headers the decoder would refuse, or crash on later, are refused before it opens them.
    if (m_file->isCached() && !VorbisHeaderCheck::decodes(m_file->data(), m_file->size())) {
        g_logger.error(fmt::runtime(soundmessages::oggNotSupported), getName());
        return false;
    }
    const ov_callbacks callbacks{&cb_read, &cb_seek, &cb_close, &cb_tell};
    ov_open_callbacks(m_file.get(), m_vorbisFile.get(), nullptr, 0, callbacks);

    const vorbis_info* info = ov_info(m_vorbisFile.get(), -1);
    // The header's rate is an unsigned 32-bit field; one past the signed rate no device plays.
    if (!info || info->rate > std::numeric_limits<int>::max()) {
        g_logger.error(fmt::runtime(soundmessages::oggNotSupported), getName());
        return false;
    }
    m_channels = info->channels;
    m_sampleRate = static_cast<int>(info->rate);
    m_bitsPerSample = 16;
    m_size = measureLinks();
    return true;
}

int64_t OggSoundFile::measureLinks()
{
    // A chained file whose later link changes the channels or the rate would hand out samples of
    // another shape than the first link's: the sound ends before that link, in the size and in
    // every read alike.
    const long links = ov_streams(m_vorbisFile.get());
    m_endLink = links > 0 ? links : 1;
    // Over a chained file the decoder's first reads after the open may start at a later link;
    // a rewind puts them at the first sample, as every later pass starts.
    if (links > 1)
        ov_pcm_seek(m_vorbisFile.get(), 0);
    for (long link = 1; link < links; ++link) {
        const vorbis_info* info = ov_info(m_vorbisFile.get(), static_cast<int>(link));
        if (!info || info->channels != m_channels || info->rate != m_sampleRate) {
            m_endLink = link;
            g_logger.warning(fmt::runtime(soundmessages::formatChangesAtLink), getName(), link);
            break;
        }
    }
    // ov_pcm_total answers a negative error for a stream it cannot measure; the size then stays
    // negative, and such a file is streamed, never loaded whole. Granule positions are the file's
    // own claims, so a sum or a product past 64 bits is taken as unmeasurable too.
    const int64_t frameBytes = int64_t{2} * m_channels;
    int64_t samples = 0;
    for (long link = 0; link < m_endLink; ++link) {
        const ogg_int64_t linkSamples = ov_pcm_total(m_vorbisFile.get(), static_cast<int>(link));
        if (linkSamples < 0)
            return linkSamples;
        if (__builtin_add_overflow(samples, linkSamples, &samples))
            return OV_EINVAL;
    }
    int64_t size = 0;
    if (__builtin_mul_overflow(samples, frameBytes, &size))
        return OV_EINVAL;
    return size;
}

int OggSoundFile::read(void* buffer, int bytes)
{
    if (bytes <= 0)
        return 0;
    auto* out = static_cast<char*>(buffer);
    // The decoder writes whole frames only; a remainder smaller than one frame ends the read.
    const int frameBytes = 2 * (m_channels > 0 ? m_channels : 1);
    int written = 0;
    while (!m_atEndLink && bytes - written >= frameBytes) {
        int section = 0;
        const long got = ov_read(m_vorbisFile.get(), out + written, bytes - written, 0, 2, 1, &section);
        if (got == 0)
            break;
        // A hole is a gap in the pages; decoding goes on after it.
        if (got == OV_HOLE)
            continue;
        if (got < 0) {
            if (!m_decodeErrorLogged) {
                m_decodeErrorLogged = true;
                g_logger.error(fmt::runtime(soundmessages::decodeFailed), getName(), got);
            }
            break;
        }
        // The samples of the link that changes the format are dropped; the sound ends there.
        if (section >= m_endLink) {
            m_atEndLink = true;
            break;
        }
        written += static_cast<int>(got);
    }
    return written;
}

void OggSoundFile::reset()
{
    ov_pcm_seek(m_vorbisFile.get(), 0);
    m_atEndLink = false;
}

size_t OggSoundFile::cb_read(void* ptr, size_t size, size_t count, void* source)
{
    try {
        const int got =
            static_cast<FileStream*>(source)->read(ptr, static_cast<uint32_t>(size), static_cast<uint32_t>(count));
        return got > 0 ? static_cast<size_t>(got) : 0;
    } catch (...) {
        // The decoder is C: an exception must not unwind through it. A failed read is an end.
        return 0;
    }
}

int OggSoundFile::cb_seek(void* source, int64_t offset, int whence)
{
    auto* file = static_cast<FileStream*>(source);
    try {
        int64_t target = 0;
        switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = static_cast<int64_t>(file->tell()) + offset;
            break;
        case SEEK_END:
            target = static_cast<int64_t>(file->size()) + offset;
            break;
        default:
            return -1;
        }
        if (target < 0 || target > static_cast<int64_t>(file->size()))
            return -1;
        file->seek(static_cast<uint32_t>(target));
        return 0;
    } catch (...) {
        return -1;
    }
}

int OggSoundFile::cb_close(void* source)
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch (...) {
    }
    return 0;
}

long OggSoundFile::cb_tell(void* source)
{
    return static_cast<long>(static_cast<FileStream*>(source)->tell());
}
