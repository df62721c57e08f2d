#pragma once

#include "engine/core/LuaObject.h"
#include "engine/sound/declarations.h"

#include <cstdint>
#include <deque>
#include <string>

// A numbered lane of sound for scripts: plays one source at a time with its own gain and switch,
// and cycles through a shuffled queue of sounds, an entry going to the back as it starts. Made by
// SoundManager::getChannel, updated by the manager's poll; lives in the manager's table until it
// terminates. Used on the thread that polls the application only.
class SoundChannel : public LuaObject
{
public:
    struct QueueEntry
    {
        std::string file;
        float fadeTime = 0;
        float gain = 0;
        float pitch = 0;
    };

    // The seed of every reshuffle: the system's random device unless a test installs another.
    using SeedSource = uint32_t (*)();
    static void setSeedSource(SeedSource source);

    explicit SoundChannel(int id) : m_id(id) {}
    ~SoundChannel() override;

    SoundSourcePtr play(const std::string& file, float fadeTime = 0, float gain = 0, float pitch = 0);
    void enqueue(const std::string& file, float fadeTime = 0, float gain = 0, float pitch = 0);
    void update();
    void stop(float fadeTime = 0);

    void setGain(float gain);
    float getGain() const { return m_gain; }

    void enable();
    void disable();
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    int getId() const { return m_id; }

    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }

private:
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled = true;
    int m_id = 0;
    float m_gain = 1.0f;
};
