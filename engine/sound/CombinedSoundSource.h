#pragma once

#include "engine/sound/SoundSource.h"

#include <vector>

// A group of sources played as one: almost every operation goes to each member in the order they
// were added. Has no OpenAL source of its own. The manager plays a streamed file as a combined
// source of two side streams. Same thread and ownership as SoundSource.
class CombinedSoundSource : public SoundSource
{
public:
    CombinedSoundSource();
    ~CombinedSoundSource() override;

    void addSource(const SoundSourcePtr& source) { m_sources.push_back(source); }
    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }

    void play() override;
    void stop() override;
    bool isBuffering() override;
    bool isPlaying() override;
    void setLooping(bool looping) override;
    void setRelative(bool relative) override;
    void setReferenceDistance(float distance) override;
    void setGain(float gain) override;
    void setPitch(float pitch) override;
    void setPosition(const Point& position) override;
    void setVelocity(const Point& velocity) override;
    // Forwarded too: the group has no source of its own that the setting could reach.
    void setRolloff(float rolloff) override;
    void setFading(FadeState state, float fadeTime) override;
    void setEffect(const SoundEffectPtr& effect) override;
    void removeEffect() override;
    void update() override;

private:
    std::vector<SoundSourcePtr> m_sources;
};
