/*
 * Lets code name the sound classes and pass shared pointers to them without their full
 * definitions; code that creates an object or calls its methods still has to include the header
 * that defines the class.
 */
#pragma once

// Forward declarations of the sound classes and their pointer aliases.
#include <memory>

class SoundFile;
class OggSoundFile;
class SoundBuffer;
class SoundSource;
class StreamSoundSource;
class CombinedSoundSource;
class SoundManager;
class SoundChannel;
class SoundEffect;
struct OpenAlTable;

using SoundFilePtr = std::shared_ptr<SoundFile>;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;
using SoundSourcePtr = std::shared_ptr<SoundSource>;
using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
using CombinedSoundSourcePtr = std::shared_ptr<CombinedSoundSource>;
using SoundChannelPtr = std::shared_ptr<SoundChannel>;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;
