// The forge window through the dispatch of a logged-in protocol: from client version 1281 opcode
// 0x87 is read whole and raises nothing, at 1280 it is still the trappers; entry sizes, empty
// groups, messages cut short and counts that promise more than the message holds.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

namespace {

// A transfer record with `first` entries of five bytes and `second` of four.
void transfer(MsgBuilder& b, uint16_t first, uint16_t second)
{
    b.u16(first);
    for (uint16_t i = 0; i < first; ++i)
        b.u16(i).u8(0xEE).u16(65535);
    b.u16(second);
    for (uint16_t i = 0; i < second; ++i)
        b.u16(i).u16(65535);
}

MsgBuilder forge()
{
    return std::move(MsgBuilder().u8(0x87));
}

} // namespace

class ProtocolGameForge : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        useVersion(1281);
    }

    // A message with every part filled: entries, groups (one empty), and both transfer lists.
    static MsgBuilder fullMessage()
    {
        MsgBuilder b = forge();
        b.u16(2).u8(0xEE).u16(1).u8(2).u16(3).u8(0xEE).u16(4).u8(5).u16(6);
        b.u16(2).u8(0).u8(2).u16(1).u8(2).u16(3).u16(4).u8(5).u16(6);
        b.u8(1);
        transfer(b, 2, 1);
        b.u8(2);
        transfer(b, 0, 0);
        transfer(b, 1, 3);
        b.u16(0xBEEF);
        return b;
    }
};

// Each message is consumed exactly (the sentinel follows it) and raises nothing.
TEST_F(ProtocolGameForge, MessagesReadWhole)
{
    struct Case
    {
        std::string name;
        MsgBuilder message;
        size_t size;
    };
    MsgBuilder minimal = forge();
    minimal.u16(0).u16(0).u8(0).u8(0).u16(0x1234);
    // 2 + 5 + 5 + 2 + 4 bytes for the record with counts 2 and 1.
    MsgBuilder oneTransfer = forge();
    oneTransfer.u16(0).u16(0).u8(1);
    transfer(oneTransfer, 2, 1);
    oneTransfer.u8(0).u16(0);
    MsgBuilder secondList = forge();
    secondList.u16(0).u16(0).u8(0).u8(1);
    transfer(secondList, 2, 1);
    secondList.u16(0);
    // A group with entry count 0 is its count byte alone.
    MsgBuilder emptyGroup = forge();
    emptyGroup.u16(0).u16(1).u8(0).u8(0).u8(0).u16(0);
    const std::vector<Case> cases = {
        {"minimal", minimal, 1 + 8},
        {"one transfer record", oneTransfer, 1 + 8 + 18},
        {"a record in the second list", secondList, 1 + 8 + 18},
        {"an empty group", emptyGroup, 1 + 8 + 1},
        {"every part", fullMessage(), 1 + 2 + 12 + 2 + 1 + 11 + 1 + 18 + 1 + 4 + 21 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.message.build().size(), c.size);
        ASSERT_TRUE(dispatchExact(c.message, 0x87));
        EXPECT_EQ(events(), Lines{});
        EXPECT_EQ(m_log, Lines{});
    }
}

// At 1280 the opcode is the trappers: a count of 0 is one byte, which the forge would not accept.
TEST_F(ProtocolGameForge, At1280TheOpcodeIsTheTrappers)
{
    useVersion(1280);
    ASSERT_TRUE(dispatchExact(forge().u8(0), 0x87));
    MsgBuilder minimal = forge();
    minimal.u16(0).u16(0).u8(0).u8(0).u16(0);
    EXPECT_FALSE(dispatchExact(minimal, 0x87));

    useVersion(1281);
    const Lines log = dispatch(forge().u8(0).build());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(isEofFailure(log.front())) << log.front();
    EXPECT_TRUE(dispatchExact(minimal, 0x87));
}

// The message cut after any byte reports the failed read.
TEST_F(ProtocolGameForge, CutMessagesFail)
{
    const gameserver::Bytes bytes = fullMessage().build();
    for (size_t length = 1; length < bytes.size(); ++length) {
        SCOPED_TRACE(fmt::format("cut to {} of {} bytes", length, bytes.size()));
        const Lines log = dispatch(gameserver::Bytes(bytes.begin(), bytes.begin() + length));
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(isEofFailure(log.front())) << log.front();
    }
}

// A transfer list's room is reserved for its count only as far as the unread bytes reach.
TEST_F(ProtocolGameForge, LyingCountsReserveNothing)
{
    struct Case
    {
        std::string name;
        MsgBuilder message;
    };
    const std::vector<Case> cases = {
        {"first transfer list", std::move(forge().u16(0).u16(0).u8(1).u16(65535).u16(1).u8(2))},
        {"second transfer list", std::move(forge().u16(0).u16(0).u8(0).u8(255).u16(0).u16(65535).u16(1))},
        {"entries", std::move(forge().u16(65535).u8(1))},
        {"groups", std::move(forge().u16(0).u16(65535).u8(255))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(bytesAllocatedBy(c.message.build()), SmallAllocation);
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
    }
}
