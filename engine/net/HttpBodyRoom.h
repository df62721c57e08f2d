#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// How far an HTTP session's answer buffer grows. It grows with what has arrived, never on the
// server's word alone: geometrically, and straight to the announced length (and no further) once
// a sixteenth of it is here, so the room stays within sixteen times the bytes received plus one
// read, and a large body is copied only while it is small. Room is address space: only the bytes
// received are ever touched. Pure; any thread.
namespace httpbodyroom {

// Every read asks for this much room behind the data.
constexpr std::size_t ReadRoom = 65536;
// The announced length is trusted once this share of it (one in so many) has arrived.
constexpr std::size_t TrustedShare = 16;

struct Limits
{
    // The largest body taken.
    std::size_t maxBody;
    // The most room one buffer may take; 0 for no limit but the system's.
    std::size_t maxRoom = 0;
};

// The new capacity for a buffer of `capacity` that must hold `needed` bytes (more than it holds),
// with the body length the head announced, if any. Nothing when `needed` is past the room limit.
std::optional<std::size_t> grownCapacity(std::size_t capacity, std::size_t needed, std::optional<uint64_t> announced,
                                         const Limits& limits);

} // namespace httpbodyroom
