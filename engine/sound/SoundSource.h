#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/sound/declarations.h"

#include <cstdint>
#include <string>

// One playing sound: an OpenAL source that plays a whole buffer, with fading in and out. The
// base of the stream and combined sources. Script objects held by shared pointer; made, changed
// and released on the thread that polls the application. The manager keeps the ones it plays.
class SoundSource : public LuaObject
{
public:
    enum FadeState
    {
        NoFading = 0,
        FadingOn = 1,
        FadingOff = 2
    };

    // Seconds since start-up that fades count in; the live millisecond clock unless a test
    // installs another.
    using TimeSource = float (*)();
    static void setTimeSource(TimeSource source);
    static float currentTime();

    SoundSource();
    ~SoundSource() override;

    virtual void play();
    virtual void stop();
    virtual bool isBuffering();
    virtual bool isPlaying();
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const Point& position);
    virtual void setVelocity(const Point& velocity);
    virtual void setRolloff(float rolloff);
    virtual void setFading(FadeState state, float fadeTime);
    // Sends the sound to the effect's slot; no effect detaches as removeEffect does.
    virtual void setEffect(const SoundEffectPtr& effect);
    virtual void removeEffect();
    virtual void update();

    void setName(const std::string& name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    // Attaches a whole buffer (AL_BUFFER) and keeps it referenced until stop or destruction.
    void setBuffer(const SoundBufferPtr& buffer);
    const SoundBufferPtr& getBuffer() const { return m_buffer; }

    uint32_t getSourceId() const { return m_sourceId; }
    float getGain() const { return m_gain; }
    uint32_t getEffectSlot() const { return m_effectSlot; }
    FadeState getFadeState() const { return m_fadeState; }
    float getFadeGain() const { return m_fadeGain; }
    float getFadeStartTime() const { return m_fadeStartTime; }

protected:
    // A source without an OpenAL source of its own (the combined source).
    struct WithoutSource
    {
    };
    explicit SoundSource(WithoutSource);

    // One step of the running fade; a finished fade-out stops the source through stop().
    void updateFading();
    // Detaches and releases the whole buffer, if any.
    void releaseBuffer();

    float m_fadeStartTime = 0;
    float m_fadeTime = 0;
    float m_fadeGain = 0;
    float m_gain = 1.0f;
    uint32_t m_effectSlot = 0;
    FadeState m_fadeState = NoFading;
    uint32_t m_sourceId = 0;
    std::string m_name;
    SoundBufferPtr m_buffer;
};
