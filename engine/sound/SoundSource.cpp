/*
 * Wraps one OpenAL source and steps its fades. Setters pass straight through to the library, while
 * gain, effect slot and buffer are also remembered here. setFading only records a fade; update,
 * called regularly, moves the gain along it and stops the source after a fade-out. Fades in all
 * sources read the same replaceable clock.
 */
#include "engine/sound/SoundSource.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/sound/OpenAlTable.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/SoundEffect.h"
#include "engine/sound/SoundMessages.h"

#include <AL/efx.h>

namespace {

float liveSeconds()
{
    return static_cast<float>(stdext::millis()) / 1000.0f;
}

SoundSource::TimeSource s_timeSource = &liveSeconds;

} // namespace

void SoundSource::setTimeSource(TimeSource source)
{
    // Null puts the live clock back.
    s_timeSource = source ? source : &liveSeconds;
}

float SoundSource::currentTime()
{
    return s_timeSource();
}

SoundSource::SoundSource()
{
    g_al.alGenSources(1, &m_sourceId);
    // Under OpenAL's default distance model a source is not attenuated up to this distance, so the
    // manager's streams, placed 128 to either side, play at full gain.
    g_al.alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, 128);
}

// m_sourceId stays 0, which makes the destructor skip the OpenAL source.
SoundSource::SoundSource(WithoutSource) {}

SoundSource::~SoundSource()
{
    SoundSource::removeEffect();
    if (m_sourceId != 0) {
        // A playing source refuses a change of buffer, so it is stopped before the buffer is
        // detached.
        g_al.alSourceStop(m_sourceId);
        releaseBuffer();
        g_al.alDeleteSources(1, &m_sourceId);
    }
}

void SoundSource::releaseBuffer()
{
    if (!m_buffer)
        return;
    // Detached before the reference is dropped: this may be the last one, and OpenAL will not
    // delete a buffer still attached to a source.
    g_al.alSourcei(m_sourceId, AL_BUFFER, 0);
    m_buffer.reset();
}

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    g_al.alSourcei(m_sourceId, AL_BUFFER, static_cast<ALint>(buffer->getBufferId()));
    m_buffer = buffer;
}

void SoundSource::play()
{
    g_al.alSourcePlay(m_sourceId);
}

void SoundSource::stop()
{
    g_al.alSourceStop(m_sourceId);
    // The source is left without a buffer, so setBuffer must come before another play.
    releaseBuffer();
}

bool SoundSource::isBuffering()
{
    // A failed query leaves the playing state in place, so the source counts as buffering.
    ALint state = AL_PLAYING;
    g_al.alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    // Only a stopped source counts as finished; one that is paused or was never started does not.
    return state != AL_STOPPED;
}

bool SoundSource::isPlaying()
{
    return isBuffering();
}

void SoundSource::setLooping(bool looping)
{
    g_al.alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void SoundSource::setRelative(bool relative)
{
    g_al.alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

void SoundSource::setReferenceDistance(float distance)
{
    g_al.alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
}

void SoundSource::setGain(float gain)
{
    g_al.alSourcef(m_sourceId, AL_GAIN, gain);
    // Fade steps come through here too, which is why the target is kept apart in m_fadeGain. A
    // gain set during a fade lasts only until the next step.
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    g_al.alSourcef(m_sourceId, AL_PITCH, pitch);
}

void SoundSource::setPosition(const Point& position)
{
    g_al.alSource3f(m_sourceId, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0);
}

void SoundSource::setVelocity(const Point& velocity)
{
    g_al.alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0);
}

void SoundSource::setRolloff(float rolloff)
{
    g_al.alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, rolloff);
}

void SoundSource::setFading(FadeState state, float fadeTime)
{
    const float now = currentTime();
    float start = now;
    if (m_fadeState != NoFading) {
        const float done = m_fadeTime > 0 ? (now - m_fadeStartTime) / m_fadeTime : 1.0f;
        start = m_fadeState == FadingOn ? now - (1 - done) * fadeTime : now - done * fadeTime;
    }
    // A fade-in that replaces a running one keeps heading for the gain the first was heading for,
    // not for the partial gain it has reached.
    const float fadeGain = state == FadingOn && m_fadeState == FadingOn ? m_fadeGain : m_gain;

    m_fadeState = state;
    m_fadeStartTime = start;
    m_fadeTime = fadeTime;
    m_fadeGain = fadeGain;
    // Cancelling a fade leaves the gain wherever the fade had brought it.
    if (state == NoFading)
        return;
    // A fade of no length ends at once: on its gain for a fade-in, stopped for a fade-out.
    if (fadeTime <= 0) {
        updateFading();
        return;
    }
    if (state == FadingOn)
        setGain(0);
}

void SoundSource::updateFading()
{
    if (m_fadeState == NoFading)
        return;
    const float elapsed = currentTime() - m_fadeStartTime;
    if (m_fadeState == FadingOn) {
        if (elapsed >= m_fadeTime) {
            setGain(m_fadeGain);
            m_fadeState = NoFading;
        } else {
            // Halfway values are linear: 0.5 seconds into a 2-second fade-in to 0.8 the gain is
            // 0.2, and at the same point of a fade-out from 0.8 it is 0.6.
            setGain(elapsed / m_fadeTime * m_fadeGain);
        }
    } else if (m_fadeState == FadingOff) {
        if (elapsed >= m_fadeTime) {
            // Puts back the gain from before the fade, so the source is not left silent for a
            // later play.
            setGain(m_fadeGain);
            stop();
            m_fadeState = NoFading;
        } else {
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
        }
    }
}

void SoundSource::setEffect(const SoundEffectPtr& effect)
{
    if (!effect) {
        removeEffect();
        return;
    }
    m_effectSlot = effect->getSlotId();
    // Clears any error left by an earlier call, so the check below sees only this one's.
    g_al.alGetError();
    g_al.alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
    if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR)
        g_logger.error(fmt::runtime(soundmessages::setEffect), alErrorText(error));
}

void SoundSource::removeEffect()
{
    // Without a slot no effect call is made, so destroying a source that never had an effect stays
    // free of them.
    if (m_effectSlot == 0)
        return;
    m_effectSlot = 0;
    g_al.alGetError();
    g_al.alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR)
        g_logger.error(fmt::runtime(soundmessages::removeEffect), alErrorText(error));
}

void SoundSource::update()
{
    updateFading();
}
