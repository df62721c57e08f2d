/*
 * Builds client frames masked with a four-byte key, and undoes such masking for the inline reader
 * in the header; both apply the same XOR, which is its own inverse.
 */
#include "engine/net/WebsocketFrame.h"

namespace websocketframe {

std::string encode(std::string_view payload, uint8_t firstByte, const std::array<uint8_t, 4>& key)
{
    const uint64_t length = payload.size();
    std::string frame;
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of key.
    frame.reserve(payload.size() + 14);
    frame += static_cast<char>(firstByte == 0 ? 0x81 : firstByte);
    if (length <= 125) {
        frame += static_cast<char>(0x80 | length);
    } else if (length <= 0xFFFF) {
        // A payload of 300 bytes (0x012C) gives FE 01 2C: the mask bit with code 126, then the
        // length, high byte first.
        frame += static_cast<char>(0xFE);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(0xFF);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xFF);
    }
    for (uint8_t byte : key)
        frame += static_cast<char>(byte);
    const size_t start = frame.size();
    frame.append(payload);
    for (size_t i = 0; i < payload.size(); ++i)
        frame[start + i] = static_cast<char>(frame[start + i] ^ key[i % 4]);
    return frame;
}

void unmask(std::string_view masked, const char* key, std::string& unmasked)
{
    unmasked.assign(masked);
    for (size_t i = 0; i < unmasked.size(); ++i)
        unmasked[i] = static_cast<char>(unmasked[i] ^ key[i % 4]);
}

} // namespace websocketframe
