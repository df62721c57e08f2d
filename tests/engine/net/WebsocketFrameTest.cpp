#include "engine/net/WebsocketFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace websocketframe;

const std::array<uint8_t, 4> Key = {0x12, 0x34, 0x56, 0x78};

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values)
        text += static_cast<char>(value);
    return text;
}

TEST(WebsocketFrame, EncodesEachLengthFormMasked)
{
    struct Case
    {
        size_t payload;
        size_t frame;
        uint8_t second;
    };
    const std::vector<Case> cases = {
        {0, 6, 0x80}, {125, 131, 0xFD}, {126, 134, 0xFE}, {65535, 65543, 0xFE}, {65536, 65550, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::string frame = encode(std::string(c.payload, 'a'), 0, Key);
        EXPECT_EQ(frame.size(), c.frame);
        EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x81);
        EXPECT_EQ(static_cast<uint8_t>(frame[1]), c.second);
    }
    EXPECT_EQ(encode(std::string(300, 'a'), 0, Key).substr(0, 8),
              bytes({0x81, 0xFE, 0x01, 0x2C, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(encode(std::string(70000, 'a'), 0, Key).substr(0, 14),
              bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70, 0x12, 0x34, 0x56, 0x78}));
    // Each payload byte XORed with key byte i mod 4; other first bytes are kept.
    EXPECT_EQ(encode("Hello", 0x8A, Key),
              bytes({0x8A, 0x85, 0x12, 0x34, 0x56, 0x78, 'H' ^ 0x12, 'e' ^ 0x34, 'l' ^ 0x56, 'l' ^ 0x78, 'o' ^ 0x12}));
    EXPECT_EQ(encode("", 0x88, Key), bytes({0x88, 0x80, 0x12, 0x34, 0x56, 0x78}));
}

TEST(WebsocketFrame, ReadsServerFramesAndRefusesHugeLengths)
{
    std::string unmasked;
    const auto read = [&unmasked](std::string_view bytes) { return websocketframe::read(bytes, unmasked); };
    // Masked frames from the server read like unmasked ones; a client frame is a masked frame.
    const std::string clientFrame = encode("Hello", 0x81, Key);
    const Frame masked = read(clientFrame);
    EXPECT_EQ(masked.status, Status::Frame);
    EXPECT_EQ(masked.payload, "Hello");
    EXPECT_EQ(masked.size, 11u);

    const std::string medium = bytes({0x82, 126, 0x01, 0x2C}) + std::string(300, 'm');
    const std::string large = bytes({0x81, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70}) + std::string(70000, 'l');
    for (const std::string& frame : {bytes({0x81, 3}) + "abc", medium, large}) {
        SCOPED_TRACE(frame.size());
        // Every proper prefix waits for more; the whole frame reads with its size.
        for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(9), frame.size() - 1}) {
            if (cut < frame.size()) {
                EXPECT_EQ(read(std::string_view(frame).substr(0, cut)).status, Status::NeedMore);
            }
        }
        const std::string followed = frame + "next";
        const Frame whole = read(followed);
        EXPECT_EQ(whole.status, Status::Frame);
        EXPECT_EQ(whole.size, frame.size());
        EXPECT_EQ(whole.payload.size(), frame.size() - (frame.size() > 1000 ? 10 : frame.size() > 300 ? 4 : 2));
    }

    // A 64-bit length with its top bit set, or one over the limit, is refused from the header alone.
    EXPECT_EQ(read(bytes({0x81, 127, 0x80, 0, 0, 0, 0, 0, 0, 1})).status, Status::TooLarge);
    EXPECT_EQ(read(bytes({0x81, 127, 0, 0, 0, 0, 0x01, 0, 0, 1})).status, Status::TooLarge);
    EXPECT_EQ(read(bytes({0x81, 127, 0, 0, 0, 0, 0x01, 0, 0, 0})).status, Status::NeedMore);
    EXPECT_EQ(read(bytes({0x89, 0x00})).opcode, Ping);
}

} // namespace
