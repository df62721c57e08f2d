/*
 * Turns a file name into a running OpenAL source and looks after it until it ends. playAtGain
 * resolves the name, then either attaches a buffer that preload left in m_buffers or builds a pair
 * of streams whose files are opened by jobs recorded in m_streamFiles. The source joins m_sources
 * at once, possibly before its file is there. Each poll that is due hands over opened files,
 * updates the sources and drops the finished ones. init has to open the device and context before
 * anything is heard, and terminate releases what is held here while that context still exists.
 */
#include "engine/sound/SoundManager.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/sound/CombinedSoundSource.h"
#include "engine/sound/OpenAlTable.h"
#include "engine/sound/SoundBuffer.h"
#include "engine/sound/SoundChannel.h"
#include "engine/sound/SoundEffect.h"
#include "engine/sound/SoundFile.h"
#include "engine/sound/SoundMessages.h"
#include "engine/sound/StreamSoundSource.h"

#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

SoundManager g_sounds;

namespace {

std::string alcErrorText(ALCdevice* device)
{
    // Asking for the error also clears it. A null text becomes an empty string, because
    // std::string cannot be built from a null pointer.
    const ALCchar* text = g_al.alcGetString(device, g_al.alcGetError(device));
    return text ? text : "";
}

} // namespace

SoundManager::~SoundManager()
{
    // At exit the library may be gone: only memory is released. Sources still held here make
    // calls without a context, which the library ignores.
    m_streamFiles.clear();
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();
}

void SoundManager::ensureContext()
{
    // OpenAL calls act on whichever context is current, so this runs before work on sources or
    // buffers. Without a context it changes nothing.
    if (m_context)
        g_al.alcMakeContextCurrent(m_context);
}

void SoundManager::init()
{
    // The poll's own state starts afresh with each opening.
    m_lastPoll = 0;
    m_erasedSources = 0;
    // OpenAL Soft logs its own errors to standard error, a missing device among them, where the
    // line below already says what matters. It reads its log level once, at its first call, which
    // this is; a level the user set is kept.
    ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    m_device = g_al.alcOpenDevice(nullptr);
    if (!m_device) {
        g_logger.error(soundmessages::openDevice);
        return;
    }
    m_context = g_al.alcCreateContext(m_device, nullptr);
    // The device stays open here; terminate closes it even when no context was made.
    if (!m_context) {
        g_logger.error(fmt::runtime(soundmessages::createContext), alcErrorText(m_device));
        return;
    }
    // A failure is only logged and the context is kept, so the next ensureContext tries again.
    if (g_al.alcMakeContextCurrent(m_context) == ALC_FALSE)
        g_logger.error(fmt::runtime(soundmessages::makeContextCurrent), alcErrorText(m_device));
}

void SoundManager::terminate()
{
    ensureContext();
    // Ensures that no open job is still running when its result is dropped; this blocks until the
    // slowest file has been opened.
    for (const auto& [stream, job] : m_streamFiles)
        job.wait();
    m_streamFiles.clear();
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();
    // init does not turn the switch back on, so after a reopening nothing plays until it is
    // enabled again.
    m_audioEnabled = false;

    // A context must not be current when it is destroyed, and a device cannot be closed while it
    // still has one, hence the order of these steps.
    g_al.alcMakeContextCurrent(nullptr);
    if (m_context) {
        g_al.alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        g_al.alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

void SoundManager::poll()
{
    const int64_t now = g_clock.millis();
    // With the last poll at 1000, a call at 1099 returns and one at 1100 goes on.
    if (now - m_lastPoll < pollIntervalMillis)
        return;
    m_lastPoll = now;
    ensureContext();

    for (auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
        if (!it->second.isReady()) {
            ++it;
            continue;
        }
        SoundFilePtr file;
        try {
            file = it->second.get();
        } catch (const std::exception&) {
            // Reported by the job's handle; the stream gets no file.
        }
        // Refers to the map's own key, so it must not be used after the erase below.
        const StreamSoundSourcePtr& stream = it->first;
        if (file) {
            stream->setFile(file);
            // Set when play came before the file. It is cleared before playing because a waiting
            // stream refuses to fill its buffers; a stream stopped in the meantime has lost the
            // flag and stays silent.
            if (stream->isWaitingFile()) {
                stream->setWaitingFile(false);
                stream->play();
            }
        } else {
            stream->stop();
        }
        it = m_streamFiles.erase(it);
    }

    for (auto it = m_sources.begin(); it != m_sources.end();) {
        const SoundSourcePtr& source = *it;
        // Updated before the check, so a source whose fade-out ends in this step is dropped in the
        // same poll.
        source->update();
        if (source->isPlaying()) {
            ++it;
            continue;
        }
        it = m_sources.erase(it);
        ++m_erasedSources;
    }

    for (const auto& [id, channel] : m_channels)
        channel->update();

    if (m_context)
        g_al.alcProcessContext(m_context);

    // The 26th removal triggers the collection. Script references can keep a removed source, and
    // with it its OpenAL source, alive until then.
    if (m_erasedSources > collectAfterRemovals) {
        m_erasedSources = 0;
        g_lua.collectGarbage();
    }
}

std::string SoundManager::resolveSoundFile(const std::string& file) const
{
    // The resolved path is the key of m_buffers, so preload, isCached and playAtGain must all get
    // it here to agree.
    return g_resources.resolvePath(ResourceManager::guessFilePath(file, "ogg"));
}

bool SoundManager::isCached(const std::string& file) const
{
    return m_buffers.contains(resolveSoundFile(file));
}

SoundSourcePtr SoundManager::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (gain == 0)
        gain = 1;
    return playAtGain(file, fadeTime, gain, pitch);
}

SoundSourcePtr SoundManager::playAtGain(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!m_audioEnabled)
        return nullptr;
    ensureContext();
    if (pitch == 0)
        pitch = 1;

    const std::string name = resolveSoundFile(file);
    SoundSourcePtr source;
    // Each play of a preloaded file gets its own source on the shared buffer, so the same sound
    // can overlap itself.
    if (const auto cached = m_buffers.find(name); cached != m_buffers.end()) {
        source = std::make_shared<SoundSource>();
        source->setBuffer(cached->second);
    } else {
        try {
            source = createSoundSource(name);
        } catch (const std::exception& e) {
            g_logger.error(fmt::runtime(soundmessages::loadSource), e.what());
        }
    }
    // A streamed file that cannot be opened does not end up here: the caller gets a source, and
    // poll stops its streams once the job has failed.
    if (!source) {
        g_logger.error(fmt::runtime(soundmessages::unableToPlay), name);
        return nullptr;
    }

    source->setName(name);
    source->setRelative(true);
    // The gain must come before the fade, which takes the current gain as its target: at gain 0.5
    // with a fade of 2 seconds, a buffered sound is at 0.25 after one second.
    source->setGain(gain);
    source->setPitch(pitch);
    if (fadeTime > 0)
        source->setFading(SoundSource::FadingOn, fadeTime);
    source->play();
    m_sources.push_back(source);
    return source;
}

SoundSourcePtr SoundManager::createSoundSource(const std::string& name)
{
    auto combined = std::make_shared<CombinedSoundSource>();
    for (const int side : {1, 2}) {
        auto stream = std::make_shared<StreamSoundSource>();
        stream->setSide(side);
        g_al.alSourcei(stream->getSourceId(), AL_SOURCE_RELATIVE, AL_TRUE);
        // Side 1 sits to the left of the listener and side 2 to the right. Each has its own job
        // and its own open file, since the two streams read independently.
        g_al.alSource3f(stream->getSourceId(), AL_POSITION, side == 1 ? -128.0f : 128.0f, 0, 0);
        combined->addSource(stream);
        m_streamFiles.emplace(stream, g_asyncDispatcher.submit([name]() -> SoundFilePtr {
            try {
                return SoundFile::loadSoundFile(name);
            } catch (const std::exception& e) {
                g_logger.error(e.what());
                return nullptr;
            }
        }));
    }
    return combined;
}

void SoundManager::preload(const std::string& file)
{
    const std::string name = resolveSoundFile(file);
    if (m_buffers.contains(name))
        return;
    ensureContext();

    const SoundFilePtr soundFile = SoundFile::loadSoundFile(name);
    // A size that is not positive is one the decoder could not measure (or one past 64 bits): such a
    // file streams. Any size preloaded fits the 32-bit count of the read and the upload.
    static_assert(maxPreloadSize <= std::numeric_limits<int>::max());
    // The limit counts decoded bytes: 16-bit stereo at 44100 Hz takes 176400 a second, so only
    // about 0.57 seconds of it fit.
    if (!soundFile || soundFile->getSize() <= 0 || soundFile->getSize() > maxPreloadSize)
        return;

    auto buffer = std::make_shared<SoundBuffer>();
    const ALenum format = alBufferFormat(soundFile->getChannels(), soundFile->getBitsPerSample());
    if (format == AL_NONE) {
        g_logger.error(fmt::runtime(soundmessages::sampleFormat), soundFile->getName());
        return;
    }

    const int size = static_cast<int>(soundFile->getSize());
    std::vector<uint8_t> samples(static_cast<size_t>(size));
    if (soundFile->read(samples.data(), size) == 0) {
        g_logger.error(fmt::runtime(soundmessages::fillBufferFor), soundFile->getName());
        return;
    }

    // An error left by an earlier call must not be taken for this upload's.
    g_al.alGetError();
    g_al.alBufferData(buffer->getBufferId(), format, samples.data(), size, soundFile->getSampleRate());
    if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR) {
        g_logger.error(fmt::runtime(soundmessages::fillBuffer), alErrorText(error));
        return;
    }
    // Stored only after a successful upload, so a file whose preload failed is still streamed by
    // playAtGain.
    m_buffers[name] = std::move(buffer);
}

void SoundManager::stopAll()
{
    ensureContext();
    // Stopped sources stay in the list; the next poll that is due removes them.
    for (const auto& source : m_sources)
        source->stop();
    for (const auto& [id, channel] : m_channels)
        channel->stop(0);
}

SoundChannelPtr SoundManager::getChannel(int id)
{
    ensureContext();
    SoundChannelPtr& channel = m_channels[id];
    if (!channel)
        channel = std::make_shared<SoundChannel>(id);
    return channel;
}

SoundEffectPtr SoundManager::createSoundEffect()
{
    auto effect = std::make_shared<SoundEffect>(m_device);
    effect->init();
    return effect;
}

bool SoundManager::isEaxEnabled() const
{
    return g_al.alGetEnumValue("AL_EFFECT_EAXREVERB") != 0;
}

void SoundManager::setAudioEnabled(bool enabled)
{
    if (m_audioEnabled == enabled)
        return;
    // Switching on restarts nothing: it only lets later plays through.
    m_audioEnabled = enabled;
    if (enabled)
        return;
    ensureContext();
    for (const auto& source : m_sources)
        source->stop();
}

void SoundManager::enableAudio()
{
    if (!m_audioEnabled)
        m_audioEnabled = true;
}

void SoundManager::disableAudio()
{
    if (m_audioEnabled)
        setAudioEnabled(false);
}

bool SoundManager::isAudioEnabled() const
{
    return m_device && m_context && m_audioEnabled;
}

void SoundManager::setPosition(const Point& position)
{
    // Moves only sources that are not listener-relative, which those started by playAtGain are not
    // by default.
    g_al.alListener3f(AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0);
}
