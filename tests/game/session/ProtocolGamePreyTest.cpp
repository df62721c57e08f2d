// The prey slots and prices through the dispatch of a logged-in protocol: every state's layout on
// both sides of client version 1150, the unknown states, the monsters' outfits without mount and
// extras, the price layouts of protocol versions 1229 and 1230, and messages cut short or lying.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGamePrey : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection", "onPreySelectionChangeMonster",
               "onPreyListSelection", "onPreyWildcardSelection", "onPreyRerollPrice"});
    }

    static MsgBuilder slot(uint8_t state) { return std::move(MsgBuilder().u8(0xE8).u8(1).u8(state)); }

    // The closing fields as the version in force carries them, and as the scripts receive them.
    static void closing(MsgBuilder& b)
    {
        if (g_game.getClientVersion() < 1150)
            b.u16(60000);
        else
            b.u32(4000000000u).u8(7);
    }
    static std::string closingArgs() { return g_game.getClientVersion() < 1150 ? "60000, 0" : "4000000000, 7"; }

    // A monster with a creature look (type 3, four colours) and one with an item look.
    static void rat(MsgBuilder& b) { b.string("rat").u8(3).u8(10).u8(20).u8(30).u8(40); }
    void chest(MsgBuilder& b) const { b.string("chest").u8(0).u16(plainItem()); }
    static std::string ratOutfit()
    {
        return keyed({{"type", "3"}, {"auxType", "0"}, {"head", "10"}, {"body", "20"}, {"legs", "30"}, {"feet", "40"}});
    }
    std::string chestOutfit() const
    {
        return keyed({{"type", "0"},
                      {"auxType", std::to_string(plainItem())},
                      {"head", "0"},
                      {"body", "0"},
                      {"legs", "0"},
                      {"feet", "0"}});
    }

    struct StateCase
    {
        MsgBuilder message;
        std::string event;
    };

    // One message of each state 0 to 6 under the version in force, with the event it raises.
    std::vector<StateCase> stateCases() const
    {
        const std::string c = closingArgs();
        std::vector<StateCase> cases;
        MsgBuilder locked = slot(0);
        locked.u8(9);
        closing(locked);
        cases.push_back({locked, "onPreyLocked(1, 9, " + c + ")"});
        MsgBuilder inactive = slot(1);
        closing(inactive);
        cases.push_back({inactive, "onPreyInactive(1, " + c + ")"});
        MsgBuilder active = slot(2);
        rat(active);
        active.u8(2).u16(300).u8(4).u16(500);
        closing(active);
        // The ninth argument is always 0, the closing byte comes tenth.
        const std::string closingValue = c.substr(0, c.find(','));
        const std::string closingByte = c.substr(c.find(',') + 2);
        cases.push_back({active, "onPreyActive(1, rat, " + ratOutfit() + ", 2, 300, 4, 500, " + closingValue + ", 0, " +
                                     closingByte + ")"});
        MsgBuilder selection = slot(3);
        selection.u8(2);
        rat(selection);
        chest(selection);
        closing(selection);
        cases.push_back({selection, "onPreySelection(1, {rat, chest}, {" + ratOutfit() + ", " + chestOutfit() + "}, " +
                                        c + ")"});
        MsgBuilder change = slot(4);
        change.u8(2).u16(300).u8(4).u8(1);
        chest(change);
        closing(change);
        cases.push_back({change, "onPreySelectionChangeMonster(1, {chest}, {" + chestOutfit() + "}, 2, 300, 4, " + c +
                                     ")"});
        MsgBuilder list = slot(5);
        list.u16(2).u16(11).u16(65535);
        closing(list);
        cases.push_back({list, "onPreyListSelection(1, {11, 65535}, " + c + ")"});
        MsgBuilder wildcard = slot(6);
        wildcard.u8(0xEE).u16(0xEEEE).u8(0xEE).u16(1).u16(12);
        closing(wildcard);
        cases.push_back({wildcard, "onPreyWildcardSelection(1, {12}, " + c + ")"});
        return cases;
    }
};

// Every state at 1149 (a u16 closing value, the byte passed as 0) and at 1150 (u32 and a byte).
TEST_F(ProtocolGamePrey, EveryStateOnBothSidesOf1150)
{
    for (const uint16_t version : {1149, 1150}) {
        useVersion(version);
        for (const StateCase& c : stateCases()) {
            SCOPED_TRACE(fmt::format("{} at {}", c.event, version));
            ASSERT_TRUE(dispatchExact(c.message, 0xE8));
            EXPECT_EQ(events(), Lines{c.event});
            EXPECT_EQ(m_log, Lines{});
        }
    }
}

// At 1149 an inactive slot is the slot, the state and a u16 after the opcode.
TEST_F(ProtocolGamePrey, InactiveSlotAt1149IsThreeFields)
{
    useVersion(1149);
    const gameserver::Bytes bytes = slot(1).u16(5).build();
    EXPECT_EQ(bytes.size(), 5u);
    ASSERT_TRUE(dispatchExact(slot(1).u16(5), 0xE8));
    EXPECT_EQ(events(), Lines{"onPreyInactive(1, 5, 0)"});
}

// The monster's outfit has no mount and no extras on the wire whatever the switches; the outfit
// table still carries the keys the switches add.
TEST_F(ProtocolGamePrey, MonsterOutfitWithoutMountAndExtras)
{
    useVersion(1150);
    features({Feature::OutfitLookTypeU16, Feature::OutfitAddonsByte, Feature::OutfitMount, Feature::OutfitExtras});
    MsgBuilder b = slot(2);
    b.string("wolf").u16(3).u8(1).u8(2).u8(3).u8(4).u8(3);
    b.u8(0).u16(0).u8(0).u16(0);
    closing(b);
    ASSERT_TRUE(dispatchExact(b, 0xE8));
    const std::string outfit = keyed({{"type", "3"},
                                      {"auxType", "0"},
                                      {"addons", "3"},
                                      {"head", "1"},
                                      {"body", "2"},
                                      {"legs", "3"},
                                      {"feet", "4"},
                                      {"mount", "0"},
                                      {"wings", "0"},
                                      {"effects", "0"},
                                      {"auras", "0"},
                                      {"shaders", ""}});
    EXPECT_EQ(events(), Lines{"onPreyActive(1, wolf, " + outfit + ", 0, 0, 0, 0, 4000000000, 0, 7)"});
}

// A selection without monsters passes two empty arrays.
TEST_F(ProtocolGamePrey, EmptySelection)
{
    useVersion(1150);
    MsgBuilder b = slot(3);
    b.u8(0);
    closing(b);
    ASSERT_TRUE(dispatchExact(b, 0xE8));
    EXPECT_EQ(events(), Lines{"onPreySelection(1, {}, {}, 4000000000, 7)"});
}

// States 7 and above read nothing after the state byte: the dispatch goes on with the next opcode.
TEST_F(ProtocolGamePrey, UnknownStatesReadNothing)
{
    for (const uint8_t state : {7, 8, 255}) {
        SCOPED_TRACE(static_cast<int>(state));
        ASSERT_TRUE(dispatchExact(slot(state), 0xE8));
        EXPECT_EQ(events(), Lines{});
        MsgBuilder next = slot(state);
        next.u8(0xE8).u8(2).u8(1).u16(9);
        ASSERT_TRUE(dispatchExact(next, 0xE8));
        EXPECT_EQ(events(), Lines{"onPreyInactive(2, 9, 0)"});
    }
}

// The price message is four bytes up to protocol version 1229 and sixteen above it.
TEST_F(ProtocolGamePrey, PriceByProtocolVersion)
{
    g_game.setProtocolVersion(1229);
    events();
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xE9).u32(4000000000u), 0xE9));
    EXPECT_EQ(events(), Lines{"onPreyRerollPrice(4000000000, 0, 0)"});

    g_game.setProtocolVersion(1230);
    events();
    MsgBuilder b;
    b.u8(0xE9).u32(7).u8(5).u8(6).u32(0xEEEEEEEE).u32(0xEEEEEEEE).u8(0xEE).u8(0xEE);
    EXPECT_EQ(b.build().size(), 17u);
    ASSERT_TRUE(dispatchExact(b, 0xE9));
    EXPECT_EQ(events(), Lines{"onPreyRerollPrice(7, 5, 6)"});
}

// Any message cut after any byte raises nothing and reports the failed read.
TEST_F(ProtocolGamePrey, CutMessagesRaiseNothing)
{
    useVersion(1150);
    g_game.setProtocolVersion(1230);
    std::vector<gameserver::Bytes> messages;
    for (const StateCase& c : stateCases())
        messages.push_back(c.message.build());
    messages.push_back(MsgBuilder().u8(0xE9).u32(7).u8(5).u8(6).u32(1).u32(2).u8(3).u8(4).build());
    events();
    for (const gameserver::Bytes& bytes : messages) {
        for (size_t length = 1; length < bytes.size(); ++length) {
            SCOPED_TRACE(fmt::format("{:02X} {:02X} cut to {} of {} bytes", bytes[0], bytes.size() > 2 ? bytes[2] : 0,
                                     length, bytes.size()));
            const Lines log = dispatch(gameserver::Bytes(bytes.begin(), bytes.begin() + length));
            ASSERT_EQ(events(), Lines{});
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(isEofFailure(log.front())) << log.front();
        }
    }
}

// Id lists and monster lists that promise more than the message holds reserve nothing for it.
TEST_F(ProtocolGamePrey, LyingCountsReserveNothing)
{
    for (const MsgBuilder& b : {slot(5).u16(65535).u16(1), slot(6).u8(0).u16(0).u8(0).u16(65535),
                                slot(3).u8(255).string("rat")}) {
        SCOPED_TRACE(b.build().size());
        EXPECT_LT(bytesAllocatedBy(b.build()), SmallAllocation);
        EXPECT_EQ(events(), Lines{});
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
    }
}
