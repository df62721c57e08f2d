// The quick-loot containers, the supply stash and the hunting-task slots through the dispatch of a
// logged-in protocol: the layouts by client and protocol version with the sentinel after each
// message, the script arguments in full, and messages that end early or lie about their counts.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameHunting : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onQuickLootContainers", "onSupplyStashEnter"});
    }
};

// Up to 1331 an entry is three bytes and its second item id 0; from 1332 five bytes.
TEST_F(ProtocolGameHunting, LootContainersByVersion)
{
    for (const uint16_t version : {1331, 1332}) {
        SCOPED_TRACE(version);
        useVersion(version);
        const bool second = version >= 1332;
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xC0).u8(0).u8(0), 0xC0));
        EXPECT_EQ(events(), Lines{"onQuickLootContainers(false, {})"});

        MsgBuilder b;
        b.u8(0xC0).u8(2).u8(2);
        b.u8(1).u16(100);
        if (second)
            b.u16(65535);
        b.u8(255).u16(200);
        if (second)
            b.u16(201);
        ASSERT_TRUE(dispatchExact(b, 0xC0));
        EXPECT_EQ(events(), Lines{second ? "onQuickLootContainers(true, {{1, 100, 65535}, {255, 200, 201}})"
                                         : "onQuickLootContainers(true, {{1, 100, 0}, {255, 200, 0}})"});
    }
}

// The trailing u16 comes by the protocol version alone: up to 1409 it is read, from 1410 not,
// whatever the client version says; with no items it is still read.
TEST_F(ProtocolGameHunting, SupplyStashTrailerByProtocolVersion)
{
    struct Case
    {
        uint16_t client;
        uint16_t protocol;
    };
    for (const Case c : {Case{1409, 1409}, Case{1410, 1409}, Case{1409, 1410}, Case{1410, 1410}, Case{1098, 1409}}) {
        SCOPED_TRACE(fmt::format("client {} protocol {}", c.client, c.protocol));
        useVersion(c.client);
        g_game.setProtocolVersion(c.protocol);
        m_spy->take();
        const bool trailer = c.protocol <= 1409;
        for (const int count : {0, 2}) {
            SCOPED_TRACE(count);
            MsgBuilder b;
            b.u8(0x29).u16(static_cast<uint16_t>(count));
            if (count > 0)
                b.u16(3031).u32(4000000000u).u16(65535).u32(0);
            if (trailer)
                b.u16(0xBEEF);
            ASSERT_TRUE(dispatchExact(b, 0x29));
            EXPECT_EQ(events(), Lines{count == 0 ? "onSupplyStashEnter({})"
                                                 : "onSupplyStashEnter({{3031, 4000000000}, {65535, 0}})"});
        }
    }
}

// Each state's fields are read to the end and dropped: state 2 without races is eight bytes after
// the opcode, state 9 six.
TEST_F(ProtocolGameHunting, HuntingTaskStates)
{
    struct Case
    {
        uint8_t state;
        MsgBuilder fields;
    };
    const std::vector<Case> cases = {
        {0, std::move(MsgBuilder().u8(1))},
        {1, MsgBuilder()},
        {2, MsgBuilder().u16(0)},
        {2, std::move(MsgBuilder().u16(2).u16(1).u8(2).u16(3).u8(4))},
        {3, std::move(MsgBuilder().u16(1).u16(1).u8(2))},
        {4, std::move(MsgBuilder().u16(1).u8(2).u16(3).u16(4).u8(5))},
        {5, std::move(MsgBuilder().u16(1).u8(2).u16(3).u16(4))},
        {6, MsgBuilder()},
        {9, MsgBuilder()},
        {255, MsgBuilder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("state {} with {} bytes", c.state, c.fields.build().size()));
        MsgBuilder b;
        b.u8(0xBB).u8(3).u8(c.state).bytes(c.fields.build()).u32(4000000000u);
        ASSERT_TRUE(dispatchExact(b, 0xBB));
        EXPECT_EQ(m_log, Lines{});
    }
    EXPECT_EQ(events(), Lines{});
}

// A message cut anywhere raises nothing; counts that promise more than the packet holds end in the
// read error, and the next packet is handled as usual.
TEST_F(ProtocolGameHunting, ShortAndLyingMessagesRaiseNothing)
{
    useVersion(1332);
    g_game.setProtocolVersion(1409);
    m_spy->take();
    for (const MsgBuilder& message :
         {std::move(MsgBuilder().u8(0xC0).u8(1).u8(1).u8(1).u16(2).u16(3)),
          std::move(MsgBuilder().u8(0x29).u16(1).u16(2).u32(3).u16(4)),
          std::move(MsgBuilder().u8(0xBB).u8(1).u8(2).u16(1).u16(1).u8(1).u32(1)),
          std::move(MsgBuilder().u8(0xBB).u8(1).u8(4).u16(1).u8(2).u16(3).u16(4).u8(5).u32(6))})
        expectEveryCutFails(message);

    expectLyingCountsReserveNothing({
        {"loot containers",
         [](uint16_t n) { return std::move(MsgBuilder().u8(0xC0).u8(1).u8(uint8_t(n)).u8(1).u16(2).u16(3)); }},
        {"stash items", [](uint16_t n) { return std::move(MsgBuilder().u8(0x29).u16(n).u16(2).u32(3).u16(4)); }, 65535},
        {"hunting races",
         [](uint16_t n) { return std::move(MsgBuilder().u8(0xBB).u8(1).u8(3).u16(n).u16(1).u8(1).u32(1)); }, 65535},
    });
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x29).u16(0).u16(0), 0x29));
    EXPECT_EQ(events(), Lines{"onSupplyStashEnter({})"});
}
