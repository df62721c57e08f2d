#include "engine/net/WebsocketFrame.h"

namespace websocketframe {

std::string encode(std::string_view payload, uint8_t firstByte, const std::array<uint8_t, 4>& key)
{
    const uint64_t length = payload.size();
    std::string frame;
    frame.reserve(payload.size() + 14);
    frame += static_cast<char>(firstByte == 0 ? 0x81 : firstByte);
    if (length <= 125) {
        frame += static_cast<char>(0x80 | length);
    } else if (length <= 0xFFFF) {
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

Frame read(std::string_view bytes, std::string& unmasked)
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
        unmasked.assign(frame.payload);
        for (size_t i = 0; i < unmasked.size(); ++i)
            unmasked[i] = static_cast<char>(unmasked[i] ^ bytes[keyAt + i % 4]);
        frame.payload = unmasked;
    }
    return frame;
}

} // namespace websocketframe
