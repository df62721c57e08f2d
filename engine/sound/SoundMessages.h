/*
 * Holds the wording of the sound code's errors and warnings as compile-time constants. Callers
 * that fill in placeholders pass the text through fmt::runtime, which skips the compile-time
 * check, so a text and the arguments at its call must be changed together: a placeholder without
 * an argument throws when the message is logged.
 */
#pragma once

#include <string_view>

// The texts the sound subsystem logs or raises, kept in one place so that tests compare the
// same strings the code writes. Those with "{}" are {fmt} formats.
namespace soundmessages {

inline constexpr std::string_view unknownFormat = "unknown sound file format {}";
inline constexpr std::string_view oggNotSupported = "ogg file not supported: {}";
inline constexpr std::string_view formatChangesAtLink =
    "'{}' changes its channels or sample rate at link {}: the sound ends before it";
inline constexpr std::string_view decodeFailed = "unable to decode '{}': vorbis error {}";

// Has no placeholder for a reason, unlike the two below: without a device there is none to ask for
// its error.
inline constexpr std::string_view openDevice = "unable to open audio device";
inline constexpr std::string_view createContext = "unable to create audio context: {}";
inline constexpr std::string_view makeContextCurrent = "unable to make context current: {}";
// The quotes enclose the exception's text, not a file name; playAtGain logs the path right after
// it with unableToPlay.
inline constexpr std::string_view loadSource = "failed to load sound source: '{}'";
inline constexpr std::string_view unableToPlay = "unable to play '{}'";
inline constexpr std::string_view sampleFormat = "unable to determine sample format for '{}'";
// For a preload whose read delivers nothing, filled with the file's name. The next text is for a
// failed upload and takes the OpenAL error instead.
inline constexpr std::string_view fillBufferFor = "unable to fill audio buffer data for '{}'";
inline constexpr std::string_view fillBuffer = "unable to fill audio buffer data: {}";

// The reason given for a library error when no context is current: the error's name and code.
inline constexpr std::string_view errorWithoutContext = "{} (0x{:X}): no current audio context";
// The file's name comes first and the error second. Both are strings, so swapping them would go
// unnoticed.
inline constexpr std::string_view refillBuffer = "unable to refill audio buffer for '{}': {}";
inline constexpr std::string_view queueBuffer = "unable to queue audio buffer for '{}': {}";
// Logged when a stream has played all its queued buffers before the end of its file and is
// restarted.
inline constexpr std::string_view underrun = "audio buffer underrun";

inline constexpr std::string_view loadProcAddress =
    "Failed to Load Proc Address during SoundEffect ctor for preset : {}";
inline constexpr std::string_view efxMissing = "unable to locate OpenAl EFX extension";
inline constexpr std::string_view efxNotLoaded = "unable to load OpenAl EFX extension";
inline constexpr std::string_view efxGenerate = "Failed to generate effects or slots";
inline constexpr std::string_view presetMissing = "Failed to find preset: {}";
inline constexpr std::string_view deleteEffect = "error while deleting sound effect: {}";
inline constexpr std::string_view deleteSlot = "error while deleting sound aux effect slot: {}";
inline constexpr std::string_view setEffect = "Failed to set effect on source: {}";
inline constexpr std::string_view removeEffect = "Failed to remove effect on source: {}";

inline constexpr std::string_view catalogueIndex = "Failed to load '{}' (Sounds): {}";
inline constexpr std::string_view soundbank = "Failed to load soundbank '{}': {}";
inline constexpr std::string_view catalogueParse = "the sounds catalogue file could not be parsed";

} // namespace soundmessages
