/*
 * Ties one OpenAL buffer's lifetime to its object, through g_al.
 */
#include "engine/sound/SoundBuffer.h"

#include "engine/sound/OpenAlTable.h"

SoundBuffer::SoundBuffer()
{
    g_al.alGenBuffers(1, &m_bufferId);
}

SoundBuffer::~SoundBuffer()
{
    g_al.alDeleteBuffers(1, &m_bufferId);
}
