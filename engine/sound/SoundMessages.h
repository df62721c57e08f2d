#pragma once

#include <string_view>

// The texts the sound subsystem logs or raises, kept in one place so that tests compare the
// same strings the code writes. Those with "{}" are {fmt} formats.
namespace soundmessages {

inline constexpr std::string_view unknownFormat = "unknown sound file format {}";
inline constexpr std::string_view oggNotSupported = "ogg file not supported: {}";
inline constexpr std::string_view decodeFailed = "unable to decode '{}': vorbis error {}";

inline constexpr std::string_view openDevice = "unable to open audio device";
inline constexpr std::string_view createContext = "unable to create audio context: {}";
inline constexpr std::string_view makeContextCurrent = "unable to make context current: {}";
inline constexpr std::string_view loadSource = "failed to load sound source: '{}'";
inline constexpr std::string_view unableToPlay = "unable to play '{}'";
inline constexpr std::string_view sampleFormat = "unable to determine sample format for '{}'";
inline constexpr std::string_view fillBufferFor = "unable to fill audio buffer data for '{}'";
inline constexpr std::string_view fillBuffer = "unable to fill audio buffer data: {}";

inline constexpr std::string_view refillBuffer = "unable to refill audio buffer for '{}': {}";
inline constexpr std::string_view queueBuffer = "unable to queue audio buffer for '{}': {}";
inline constexpr std::string_view underrun = "audio buffer underrun";

} // namespace soundmessages
