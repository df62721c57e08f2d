/*
 * Plays one sound at a time and, once it has ended, starts the next entry of a queue. enqueue
 * resolves the file name and reshuffles the queue; update, called again and again, drops a
 * finished source and passes the front entry to play. Only stop empties the queue: disable keeps
 * it, so enable can carry on with it at once.
 */
#include "engine/sound/SoundChannel.h"

#include "engine/sound/SoundManager.h"
#include "engine/sound/SoundSource.h"

#include <algorithm>
#include <random>

namespace {

uint32_t randomDeviceSeed()
{
    std::random_device device;
    return device();
}

SoundChannel::SeedSource s_seedSource = &randomDeviceSeed;

bool audioUsable()
{
    return g_sounds.isAudioEnabled();
}

} // namespace

void SoundChannel::setSeedSource(SeedSource source)
{
    s_seedSource = source ? source : &randomDeviceSeed;
}

SoundChannel::~SoundChannel() = default;

SoundSourcePtr SoundChannel::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!audioUsable() || !m_enabled)
        return nullptr;
    if (m_currentSource)
        m_currentSource->stop();
    // An entry gain of 0 is the gain 1; the product, 0 for a silent channel, passes on as it is.
    if (gain == 0)
        gain = 1;
    // An entry gain of 0.5 on a channel gain of 0.4 plays at 0.2.
    m_currentSource = g_sounds.playAtGain(file, fadeTime, gain * m_gain, pitch);
    return m_currentSource;
}

void SoundChannel::enqueue(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (gain == 0)
        gain = 1;
    m_queue.push_back(QueueEntry{g_sounds.resolveSoundFile(file), fadeTime, gain, pitch});
    std::mt19937 generator(s_seedSource());
    std::shuffle(m_queue.begin(), m_queue.end(), generator);
}

void SoundChannel::update()
{
    if (m_currentSource && !m_currentSource->isPlaying())
        m_currentSource.reset();
    if (m_currentSource)
        return;
    if (m_queue.empty() || !audioUsable() || !m_enabled)
        return;
    // A copy, since pop_front destroys the front entry before play needs it.
    const QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    m_queue.push_back(entry);
    play(entry.file, entry.fadeTime, entry.gain, entry.pitch);
}

void SoundChannel::stop(float fadeTime)
{
    m_queue.clear();
    if (!m_currentSource)
        return;
    // A fading source stays current, so update starts nothing new until it has stopped playing.
    if (fadeTime > 0) {
        m_currentSource->setFading(SoundSource::FadingOff, fadeTime);
        return;
    }
    m_currentSource->stop();
    m_currentSource.reset();
}

void SoundChannel::setGain(float gain)
{
    if (m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}

void SoundChannel::enable()
{
    if (m_enabled)
        return;
    m_enabled = true;
    // Starts the next queued sound now rather than at the next poll.
    update();
}

void SoundChannel::disable()
{
    if (!m_enabled)
        return;
    m_enabled = false;
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    if (enabled)
        enable();
    else
        disable();
}
