// The channel, VIP, editor, modal dialog and quest log messages through the dispatch of a logged-in
// protocol: the layouts of each version and feature, the arguments the scripts receive, and the
// VIP table the session keeps.
#include "game/session/Game.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

namespace {

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameChannels : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        watch({"onChannelList", "onOpenChannel", "onChannelEvent", "onAddVip", "onVipGroupChange", "onEditText",
               "onEditList", "onModalDialog", "onQuestLog", "onQuestLine"});
    }
};

TEST_F(ProtocolGameChannels, ChannelListOpenChannelAndEvents)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAB).u8(2).u16(5).string("Trade").u16(65535).string("Help"), 0xAB));
    EXPECT_EQ(events(), Lines{"onChannelList({{5, Trade}, {65535, Help}})"});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAB).u8(0), 0xAB));
    EXPECT_EQ(events(), Lines{"onChannelList({})"});

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAC).u16(7).string("Guild"), 0xAC));
    EXPECT_EQ(events(), Lines{"onOpenChannel(7, Guild)"});
    // The member lists are read whole and not passed on.
    features({Feature::ChannelMemberLists, Feature::CapitalizeCreatureNames});
    const auto withMembers =
        MsgBuilder().u8(0xAC).u16(7).string("Guild").u16(2).string("ann").string("bob").u16(1).string("cid");
    ASSERT_TRUE(dispatchExact(withMembers, 0xAC));
    EXPECT_EQ(events(), Lines{"onOpenChannel(7, Guild)"});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAC).u16(8).string("").u16(0).u16(0), 0xAC));
    EXPECT_EQ(events(), Lines{"onOpenChannel(8, )"});

    // The player's name goes as read, also under CapitalizeCreatureNames.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xF3).u16(7).string("ann lee").u8(3), 0xF3));
    EXPECT_EQ(events(), Lines{"onChannelEvent(7, ann lee, 3)"});
}

// The VIP add message: the details under VipDetails, the groups under VipGroups; each message
// replaces the entry whole.
TEST_F(ProtocolGameChannels, VipAddReplacesTheEntryWhole)
{
    features({Feature::VipDetails, Feature::VipGroups, Feature::CapitalizeCreatureNames});
    const auto full =
        MsgBuilder().u8(0xD2).u32(42).string("ann lee").string("friend").u32(9).u8(2).u8(1).u8(2).u8(3).u8(4);
    ASSERT_TRUE(dispatchExact(full, 0xD2));
    EXPECT_EQ(events(), Lines{"onAddVip(42, Ann Lee, 1, friend, 9, true, {3, 4})"});
    EXPECT_EQ(g_game.getVips().at(42), (Game::Vip{"Ann Lee", 1, "friend", 9, true, {3, 4}}));

    features({});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD2).u32(42).string("ann").u8(0), 0xD2));
    EXPECT_EQ(events(), Lines{"onAddVip(42, ann, 0, , 0, false, {})"});
    EXPECT_EQ(g_game.getVips().at(42), (Game::Vip{"ann", 0, "", 0, false, {}}));
    EXPECT_EQ(g_game.getVips().size(), 1u);

    // The scripts see the table.
    EXPECT_EQ(eval("__describe(g_game.getVips()[42])"), "{ann, 0, , 0, false, {}}");
}

// Opcode 0xD4 without VipGroups is the VIP's logout; with it the list of groups, which leaves the
// VIP table alone.
TEST_F(ProtocolGameChannels, VipLogoutOrGroupList)
{
    features({Feature::VipGroups});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD2).u32(7).string("ann").u8(1).u8(1).u8(2), 0xD2));
    events();
    const auto groups = MsgBuilder().u8(0xD4).u8(2).u8(1).string("Friends").u8(0).u8(2).string("Foes").u8(9).u8(5);
    ASSERT_TRUE(dispatchExact(groups, 0xD4));
    EXPECT_EQ(events(), Lines{"onVipGroupChange({{1, Friends, false}, {2, Foes, true}}, 5)"});
    EXPECT_EQ(std::get<1>(g_game.getVips().at(7)), 1u);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD4).u8(0).u8(0), 0xD4));
    EXPECT_EQ(events(), Lines{"onVipGroupChange({}, 0)"});

    features({});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD4).u32(7), 0xD4));
    EXPECT_EQ(std::get<1>(g_game.getVips().at(7)), 0u);
    EXPECT_EQ(events(), Lines{"onVipStateChange(7, 0, {2})"});
}

// The item of the text editor: a u16 id up to 1009 without ItemShader, a whole item from 1010 or
// with ItemShader; a spare byte above 1280; the third text under EditTextExtraString.
TEST_F(ProtocolGameChannels, EditTextLayouts)
{
    struct Case
    {
        uint16_t version;
        std::vector<Feature> features;
    };
    const std::vector<Case> cases = {
        {1009, {}}, {1009, {Feature::ItemShader}}, {1010, {}}, {1281, {}}, {1098, {Feature::EditTextExtraString}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        features(c.features);
        MsgBuilder b;
        b.u8(0x96).u32(300).u16(plainItem());
        // The whole item of the plain id carries only the shader.
        if (g_game.getFeature(Feature::ItemShader))
            b.string("glow");
        b.u16(1000).string("once upon").string("ann");
        if (c.version > 1280)
            b.u8(1);
        const bool third = g_game.getFeature(Feature::EditTextExtraString);
        if (third)
            b.string("today");
        ASSERT_TRUE(dispatchExact(b, 0x96)) << (m_log.empty() ? "" : m_log.front());
        EXPECT_EQ(events(), Lines{fmt::format("onEditText(300, {}, 1000, once upon, ann, {})", plainItem(),
                                              third ? "today" : "")});
    }

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x97).u8(4).u32(12).string("a,b"), 0x97));
    EXPECT_EQ(events(), Lines{"onEditList(12, 4, a,b)"});
}

// The two button bytes come in wire order below 971 and swapped from 971.
TEST_F(ProtocolGameChannels, ModalDialogButtonsSwapAt971)
{
    for (const uint16_t version : {970, 971}) {
        SCOPED_TRACE(version);
        useVersion(version);
        const auto dialog = MsgBuilder()
                                .u8(0xFA)
                                .u32(77)
                                .string("Title")
                                .string("Pick")
                                .u8(2)
                                .string("Ok")
                                .u8(1)
                                .string("Cancel")
                                .u8(2)
                                .u8(1)
                                .string("Red")
                                .u8(9)
                                .u8(1)
                                .u8(2)
                                .u8(1);
        ASSERT_TRUE(dispatchExact(dialog, 0xFA));
        EXPECT_EQ(events(), Lines{fmt::format("onModalDialog(77, Title, Pick, {{{{1, Ok}}, {{2, Cancel}}}}, {}, "
                                              "{{{{9, Red}}}}, true)",
                                              version == 970 ? "1, 2" : "2, 1")});
    }
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xFA).u32(1).string("").string("").u8(0).u8(0).u8(0).u8(0).u8(0), 0xFA));
    EXPECT_EQ(events(), Lines{"onModalDialog(1, , , {}, 0, 0, {}, false)"});
}

// The quest log, and the quest line whose missions carry their ids from 1200.
TEST_F(ProtocolGameChannels, QuestLogAndQuestLines)
{
    const auto log = MsgBuilder().u8(0xF0).u16(2).u16(10).string("Rats").u8(1).u16(11).string("Bats").u8(0);
    ASSERT_TRUE(dispatchExact(log, 0xF0));
    EXPECT_EQ(events(), Lines{"onQuestLog({{10, Rats, true}, {11, Bats, false}})"});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xF0).u16(0), 0xF0));
    EXPECT_EQ(events(), Lines{"onQuestLog({})"});

    for (const uint16_t version : {1199, 1200}) {
        SCOPED_TRACE(version);
        useVersion(version);
        MsgBuilder b;
        b.u8(0xF1).u16(10).u8(2);
        for (const uint16_t id : {3, 4}) {
            if (version >= 1200)
                b.u16(id);
            b.string(fmt::format("m{}", id)).string("go");
        }
        ASSERT_TRUE(dispatchExact(b, 0xF1));
        EXPECT_EQ(events(), Lines{version >= 1200 ? "onQuestLine(10, {{m3, go, 3}, {m4, go, 4}})"
                                                  : "onQuestLine(10, {{m3, go, 0}, {m4, go, 0}})"});
    }
}

// A quest log that promises 65535 quests in a few bytes stops at the end of the message, raises
// nothing and leaves the client running.
TEST_F(ProtocolGameChannels, CountsBeyondTheMessageRaiseNothing)
{
    const std::vector<gameserver::Bytes> lies = {
        MsgBuilder().u8(0xF0).u16(65535).u16(1).string("a").u8(0).build(),
        MsgBuilder().u8(0xAB).u8(255).u16(1).build(),
        MsgBuilder().u8(0xAC).u16(1).string("x").build(),
        MsgBuilder().u8(0xD2).u32(5).string("ann").build(),
        MsgBuilder().u8(0xFA).u32(1).string("").string("").u8(200).build(),
        MsgBuilder().u8(0xF1).u16(1).u8(255).string("a").string("b").build(),
    };
    features({Feature::ChannelMemberLists});
    for (const auto& bytes : lies) {
        SCOPED_TRACE(bytes[0]);
        const Lines lines = dispatch(bytes);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(isEofFailure(lines.front())) << lines.front();
        EXPECT_EQ(events(), Lines{});
    }
    EXPECT_TRUE(g_game.getVips().empty());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xAB).u8(0), 0xAB));
    EXPECT_EQ(events(), Lines{"onChannelList({})"});
}

} // namespace
