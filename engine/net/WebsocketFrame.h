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

// `unmasked` becomes `masked` with each byte XORed with key byte (i mod 4).
void unmask(std::string_view masked, const char* key, std::string& unmasked);

// Reads the frame at the start of `bytes`; a masked frame's payload is unmasked into `unmasked`.
// Inline: it runs once per frame, and most frames are a few bytes.
inline Frame read(std::string_view bytes, std::string& unmasked)
{
    Frame frame;
    if (bytes.size() < 2)
        return frame;
    const auto byte = [&bytes](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    frame.opcode = byte(0) & 0x0F;
    const bool masked = (byte(1) & 0x80) != 0;
    const uint8_t code = byte(1) & 0x7F;

    size_t header = 2;
    uint64_t length = code;
    if (code == 126) {
        if (bytes.size() < 4)
            return frame;
        length = static_cast<uint64_t>(byte(2)) << 8 | byte(3);
        header = 4;
    } else if (code == 127) {
        if (bytes.size() < 10)
            return frame;
        length = 0;
        for (size_t i = 2; i < 10; ++i)
            length = length << 8 | byte(i);
        header = 10;
    }
    // Also a length with its top bit set lands here: nothing of such a frame is looked at.
    if (length > MaxPayload) {
        frame.status = Status::TooLarge;
        return frame;
    }
    const size_t keyAt = header;
    if (masked)
        header += 4;
    if (bytes.size() < header + length)
        return frame;

    frame.status = Status::Frame;
    frame.size = header + static_cast<size_t>(length);
    frame.payload = bytes.substr(header, static_cast<size_t>(length));
    if (masked) {
        unmask(frame.payload, bytes.data() + keyAt, unmasked);
        frame.payload = unmasked;
    }
    return frame;
}

} // namespace websocketframe
