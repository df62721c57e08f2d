/*
 * Checks how InputMessage and OutputMessage store, bound and convert bytes in a buffer of 65536,
 * and how a 128-byte RSA block is encrypted and read back. Message bytes start behind a header
 * reserve, 8 bytes when a test sets no client version and 7 under 1405, so many expected positions
 * are the reserve or the buffer size shifted by a field width. Round trips hand the writer's
 * getBuffer to the reader's setBuffer. The RSA key is shared state: the RsaBlock fixture sets and
 * clears it, and the last test depends on its absence.
 */
#include "engine/core/Exception.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/RsaBlockKey.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/net/TestRsaKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

using nettest::Bytes;
using nettest::ClientVersion;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

namespace {

constexpr uint32_t BufferSize = 65536;

// An input message whose buffer holds bytes 0..n-1 (mod 256) from the header reserve to the end.
std::shared_ptr<InputMessage> fullInputMessage()
{
    auto message = std::make_shared<InputMessage>();
    // With a reserve of 8 this is 65528 bytes, the longest string setBuffer accepts, and it
    // reaches index 65535.
    std::string bytes(BufferSize - message->getMaxHeaderSize(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i);
    message->setBuffer(bytes);
    return message;
}

// Copies the view, so the result stays a snapshot when encryptRsa later rewrites the message. As
// uint8_t, bytes above 0x7F cannot compare as negative chars.
Bytes bufferOf(const OutputMessage& message)
{
    const std::string_view view = message.getBuffer();
    return Bytes(view.begin(), view.end());
}

} // namespace

TEST(InputMessage, NewMessageIsEmpty)
{
    InputMessage message;
    EXPECT_TRUE(message.eof());
    EXPECT_EQ(message.getReadSize(), 0);
    EXPECT_EQ(message.getUnreadSize(), 0);
    EXPECT_EQ(message.getMaxHeaderSize(), 8);
    EXPECT_THAT([&] { message.getU8(); }, ThrowsMessage<stdext::exception>(StrEq(InputMessage::EofReached)));
}

TEST(InputMessage, ReadsFieldsLittleEndianFromTheFirstByte)
{
    InputMessage message;
    // The length is passed because a plain C string would end at the zero byte. The bytes are 1,
    // then the string length 2 as 02 00, then the text.
    message.setBuffer(std::string("\x01\x02\x00\x41\x42", 5));
    EXPECT_EQ(message.getU8(), 1);
    EXPECT_EQ(message.getString(), "AB");
    EXPECT_TRUE(message.eof());
    EXPECT_EQ(message.getBuffer(), std::string_view("\x01\x02\x00\x41\x42", 5));

    // Filling a used message restarts reading at the front. The empty string still takes its two
    // length bytes, so 2 + 2 + 4 = 8 bytes are read before the 64-bit field.
    message.setBuffer(std::string("\x00\x00\x34\x12\x78\x56\x34\x12\x08\x07\x06\x05\x04\x03\x02\x01", 16));
    EXPECT_EQ(message.peekU16(), 0);
    EXPECT_EQ(message.getString(), "");
    EXPECT_EQ(message.getReadSize(), 2);
    EXPECT_EQ(message.peekU16(), 0x1234);
    EXPECT_EQ(message.getU16(), 0x1234);
    EXPECT_EQ(message.getU32(), 0x12345678u);
    EXPECT_EQ(message.peekU64(), 0x0102030405060708ull);
    EXPECT_EQ(message.getReadSize(), 8);
    EXPECT_EQ(message.getU64(), 0x0102030405060708ull);
    EXPECT_TRUE(message.eof());
}

// Each reader is refused at the first position from which it would pass the buffer's end,
// whatever the message size says, and passes one byte earlier.
TEST(InputMessage, ReadBoundAtTheBufferEnd)
{
    struct Case
    {
        const char* name;
        std::function<void(InputMessage&)> read;
        // This is 65536 - width + 1, so 65533 for four bytes. Zero stands for the one-byte reader,
        // whose value would be 65536 and does not fit uint16_t.
        uint16_t refusedFrom;
    };
    const Case cases[] = {
        {"getU8", [](InputMessage& m) { m.getU8(); }, 0}, // never refused inside the buffer
        {"getU16", [](InputMessage& m) { m.getU16(); }, 65535},
        {"getU32", [](InputMessage& m) { m.getU32(); }, 65533},
        {"getU64", [](InputMessage& m) { m.getU64(); }, 65529},
        {"peekU16", [](InputMessage& m) { m.peekU16(); }, 65535},
        {"peekU32", [](InputMessage& m) { m.peekU32(); }, 65533},
        {"peekU64", [](InputMessage& m) { m.peekU64(); }, 65529},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = fullInputMessage();
        // More than the 65528 bytes stored, so the message end cannot be what refuses the read.
        message->setMessageSize(65535);
        if (c.refusedFrom != 0) {
            message->setReadPos(c.refusedFrom);
            EXPECT_THAT([&] { c.read(*message); }, ThrowsMessage<stdext::exception>(StrEq(InputMessage::EofReached)));
            EXPECT_EQ(message->getReadPos(), c.refusedFrom);
            message->setReadPos(c.refusedFrom - 1);
        } else {
            message->setReadPos(65535);
        }
        EXPECT_NO_THROW(c.read(*message));
    }
}

TEST(InputMessage, ReadBoundAtTheMessageEnd)
{
    InputMessage message;
    // The literal is split because a hex escape takes all hex digits that follow, so \x00 would
    // swallow abc. The length says 5, but 3 bytes follow.
    message.setBuffer(std::string("\x05\x00"
                                  "abc",
                                  5));
    // The string's length stays consumed when its body is refused.
    EXPECT_THAT([&] { message.getString(); }, ThrowsMessage<stdext::exception>(StrEq(InputMessage::EofReached)));
    EXPECT_EQ(message.getReadSize(), 2);

    message.setBuffer(std::string("\x02\x01\x00\x00", 4));
    // The precision byte of a double stays consumed when its value is refused.
    EXPECT_THAT([&] { message.getDouble(); }, ThrowsMessage<stdext::exception>(StrEq(InputMessage::EofReached)));
    EXPECT_EQ(message.getReadSize(), 1);

    message.setBuffer("ab");
    // Skipping beyond the end raises nothing by itself; eof then holds and the next read is
    // refused.
    message.skipBytes(5);
    EXPECT_TRUE(message.eof());
    EXPECT_THAT([&] { message.getU8(); }, ThrowsMessage<stdext::exception>(StrEq(InputMessage::EofReached)));
}

TEST(InputMessage, ReadsDoubles)
{
    struct Case
    {
        uint8_t precision;
        uint32_t value;
        double expected;
    };
    // The result is the stored value minus 2147483647, as a signed 32-bit number, divided by 10 to
    // the power of the precision: 1234 / 100 = 12.34 in the first row. In the last row the
    // difference is 2147483648, which does not fit and becomes -2147483648, hence the negative
    // result.
    const Case cases[] = {
        {2, 2147483647u + 1234u, 12.34},
        {0, 2147483647u, 0.0},
        {3, 0, -2147483647.0 / 1000.0},
        {1, 4294967295u, -2147483648.0 / 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        OutputMessage out;
        out.addU8(c.precision);
        out.addU32(c.value);
        InputMessage in;
        in.setBuffer(std::string(out.getBuffer()));
        EXPECT_DOUBLE_EQ(in.getDouble(), c.expected);
        EXPECT_TRUE(in.eof());
    }
}

TEST(InputMessage, PeekBytesTakesAtMostTheUnreadBytes)
{
    InputMessage message;
    message.setBuffer(std::string(300, 'x'));
    EXPECT_EQ(message.peekBytes(32).size(), 32u);
    message.skipBytes(290);
    EXPECT_EQ(message.peekBytes(32).size(), 10u);
    message.skipBytes(10);
    EXPECT_TRUE(message.peekBytes(32).empty());
    EXPECT_EQ(message.getReadSize(), 300);
}

TEST(InputMessage, FittingCountIsBoundedByTheUnreadBytes)
{
    InputMessage message;
    message.setBuffer(std::string(20, 'x'));
    message.skipBytes(3);
    struct Case
    {
        uint64_t count;
        int entryBytes;
        size_t expected;
    };
    // With 17 bytes unread the answer is the smaller of the count and 17 / entryBytes rounded
    // down: 17 / 4 = 4 cuts 5 to 4, and not even one entry of 18 bytes fits.
    for (const Case& c : {Case{2, 4, 2}, Case{4, 4, 4}, Case{5, 4, 4}, Case{0xFFFFFFFF, 17, 1}, Case{1, 18, 0}})
        EXPECT_EQ(message.fittingCount(c.count, c.entryBytes), c.expected) << c.count << " of " << c.entryBytes;
    message.skipBytes(17);
    EXPECT_EQ(message.fittingCount(9, 1), 0u);
}

TEST(InputMessage, BufferFillingIsBounded)
{
    InputMessage message;
    EXPECT_THAT([&] { message.setBuffer(std::string(BufferSize - 7, 'x')); },
                ThrowsMessage<stdext::exception>(StrEq(InputMessage::MaxBufferSizeReached)));
    EXPECT_EQ(message.getMessageSize(), 0);
    EXPECT_NO_THROW(message.setBuffer(std::string(BufferSize - 8, 'x')));

    message.reset();
    // A header of 8 uses up the reserve and puts both positions at 8 - 8 = 0. fillBuffer stores at
    // the read position without moving it, so getU16 finds the two bytes at once.
    message.setHeaderSize(8);
    EXPECT_EQ(message.getHeaderPos(), 0);
    EXPECT_EQ(message.getReadPos(), 0);
    const Bytes two = {0x34, 0x12};
    message.fillBuffer(two.data(), 2);
    EXPECT_EQ(message.getMessageSize(), 2);
    EXPECT_EQ(message.getU16(), 0x1234);

    message.setReadPos(65535);
    const Bytes none(2, 0);
    EXPECT_THAT([&] { message.fillBuffer(none.data(), 2); },
                ThrowsMessage<stdext::exception>(StrEq(InputMessage::MaxBufferSizeReached)));
    EXPECT_NO_THROW(message.fillBuffer(none.data(), 1));
}

TEST(InputMessage, HeaderReserveFollowsTheClientVersion)
{
    // The destructor sets the version to 0, so 1405 does not leak into later tests.
    ClientVersion version(1405);
    InputMessage message;
    EXPECT_EQ(message.getMaxHeaderSize(), 7);
    message.setHeaderSize(3);
    EXPECT_EQ(message.getHeaderPos(), 4);
    EXPECT_EQ(message.getReadPos(), 4);
}

TEST(OutputMessage, WritesFieldsLittleEndian)
{
    OutputMessage message;
    // The values are chosen so that the buffer shows 1 to 15 in order, which a swapped byte order
    // would break. Padding with a zero or negative count adds nothing, so the size is 15 + 4 + 2 +
    // 2 = 23.
    message.addU8(0x01);
    message.addU16(0x0302);
    message.addU32(0x07060504);
    message.addU64(0x0F0E0D0C0B0A0908ull);
    message.addString("hi");
    message.addBytes("!?");
    message.addPaddingBytes(2, 0xAA);
    message.addPaddingBytes(0, 0xBB);
    message.addPaddingBytes(-3, 0xBB);
    EXPECT_THAT(bufferOf(message),
                ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2, 0, 'h', 'i', '!', '?', 0xAA, 0xAA));
    EXPECT_EQ(message.getMessageSize(), 23);
    EXPECT_EQ(message.getWritePos(), 8 + 23);

    // Prepending grows the message down into the reserve: 8 - 1 - 2 = 5. The field prepended last
    // comes first, low byte 0x22 in front.
    message.prependU8(0x11);
    message.prependU16(0x3322);
    EXPECT_EQ(message.getHeaderPos(), 5);
    EXPECT_EQ(message.getMessageSize(), 26);
    EXPECT_EQ(bufferOf(message).front(), 0x22);

    message.reset();
    EXPECT_EQ(message.getMessageSize(), 0);
    EXPECT_EQ(message.getWritePos(), 8);
}

// Each writer is refused at the first position from which it would pass the buffer's end and
// passes one byte earlier; a refused write changes nothing.
TEST(OutputMessage, WriteBoundAtTheBufferEnd)
{
    struct Case
    {
        const char* name;
        std::function<void(OutputMessage&)> write;
        // Again 65536 - width + 1, where addString counts its length prefix: 2 + 2 = 4 gives
        // 65533. addU8 is left to the next test, since its limit of 65536 does not fit this type.
        uint16_t refusedAt;
    };
    const Case cases[] = {
        {"addU16", [](OutputMessage& m) { m.addU16(1); }, 65535},
        {"addU32", [](OutputMessage& m) { m.addU32(1); }, 65533},
        {"addU64", [](OutputMessage& m) { m.addU64(1); }, 65529},
        {"addString", [](OutputMessage& m) { m.addString("ab"); }, 65533},
        {"addBytes", [](OutputMessage& m) { m.addBytes("abc"); }, 65534},
        {"addPaddingBytes", [](OutputMessage& m) { m.addPaddingBytes(4, 0); }, 65533},
        {"checkWrite", [](OutputMessage& m) { m.checkWrite(5); }, 65532},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = std::make_shared<OutputMessage>();
        message->setWritePos(c.refusedAt);
        EXPECT_THAT([&] { c.write(*message); },
                    ThrowsMessage<stdext::exception>(StrEq(OutputMessage::MaxBufferSizeReached)));
        // For addString this shows that prefix and text are checked together: the two length bytes
        // alone would have fitted.
        EXPECT_EQ(message->getWritePos(), c.refusedAt);
        EXPECT_EQ(message->getMessageSize(), 0);
        message->setWritePos(c.refusedAt - 1);
        EXPECT_NO_THROW(c.write(*message));
    }
}

TEST(OutputMessage, LastByteOfTheBufferAndNoWrapPastIt)
{
    OutputMessage message;
    // A marker: a write that wrapped from 65535 to 0 would replace it with 1.
    message.data()[0] = 0x33;
    message.setWritePos(65535);
    message.addU8(0x5A);
    EXPECT_EQ(message.data()[65535], 0x5A);
    // A full buffer refuses even one more byte instead of wrapping to the front.
    EXPECT_THAT([&] { message.addU8(1); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::MaxBufferSizeReached)));
    EXPECT_EQ(message.data()[0], 0x33);
    EXPECT_EQ(message.getMessageSize(), 1);
}

TEST(OutputMessage, StringLengthLimits)
{
    OutputMessage message;
    // 65537 breaks the limit on the string itself. 65536 is within that limit, but with two length
    // bytes it exceeds the whole buffer, so the second check refuses it.
    EXPECT_THAT([&] { message.addString(std::string(65537, 'x')); },
                ThrowsMessage<stdext::exception>(StrEq("string length > 65536")));
    EXPECT_THAT([&] { message.addString(std::string(65536, 'x')); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::MaxBufferSizeReached)));
    EXPECT_EQ(message.getMessageSize(), 0);
    EXPECT_EQ(message.getWritePos(), 8);
}

TEST(OutputMessage, SetBufferFitsBehindTheHeaderReserveOfTheVersion)
{
    // 65536 - 7 bytes: one too many behind a reserve of 8, an exact fit behind 7.
    const std::string bytes(65529, 'x');
    {
        OutputMessage message;
        EXPECT_THAT([&] { message.setBuffer(bytes); },
                    ThrowsMessage<stdext::exception>(StrEq(OutputMessage::MaxBufferSizeReached)));
        EXPECT_EQ(message.getMessageSize(), 0);
        EXPECT_EQ(message.getWritePos(), 8);
    }
    ClientVersion version(1405);
    OutputMessage message;
    message.setBuffer(bytes);
    EXPECT_EQ(message.getMessageSize(), 65529);
    EXPECT_EQ(message.getHeaderPos(), 7);
}

TEST(OutputMessage, PrependNeverWritesInFrontOfTheBuffer)
{
    ClientVersion version(1405);
    OutputMessage message;
    // 4 + 2 bytes leave one of the seven, so two more are refused. The refusal must not move the
    // header position, or the single byte below would not land at 0.
    message.prependU32(1);
    message.prependU16(2);
    EXPECT_THAT([&] { message.prependU16(3); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::HeaderRoomExhausted)));
    message.prependU8(4);
    EXPECT_EQ(message.getHeaderPos(), 0);
    EXPECT_THAT([&] { message.prependU8(5); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::HeaderRoomExhausted)));
}

// Lends the RSA code a pointer to the fixture's own key. TearDown must withdraw it before m_key is
// destroyed, or the pointer would dangle into later tests.
class RsaBlock : public ::testing::Test
{
protected:
    void SetUp() override { rsablock::setKey(&m_key); }
    void TearDown() override { rsablock::setKey(nullptr); }

    nettest::TestRsaKey m_key;
};

TEST_F(RsaBlock, EncryptedBlockDecryptsBackInPlace)
{
    ASSERT_EQ(m_key.size(), 128);
    OutputMessage out;
    out.addU8(0x77);
    const size_t blockStart = out.getMessageSize();
    out.addU8(0); // a block below the modulus starts with a zero byte
    out.addString("account");
    // The string takes 2 + 7 = 9 bytes and the zero byte 1, so 118 bytes of padding complete the
    // block of 128.
    out.addPaddingBytes(128 - 1 - 9, 0x42);
    ASSERT_EQ(out.getMessageSize(), blockStart + 128);
    const Bytes plain = bufferOf(out);

    // The last 128 bytes of the message are encrypted in place, so the 0x77 in front of them stays
    // readable.
    out.encryptRsa();
    const Bytes encrypted = bufferOf(out);
    EXPECT_EQ(out.getMessageSize(), blockStart + 128);
    EXPECT_EQ(encrypted[0], 0x77);
    EXPECT_NE(Bytes(encrypted.begin() + 1, encrypted.end()), Bytes(plain.begin() + 1, plain.end()));

    InputMessage in;
    in.setBuffer(std::string(out.getBuffer()));
    EXPECT_EQ(in.getU8(), 0x77);
    // The leading zero byte is consumed as part of the check, so the string is next to read.
    EXPECT_TRUE(in.decryptRsa(128));
    EXPECT_EQ(in.getString(), "account");
    EXPECT_EQ(in.getU8(), 0x42);
}

TEST_F(RsaBlock, Refusals)
{
    OutputMessage out;
    out.addPaddingBytes(127, 0);
    const Bytes before = bufferOf(out);
    EXPECT_THAT([&] { out.encryptRsa(); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::InsufficientRsaBytes)));
    EXPECT_EQ(bufferOf(out), before);

    // A block whose value is not below the modulus cannot be encrypted.
    OutputMessage tooLarge;
    // All bits set is the largest number 128 bytes can hold, so no modulus of that size lies above
    // it.
    tooLarge.addPaddingBytes(128, 0xFF);
    EXPECT_THAT([&] { tooLarge.encryptRsa(); },
                ThrowsMessage<stdext::exception>(StrEq(OutputMessage::RsaEncryptionFailed)));

    // Another size decrypts nothing and answers whether the byte at the read position is zero.
    InputMessage in;
    in.setBuffer(std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(in.decryptRsa(3));
    EXPECT_EQ(in.getU8(), 1);
    // The tested byte is consumed even when it is not zero. One byte is then left, so a request
    // for two is refused and the position stays at 1.
    in.setBuffer(std::string("\x05\x00", 2));
    EXPECT_FALSE(in.decryptRsa(2));
    EXPECT_THAT([&] { in.decryptRsa(2); }, ThrowsMessage<stdext::exception>(StrEq(InputMessage::EofReached)));
    EXPECT_EQ(in.getReadSize(), 1);
}

TEST(RsaBlockWithoutKey, NothingIsEncrypted)
{
    OutputMessage out;
    // Zeros have the right size and a value below the modulus of any key, which leaves the absent
    // key as the reason for the refusal.
    out.addPaddingBytes(128, 0);
    EXPECT_THAT([&] { out.encryptRsa(); }, ThrowsMessage<stdext::exception>(StrEq(OutputMessage::RsaEncryptionFailed)));
}
