#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The base framing of the WebSocket protocol as the client speaks it: frames built masked with a
// key of four bytes, and frames from the server read from a byte stream (masked ones unmasked).
// The reader never trusts a length: a frame above MaxPayload, or with the top bit of a 64-bit
// length set, is refused before anything of it is looked at. Frames are read in place: nothing is
// copied but a masked payload, into a buffer the caller reuses. Pure functions; any thread.
namespace websocketframe {

// Frames longer than this are refused.
constexpr uint64_t MaxPayload = 16u << 20;

enum Opcode : uint8_t
{
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA
};

// One frame: `firstByte` (0 stands for FIN + text, 0x81), the mask bit with the length, the key
// and the payload XORed with it.
std::string encode(std::string_view payload, uint8_t firstByte, const std::array<uint8_t, 4>& key);

enum class Status
{
    NeedMore,
    Frame,
    TooLarge
};

struct Frame
{
    Status status = Status::NeedMore;
    uint8_t opcode = 0;
    // Header plus payload: the bytes the frame takes from the stream.
    size_t size = 0;
    // The payload, unmasked; only for Status::Frame. It views `bytes`, or for a masked frame the
    // caller's `unmasked`, and is valid while that is unchanged.
    std::string_view payload;
};

// Reads the frame at the start of `bytes`; a masked frame's payload is unmasked into `unmasked`.
Frame read(std::string_view bytes, std::string& unmasked);

} // namespace websocketframe
