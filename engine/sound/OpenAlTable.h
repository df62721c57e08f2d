#pragma once

#include "engine/sound/declarations.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <string>

// The OpenAL entry points the sound code calls, one pointer each, set to the library's own
// functions. Every OpenAL call of the subsystem goes through g_al, so a test can put a recorder
// (or a stand-in device) in front of one entry and still reach OpenAL Soft behind it. Read on the
// thread that polls the application; changed only by tests, between operations.
struct OpenAlTable
{
    decltype(&::alcOpenDevice) alcOpenDevice = &::alcOpenDevice;
    decltype(&::alcCloseDevice) alcCloseDevice = &::alcCloseDevice;
    decltype(&::alcCreateContext) alcCreateContext = &::alcCreateContext;
    decltype(&::alcDestroyContext) alcDestroyContext = &::alcDestroyContext;
    decltype(&::alcMakeContextCurrent) alcMakeContextCurrent = &::alcMakeContextCurrent;
    decltype(&::alcGetCurrentContext) alcGetCurrentContext = &::alcGetCurrentContext;
    decltype(&::alcProcessContext) alcProcessContext = &::alcProcessContext;
    decltype(&::alcGetError) alcGetError = &::alcGetError;
    decltype(&::alcGetString) alcGetString = &::alcGetString;
    decltype(&::alcIsExtensionPresent) alcIsExtensionPresent = &::alcIsExtensionPresent;

    decltype(&::alGetError) alGetError = &::alGetError;
    decltype(&::alGetString) alGetString = &::alGetString;
    decltype(&::alGenSources) alGenSources = &::alGenSources;
    decltype(&::alDeleteSources) alDeleteSources = &::alDeleteSources;
    decltype(&::alSourcei) alSourcei = &::alSourcei;
    decltype(&::alSourcef) alSourcef = &::alSourcef;
    decltype(&::alSource3f) alSource3f = &::alSource3f;
    decltype(&::alSource3i) alSource3i = &::alSource3i;
    decltype(&::alGetSourcei) alGetSourcei = &::alGetSourcei;
    decltype(&::alSourcePlay) alSourcePlay = &::alSourcePlay;
    decltype(&::alSourceStop) alSourceStop = &::alSourceStop;
    decltype(&::alSourceQueueBuffers) alSourceQueueBuffers = &::alSourceQueueBuffers;
    decltype(&::alSourceUnqueueBuffers) alSourceUnqueueBuffers = &::alSourceUnqueueBuffers;
    decltype(&::alGenBuffers) alGenBuffers = &::alGenBuffers;
    decltype(&::alDeleteBuffers) alDeleteBuffers = &::alDeleteBuffers;
    decltype(&::alBufferData) alBufferData = &::alBufferData;
    decltype(&::alListener3f) alListener3f = &::alListener3f;
    decltype(&::alGetEnumValue) alGetEnumValue = &::alGetEnumValue;
    decltype(&::alGetProcAddress) alGetProcAddress = &::alGetProcAddress;
};

extern OpenAlTable g_al;

// The library's text for an error code. Without a current context the library has no text to give;
// the code's own name then stands in, with the reason that there is no context.
std::string alErrorText(ALenum error);

// The buffer format of PCM with `channels` (1 or 2) of `bits` (8 or 16) each; AL_NONE for any other,
// which the library refuses at the upload.
ALenum alBufferFormat(int channels, int bits);
