#include "engine/sound/StreamSoundSource.h"

#include "engine/core/Logger.h"
#include "engine/sound/OpenAlTable.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/SoundFile.h"
#include "engine/sound/SoundMessages.h"

#include <cstring>
#include <vector>

namespace {

// Shared by every stream's refills; made at the first and kept until exit.
uint8_t* scratchArea()
{
    static std::vector<uint8_t> area(StreamSoundSource::sideChunkSize);
    return area.data();
}

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
}

StreamSoundSource::~StreamSoundSource()
{
    StreamSoundSource::stop();
}

void StreamSoundSource::play()
{
    m_playing = true;
    if (!m_file) {
        m_waitingFile = true;
        return;
    }
    if (m_eof) {
        m_file->reset();
        m_eof = false;
    }
    ALint queued = 0;
    g_al.alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (int i = 0; i < bufferCount - queued; ++i)
        if (!fillBufferAndQueue(m_buffers[i]->getBufferId()))
            break;
    g_al.alSourcePlay(m_sourceId);
}

void StreamSoundSource::stop()
{
    m_playing = false;
    // A stop before the file arrived cancels the start that the file's delivery would make.
    if (m_waitingFile) {
        m_waitingFile = false;
        return;
    }
    g_al.alSourceStop(m_sourceId);
    releaseBuffer();
    ALint queued = 0;
    g_al.alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for (ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        g_al.alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    }
}

bool StreamSoundSource::isPlaying()
{
    return m_playing;
}

bool StreamSoundSource::fillBufferAndQueue(uint32_t buffer)
{
    if (m_waitingFile || !m_file)
        return false;

    // Any other format than mono or stereo of 8 or 16 bits fails the upload and is logged.
    ALenum format = alBufferFormat(m_file->getChannels(), m_file->getBitsPerSample());
    const int chunk = m_side != 0 ? sideChunkSize : chunkSize;
    uint8_t* scratch = scratchArea();

    int bytes = 0;
    bytes += m_file->read(scratch + bytes, chunk - bytes);
    if (bytes < chunk) {
        m_eof = true;
        if (bytes <= 0)
            return false;
    }

    if (m_side != 0 && format == AL_FORMAT_STEREO16) {
        auto* samples = reinterpret_cast<int16_t*>(scratch);
        const int frames = bytes / 4;
        const int offset = m_side == 1 ? 0 : 1;
        for (int i = 0; i < frames; ++i)
            samples[i] = samples[2 * i + offset];
        bytes /= 2;
        format = AL_FORMAT_MONO16;
    }

    // An error left by an earlier call must not be taken for this upload's.
    g_al.alGetError();
    g_al.alBufferData(buffer, format, scratch, bytes, m_file->getSampleRate());
    if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR)
        g_logger.error(fmt::runtime(soundmessages::refillBuffer), m_file->getName(), alErrorText(error));

    ALuint queued = buffer;
    g_al.alSourceQueueBuffers(m_sourceId, 1, &queued);
    if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR)
        g_logger.error(fmt::runtime(soundmessages::queueBuffer), m_file->getName(), alErrorText(error));

    return bytes >= chunkSize && !m_eof;
}

void StreamSoundSource::update()
{
    if (m_waitingFile)
        return;
    updateFading();

    ALint processed = 0;
    g_al.alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        g_al.alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if (!fillBufferAndQueue(buffer))
            break;
    }

    ALint state = AL_PLAYING;
    g_al.alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    if (state != AL_STOPPED || !m_playing)
        return;

    if (m_eof) {
        stop();
        return;
    }
    // The source ran dry. It restarts now even when this update refilled buffers: a stopped
    // source reports every queued buffer as processed, the ones just queued too, so an update
    // that finds none processed would never come and the file would be read on unheard.
    g_logger.traceError(soundmessages::underrun);
    play();
}
