#pragma once

#include "engine/sound/declarations.h"

#include <cstdint>

// One OpenAL buffer, generated on construction and deleted on destruction. Held by shared
// pointer: by the manager's cache, by each plain source that plays it and four to a stream.
// Made and released on the thread that polls the application.
class SoundBuffer
{
public:
    SoundBuffer();
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    uint32_t getBufferId() const { return m_bufferId; }

private:
    uint32_t m_bufferId = 0;
};
