#pragma once

#include "engine/core/Point.h"
#include "engine/core/WorkerPool.h"
#include "engine/sound/SoundCatalogue.h"
#include "engine/sound/declarations.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct ALCdevice_struct;
struct ALCcontext_struct;

// The program's sound (g_sounds): owns the OpenAL device and context, plays preloaded files from
// whole buffers and streams every other file, opens streamed files on the worker pool, drives the
// live sources from the application poll and holds the audio switch. Everything runs on the
// thread that polls the application; only the file-open jobs run elsewhere. A static global.
class SoundManager
{
public:
    // Files whose decoded size is at most this are loaded whole by preload.
    static constexpr int64_t maxPreloadSize = 100000;
    static constexpr int64_t pollIntervalMillis = 100;
    // Removed sources between two garbage collections of the script state.
    static constexpr uint8_t collectAfterRemovals = 25;

    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    void init();
    void terminate();
    void poll();

    SoundSourcePtr play(const std::string& file, float fadeTime = 0, float gain = 0, float pitch = 0);
    // As play, with the gain passed on as it is (a channel's product of gains, 0 for silence).
    SoundSourcePtr playAtGain(const std::string& file, float fadeTime, float gain, float pitch);
    void preload(const std::string& file);
    void stopAll();

    // The channel of that number, made on first request; any number is valid.
    SoundChannelPtr getChannel(int id);

    // A reverb effect; one without objects when EFX cannot be used.
    SoundEffectPtr createSoundEffect();
    bool isEaxEnabled() const;

    // The sound catalogue; terminate leaves it as it is.
    bool loadClientFiles(const std::string& directory) { return m_catalogue.loadClientFiles(directory); }
    std::string getAudioFileNameById(int id) const { return m_catalogue.getAudioFileNameById(id); }
    const SoundCatalogue& getCatalogue() const { return m_catalogue; }

    void enableAudio();
    void disableAudio();
    void setAudioEnabled(bool enabled);
    bool isAudioEnabled() const;

    void setPosition(const Point& position);

    std::string resolveSoundFile(const std::string& file) const;
    SoundSourcePtr createSoundSource(const std::string& name);

    ALCdevice_struct* getDevice() const { return m_device; }
    ALCcontext_struct* getContext() const { return m_context; }
    const std::vector<SoundSourcePtr>& getActiveSources() const { return m_sources; }
    std::size_t pendingStreamFileCount() const { return m_streamFiles.size(); }
    bool isCached(const std::string& file) const;

private:
    void ensureContext();

    ALCdevice_struct* m_device = nullptr;
    ALCcontext_struct* m_context = nullptr;
    std::unordered_map<StreamSoundSourcePtr, PoolResult<SoundFilePtr>> m_streamFiles;
    std::unordered_map<std::string, SoundBufferPtr> m_buffers;
    std::unordered_map<int, SoundChannelPtr> m_channels;
    SoundCatalogue m_catalogue;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled = true;
    int64_t m_lastPoll = 0;
    uint8_t m_erasedSources = 0;
};

extern SoundManager g_sounds;
