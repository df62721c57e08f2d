/*
 * Defines the shared g_al table and two helpers of the sound code: one turns an OpenAL error code
 * into log text, the other picks the buffer format for a PCM shape.
 */
#include "engine/sound/OpenAlTable.h"

#include "engine/sound/SoundMessages.h"

#include <fmt/core.h>

OpenAlTable g_al;

std::string alErrorText(ALenum error)
{
    // A null or empty answer falls through to the names below.
    if (const ALchar* text = g_al.alGetString(error); text && *text)
        return text;
    const char* name = "Unknown Error";
    switch (error) {
    case AL_NO_ERROR:
        name = "No Error";
        break;
    case AL_INVALID_NAME:
        name = "Invalid Name";
        break;
    case AL_INVALID_ENUM:
        name = "Invalid Enum";
        break;
    case AL_INVALID_VALUE:
        name = "Invalid Value";
        break;
    case AL_INVALID_OPERATION:
        name = "Invalid Operation";
        break;
    case AL_OUT_OF_MEMORY:
        name = "Out of Memory";
        break;
    default:
        break;
    }
    if (!g_al.alcGetCurrentContext())
        return fmt::format(fmt::runtime(soundmessages::errorWithoutContext), name, error);
    // With a context but no library text, AL_INVALID_VALUE gives "Invalid Value (0xA003)".
    return fmt::format("{} (0x{:X})", name, error);
}

// OggSoundFile reports 16 bits, so its mono and stereo files take the 16-bit formats; six channels
// fall through to AL_NONE.
ALenum alBufferFormat(int channels, int bits)
{
    if (channels == 1 && bits == 8)
        return AL_FORMAT_MONO8;
    if (channels == 1 && bits == 16)
        return AL_FORMAT_MONO16;
    if (channels == 2 && bits == 8)
        return AL_FORMAT_STEREO8;
    if (channels == 2 && bits == 16)
        return AL_FORMAT_STEREO16;
    return AL_NONE;
}
