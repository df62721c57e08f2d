/*
 * Checks how PacketFrame turns payloads into wire bytes and back, for the layout below client
 * version 1405 and the one from 1405 on. In most tests a ClientVersion object selects the layout,
 * applySwitches configures a new PacketFrame, and the bytes then go through built() or received().
 * Expected frames come from the independent reference functions, so an error in PacketFrame cannot
 * cancel itself out between writing and reading. Rejected input is judged by both the missing
 * result and the exact log lines. A frame carries state from one packet to the next, namely its
 * sequence counter and inflate stream, so some tests deliberately reuse one.
 */
#include "engine/core/Exception.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/PacketFrame.h"
#include "tools/gameserver/FrameReference.h"
#include "tests/engine/net/NetTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

using namespace nettest;
using namespace gameserver;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

// Shared by the frames under test and the reference functions; both sides must use the same key or
// no encrypted comparison can match.
const xtea::Key Key = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

// Only turns switches on, so each combination needs a newly made PacketFrame; a reused one would
// keep the switches of the case before.
void applySwitches(PacketFrame& frame, const Switches& switches)
{
    if (switches.checksum)
        frame.enableChecksum();
    if (switches.sequenced)
        frame.enableSequencedPackets();
    if (switches.xtea)
        frame.enableXteaEncryption();
    // Set even when XTEA is off, so the tests also show that holding a key alone does not encrypt
    // anything.
    frame.setXteaKey(Key[0], Key[1], Key[2], Key[3]);
}

std::vector<Switches> everySwitchCombination()
{
    // Bit 0 is the checksum, bit 1 the sequence and bit 2 XTEA: 5 (binary 101) gives checksum and
    // XTEA without sequencing. The order follows the member order of Switches, because the braces
    // initialise it by position.
    std::vector<Switches> all;
    for (int bits = 0; bits < 8; ++bits)
        all.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0});
    return all;
}

Bytes built(PacketFrame& frame, const Bytes& payload)
{
    // A new message for each call, since build() writes the header and padding into the message
    // itself. The frame is the caller's, so its sequence counter runs on between calls.
    OutputMessage message;
    message.addBytes(textOf(payload));
    frame.build(message);
    return bytesOf(message.getBuffer());
}

// Feeds a received frame through the reading steps; the unpacked bytes from the read position,
// or nothing when the frame was abandoned or dropped.
std::optional<Bytes> received(PacketFrame& frame, InputMessage& message, const Bytes& wire)
{
    // The steps have a fixed order: prepare the message, give it the two length bytes, then give
    // it exactly as many bytes as receiveLength() asked for. A return of 0 means the length was
    // refused and there is no body to read.
    frame.beginRead(message);
    const uint32_t rest = frame.receiveLength(message, wire.data(), 2);
    if (rest == 0)
        return std::nullopt;
    // An EXPECT rather than an ASSERT, because gtest's fatal assertions return without a value and
    // cannot stand in a function that returns one.
    EXPECT_EQ(rest, wire.size() - 2);
    if (!frame.receiveBody(message, wire.data() + 2, rest))
        return std::nullopt;
    // The buffer still holds what was already consumed as header, so the copy starts after
    // getReadSize() bytes and leaves what a reader would get next.
    const std::string_view all = message.getBuffer();
    return Bytes(all.begin() + message.getReadSize(), all.end());
}

std::string describe(uint16_t version, const Switches& s)
{
    return fmt::format("version {} checksum {} sequenced {} xtea {}", version, s.checksum, s.sequenced, s.xtea);
}

} // namespace

TEST(PacketFrame, HeaderSizeForReading)
{
    struct Case
    {
        uint16_t version;
        Switches switches;
        int expected;
    };
    // Below 1405 the size is 2 for the length, 4 for the word and 2 for the inner length under
    // XTEA. Checksum and sequence share one word, so all three switches give 2 + 4 + 2 = 8, not
    // 12. From 1405 the padding count is always included and XTEA adds nothing: 2 + 1 = 3, or 7
    // with the word.
    const Case cases[] = {
        {1404, {}, 2},
        {1404, {.checksum = true}, 6},
        {1404, {.sequenced = true}, 6}, // the sequence word is read, so it is counted
        {1404, {.xtea = true}, 4},
        {1404, {.checksum = true, .sequenced = true, .xtea = true}, 8},
        {1405, {}, 3},
        {1405, {.checksum = true}, 7},
        {1405, {.sequenced = true}, 7},
        {1405, {.xtea = true}, 3},
        {1405, {.checksum = true, .xtea = true}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.version, c.switches));
        ClientVersion version(c.version);
        PacketFrame frame;
        applySwitches(frame, c.switches);
        EXPECT_EQ(frame.headerSize(), c.expected);
    }
}

TEST(PacketFrame, WorkedSizes)
{
    const Bytes body = bytesOf("abcde");
    for (const uint16_t v : {1404, 1405}) {
        ClientVersion version(v);
        PacketFrame frame;
        applySwitches(frame, {.checksum = true, .xtea = true});
        // Both layouts reach 14 bytes by different sums. Below 1405: inner length 2 + body 5 +
        // padding 1 = 8, plus word 4 and length 2. From 1405: padding count 1 + body 5 + padding 2
        // = 8, plus the same 6.
        const Bytes wire = built(frame, body);
        EXPECT_EQ(wire.size(), 14u) << v;
        // The old layout counts the bytes after the length field, 14 - 2 = 12; the new one counts
        // 8-byte blocks and leaves out the word, hence 1.
        EXPECT_EQ(wire[0], v < 1405 ? 12 : 1) << v;
        EXPECT_EQ(wire[1], 0) << v;
    }
}

// Golden client frames: bytes computed from the layout by the test's own reference, for both
// layouts, every switch combination and bodies that need no, some and a full block of padding.
TEST(PacketFrame, BuildsClientFramesOfBothLayouts)
{
    for (const uint16_t v : {1404, 1405}) {
        for (const Switches& switches : everySwitchCombination()) {
            // The long body spans more blocks than the cipher enciphers side by side, plus a rest.
            const std::string longBody(133, 'L');
            // From 1405 the padding count takes one byte, so "abcdefg" fills a block exactly and
            // needs no padding, while "abcdefgh" comes to 9 bytes and needs 7.
            for (const char* body : {"abcde", "abcdefg", "abcdefgh", "x", longBody.c_str()}) {
                SCOPED_TRACE(describe(v, switches) + " body " + body);
                ClientVersion version(v);
                PacketFrame frame;
                applySwitches(frame, switches);
                const Bytes payload = bytesOf(body);
                EXPECT_EQ(built(frame, payload), referenceClientFrame(v, switches, Key, payload, 0));
                // The sequence counter counts only frames sent with the sequenced switch on.
                EXPECT_EQ(built(frame, payload), referenceClientFrame(v, switches, Key, payload, 1));
                // Two frames were built, so the counter stands at 2 whenever sequencing is on,
                // also when the checksum switch is set beside it.
                EXPECT_EQ(frame.getSequenceCounter(), switches.sequenced ? 2u : 0u);
            }
        }
    }
}

TEST(PacketFrame, UnpacksServerFramesOfBothLayouts)
{
    for (const uint16_t v : {1404, 1405}) {
        for (const Switches& switches : everySwitchCombination()) {
            const std::string longBody(133, 'L');
            for (const char* body : {"abcde", "abcdefg", "abcdefgh", longBody.c_str()}) {
                SCOPED_TRACE(describe(v, switches) + " body " + body);
                ClientVersion version(v);
                PacketFrame frame;
                applySwitches(frame, switches);
                InputMessage message;
                const Bytes payload = bytesOf(body);
                const Bytes wire = referenceServerFrame(v, switches, Key, payload, false);
                // Capturing starts before the frame is fed in and ends right after, so the lines
                // belong to this one frame.
                LogLines log;
                const std::optional<Bytes> got = received(frame, message, wire);
                const std::vector<std::string> lines = log.take();
                const bool blockLayout = v >= 1405;
                // Server frames from 1405 carry the word whatever the switches say, but the reader
                // takes it off only when checksum or sequencing is on.
                if (blockLayout && switches.xtea && !switches.checksum && !switches.sequenced) {
                    // The 4-byte word stays in the body, which then fails the multiple-of-8 test.
                    EXPECT_FALSE(got);
                    ASSERT_EQ(lines.size(), 2u);
                    EXPECT_EQ(lines[0], std::string("ERROR: ") + std::string(PacketFrame::InvalidEncrypted));
                    continue;
                }
                ASSERT_TRUE(got);
                EXPECT_TRUE(lines.empty());
                if (!blockLayout || switches.xtea) {
                    EXPECT_EQ(*got, payload);
                    // The payload starts at the same offset for every header size, because shorter
                    // headers are placed later in the reserved room.
                    EXPECT_EQ(message.getReadPos(), message.getMaxHeaderSize());
                } else {
                    // Without XTEA the padding count, the payload and the padding reach the reader.
                    Bytes expected = referenceBlockBody(payload);
                    // With neither word switch on, the unread word also stays in front: "abcde"
                    // arrives as 4 word bytes plus an 8-byte block, 12 in all.
                    if (!switches.checksum && !switches.sequenced)
                        expected.insert(expected.begin(), wire.begin() + 2, wire.begin() + 6);
                    EXPECT_EQ(*got, expected);
                }
            }
        }
    }
}

TEST(PacketFrame, UnpacksCompressedServerFrames)
{
    for (const uint16_t v : {1404, 1405}) {
        for (const bool xteaOn : {false, true}) {
            const Switches switches{.checksum = true, .sequenced = true, .xtea = xteaOn};
            SCOPED_TRACE(describe(v, switches));
            ClientVersion version(v);
            PacketFrame frame;
            applySwitches(frame, switches);
            InputMessage message;
            Bytes payload;
            // The literal has 17 characters, so the index never reaches its terminating zero. The
            // repetition makes the payload compress well.
            for (int i = 0; i < 3000; ++i)
                payload.push_back(static_cast<uint8_t>("compressed frame "[i % 17]));
            const Bytes wire = referenceServerFrame(v, switches, Key, payload, true);
            // Makes sure the reference really compressed the payload; otherwise the checks below
            // would not exercise inflating.
            ASSERT_LT(wire.size(), payload.size());
            // The bare payload is expected even at 1405 without XTEA, where an uncompressed frame
            // would hand over its padding count and padding as well.
            EXPECT_EQ(received(frame, message, wire), payload);
            // The next frame of the same protocol is a deflate stream of its own.
            const Bytes second = bytesOf("second");
            EXPECT_EQ(received(frame, message, referenceServerFrame(v, switches, Key, second, true)), second);
        }
    }
}

TEST(PacketFrame, AbandonsLengthsThatCannotBeRead)
{
    struct Case
    {
        uint16_t version;
        Bytes length;
        std::string logged;
    };
    const Case cases[] = {
        {1404, {0, 0}, "ERROR: invalid packet size = 0"},
        {1404, {0xFF, 0xFF}, "ERROR: invalid packet size = 65535"},
        // 8192 blocks need 65,540 bytes: done in 16 bits this wrapped to a 4-byte read.
        {1405, {0x00, 0x20}, "ERROR: invalid packet size = 8192"},
        {1405, {0xFF, 0xFF}, "ERROR: invalid packet size = 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ClientVersion version(c.version);
        PacketFrame frame;
        applySwitches(frame, {.checksum = true, .xtea = true});
        InputMessage message;
        frame.beginRead(message);
        LogLines log;
        // The log shows the length field as received, low byte first, not the byte count derived
        // from it: 0x00 0x20 is reported as 8192.
        EXPECT_EQ(frame.receiveLength(message, c.length.data(), 2), 0u);
        EXPECT_THAT(log.take(), ElementsAre(c.logged));
    }
    // The largest length that fits is read.
    ClientVersion version(1405);
    PacketFrame frame;
    applySwitches(frame, {.checksum = true});
    InputMessage message;
    frame.beginRead(message);
    // 0x1FFF is 8191 blocks; with the 4-byte word that makes 65,532 bytes, one block less than the
    // refused 8192.
    const Bytes length = {0xFF, 0x1F};
    EXPECT_EQ(frame.receiveLength(message, length.data(), 2), 8191u * 8 + 4);
}

// Malformed server frames are logged and dropped; none throws out of the receive steps.
TEST(PacketFrame, DropsMalformedFrames)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        Switches switches;
        Bytes wire;
        std::vector<std::string> logged;
    };
    const Bytes payload = bytesOf("payload");
    const std::string eof = "ERROR: " + std::string(InputMessage::EofReached);
    const std::string decryptFailed = "ERROR: failed to decrypt message";

    Bytes badChecksum = referenceServerFrame(1404, {.checksum = true}, Key, payload, false);
    // Changed after the checksum was computed, so the word no longer matches the body.
    badChecksum.back() ^= 1;

    // Below 1405: an inner length that claims more than was decrypted.
    Bytes innerTooLong = {0x20, 0x00, 'p', 'a', 'y', 'l', 'o', 'a'};
    // The inner length says 0x20 = 32 bytes where only 6 follow. Encryption comes before the outer
    // length is added, as that field travels in plain form.
    referenceXteaEncrypt(innerTooLong, Key);
    innerTooLong.insert(innerTooLong.begin(), {0x08, 0x00});

    // From 1405: a padding count larger than the payload after it.
    Bytes paddingTooLarge = {0xC8, 'p', 'a', 'y', 'l', 'o', 'a', 'd'};
    // The count 0xC8 is 200, with only 7 bytes after it.
    referenceXteaEncrypt(paddingTooLarge, Key);
    // One block, then a zero sequence word; its top bit is clear, so the body is not taken as
    // compressed.
    paddingTooLarge.insert(paddingTooLarge.begin(), {0x01, 0x00, 0x00, 0x00, 0x00, 0x00});

    // Below 1405 with XTEA: seven encrypted bytes.
    const Bytes notBlocks = {0x07, 0x00, 1, 2, 3, 4, 5, 6, 7};

    // A word announced but only two bytes after the length.
    const Bytes shortHeader = {0x02, 0x00, 0xAA, 0xBB};

    // Low byte first the word is 0x80000000, whose top bit marks a compressed body. The 0xFF after
    // it begins a deflate block of the reserved type 3, which inflate rejects.
    Bytes garbageCompressed = {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    garbageCompressed.insert(garbageCompressed.begin(), {0x08, 0x00});

    // A decryption failure logs two lines, the cause first and the general message second. The
    // last two cases meet different limits: 65,536 bytes still inflate but do not fit the message,
    // while 70,000 already overrun the inflate output.
    const Case cases[] = {
        {"checksum mismatch",
         1404,
         {.checksum = true},
         badChecksum,
         {fmt::format("ERROR: got a network message with invalid checksum, header: {:02X} {:02X} {:02X} {:02X} {:02X} "
                      "{:02X} , size: {}",
                      badChecksum[0], badChecksum[1], badChecksum[2], badChecksum[3], badChecksum[4], badChecksum[5],
                      badChecksum.size())}},
        {"inner length too long",
         1404,
         {.xtea = true},
         innerTooLong,
         {"ERROR: invalid decrypted network message", decryptFailed}},
        {"padding count too large",
         1405,
         {.sequenced = true, .xtea = true},
         paddingTooLarge,
         {"ERROR: invalid decrypted network message", decryptFailed}},
        {"not whole blocks",
         1404,
         {.xtea = true},
         notBlocks,
         {"ERROR: invalid encrypted network message", decryptFailed}},
        {"short header", 1404, {.checksum = true}, shortHeader, {eof}},
        {"garbage deflate",
         1404,
         {.sequenced = true},
         garbageCompressed,
         {"ERROR: failed to decompress message - invalid block type"}},
        {"inflates to nothing",
         1404,
         {.sequenced = true},
         referenceServerFrame(1404, {.sequenced = true}, Key, {}, true),
         {"ERROR: invalid size of decompressed message - 0"}},
        {"inflates past the buffer",
         1404,
         {.sequenced = true},
         referenceServerFrame(1404, {.sequenced = true}, Key, Bytes(65536, 0), true),
         {"ERROR: " + std::string(InputMessage::MaxBufferSizeReached)}},
        {"inflates past the output area",
         1404,
         {.sequenced = true},
         referenceServerFrame(1404, {.sequenced = true}, Key, Bytes(70000, 0), true),
         {"ERROR: failed to decompress message - buffer error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientVersion version(c.version);
        PacketFrame frame;
        applySwitches(frame, c.switches);
        InputMessage message;
        LogLines log;
        // In each case the length matches the bytes supplied, so receiveLength() accepts it and
        // the drop happens in receiveBody().
        EXPECT_EQ(received(frame, message, c.wire), std::nullopt);
        EXPECT_EQ(log.take(), c.logged);
    }
}

// A failed inflate must not leave the stream broken for the next frame.
TEST(PacketFrame, InflateStreamIsResetAfterAFailure)
{
    ClientVersion version(1404);
    // One frame and one message serve all four receives; a new frame for each would bring a new
    // stream and hide a missing reset.
    PacketFrame frame;
    applySwitches(frame, {.sequenced = true});
    InputMessage message;
    const Bytes garbage = {0x08, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes truncated = referenceServerFrame(1404, {.sequenced = true}, Key, bytesOf("truncated payload"), true);
    // Cutting the tail ends the deflate data midway, a different failure from garbage, which is
    // invalid from its first block.
    truncated.resize(truncated.size() - 3);
    // The length must match the shortened frame, or the check in received() would fail. Patching
    // the low byte is enough because the frame is shorter than 256 bytes.
    truncated[0] = static_cast<uint8_t>(truncated.size() - 2);
    const Bytes good = bytesOf("after the failure");
    for (const Bytes& bad : {garbage, truncated}) {
        LogLines log;
        EXPECT_EQ(received(frame, message, bad), std::nullopt);
        EXPECT_EQ(log.take().size(), 1u);
        EXPECT_EQ(received(frame, message, referenceServerFrame(1404, {.sequenced = true}, Key, good, true)), good);
    }
}

TEST(PacketFrame, BuildRefusals)
{
    {
        // From 1405 a body of 65,529 bytes needs 6 padding bytes that no longer fit.
        ClientVersion version(1405);
        // No switch is on, yet the padding still applies: 1 count byte + 65,529 = 65,530, and the
        // next multiple of 8 is 65,536.
        PacketFrame frame;
        OutputMessage message;
        message.setBuffer(std::string(65529, 'x'));
        EXPECT_THAT([&] { frame.build(message); },
                    ThrowsMessage<stdext::exception>(StrEq(OutputMessage::MaxBufferSizeReached)));
    }
    {
        // A message reset under the 7-byte reserve cannot take the 8-byte header below 1405.
        std::optional<ClientVersion> version(std::in_place, 1405);
        // The header room is fixed when the message is made, here 2 + 4 + 1 = 7 bytes; building
        // under 1404 with checksum and XTEA needs 2 + 4 + 2 = 8.
        OutputMessage message;
        message.addString("abc");
        version.reset();
        ClientVersion older(1404);
        PacketFrame frame;
        applySwitches(frame, {.checksum = true, .xtea = true});
        EXPECT_THAT([&] { frame.build(message); },
                    ThrowsMessage<stdext::exception>(StrEq(OutputMessage::HeaderRoomExhausted)));
    }
}
