// The player's communication and social requests: the bytes the fake server receives for each, by
// version and feature, the requests that send nothing, and the VIP table they change.
#include "game/session/Game.h"

#include "game/session/MessageModes.h"
#include "game/session/ProtocolGame.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/game/session/GameActionsFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using gameserver::MsgBuilder;
using Bytes = gameserver::Bytes;
using Mode = Qmr::MessageMode;
using Group = Qmr::GroupsEditInfoType_t;

// Adds a table-driven check to the actions fixture. The cases of one table run in order on one
// session, so a change that one case makes, such as a removed VIP, is what the next case finds.
class GameSocialActions : public GameActionsFixture
{
protected:
    struct Case
    {
        std::string call;
        std::function<void()> act;
        // None when nothing is sent.
        std::vector<MsgBuilder> sent;
    };

    // Runs each case on the session and compares what the server received, byte for byte.
    void expectSent(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.call);
            c.act();
            std::vector<Bytes> expected;
            for (const MsgBuilder& message : c.sent)
                expected.push_back(message.build());
            // takeSent empties what this case sent, so an unexpected message fails the case that
            // caused it and does not spill into the next one.
            EXPECT_EQ(takeSent(), expected);
        }
    }

    // From 1405 the frames are whole XTEA blocks: the login answers the server's challenge under
    // XTEA, and the game starts once it is in.
    void startWithChallenge(uint16_t version)
    {
        // The index starts over for the new connection's messages. takeArrived reads from m_taken
        // + 1, so 0 skips the login at index 0; a count left from an earlier session would hide
        // new messages.
        m_taken = 0;
        connect(version, {Feature::LoginChallenge, Feature::RsaXteaLogin, Feature::PacketChecksum}, {}, 0);
        m_server->send(MsgBuilder().u8(0x1F).u32(1).u8(2).u8(0).build());
        ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 1; }));
        enterGame();
        // Drops what the start itself produces: the fight modes message, then the onGameStart
        // event, which is only raised once the dispatcher is polled. The poll must therefore come
        // before the events are discarded.
        takeSent();
        g_dispatcher.poll();
        events();
    }

    static MsgBuilder op(uint8_t opcode) { return std::move(MsgBuilder().u8(opcode)); }
};

const std::string Text255(255, 'a');
const std::string Text256(256, 'a');

// Speaking at 1098 (the newest band of modes): the mode's server byte, the channel id or the
// receiver chosen by the client mode, 255 for a mode without a byte.
TEST_F(GameSocialActions, TalkRequests)
{
    start(Version);
    // The client's number and the server's byte need not agree: Channel7 leaves as 7, but
    // Channel13 leaves as 14 and PrivateTo15 as 16. The client mode decides the layout even
    // without a byte: PrivateTo48 sends 255 and still names the receiver, while mode 57 sends 255
    // and drops the channel 5 it was given.
    const std::vector<Case> cases = {
        {"talk", [] { g_game.talk("hi"); }, {op(0x96).u8(1).string("hi")}},
        {"talk empty", [] { g_game.talk(""); }, {}},
        {"talk 255 bytes", [] { g_game.talk(Text255); }, {op(0x96).u8(1).string(Text255)}},
        {"channel 7", [] { g_game.talkChannel(Mode::Channel7, 5, "yo"); }, {op(0x96).u8(7).u16(5).string("yo")}},
        {"channel 13",
         [] { g_game.talkChannel(Mode::Channel13, 65535, "x"); },
         {op(0x96).u8(14).u16(65535).string("x")}},
        {"Say drops the channel", [] { g_game.talkChannel(Mode::Say, 5, "yo"); }, {op(0x96).u8(1).string("yo")}},
        {"channel empty text", [] { g_game.talkChannel(Mode::Channel7, 5, ""); }, {}},
        {"private 5",
         [] { g_game.talkPrivate(Mode::PrivateTo, "bob", "psst"); },
         {op(0x96).u8(5).string("bob").string("psst")}},
        {"private 15",
         [] { g_game.talkPrivate(Mode::PrivateTo15, "bob", "p"); },
         {op(0x96).u8(16).string("bob").string("p")}},
        {"private 48 without a byte",
         [] { g_game.talkPrivate(Mode::PrivateTo48, "bob", "p"); },
         {op(0x96).u8(255).string("bob").string("p")}},
        {"private Yell drops the receiver",
         [] { g_game.talkPrivate(Mode::Yell, "bob", "p"); },
         {op(0x96).u8(3).string("p")}},
        {"private empty receiver", [] { g_game.talkPrivate(Mode::PrivateTo, "", "p"); }, {}},
        {"private empty text", [] { g_game.talkPrivate(Mode::PrivateTo, "bob", ""); }, {}},
        {"mode 57", [] { g_game.talkChannel(Mode{57}, 5, "m"); }, {op(0x96).u8(255).string("m")}},
        {"unmapped OrangeSpeech43",
         [] { g_game.talkChannel(Mode::OrangeSpeech43, 5, "m"); },
         {op(0x96).u8(255).string("m")}},
        {"the scripts' names",
         [this] { run("g_game.talkChannel(8, 2, 'z') g_game.talkPrivate(5, 'ann', 'q')", 0); },
         {op(0x96).u8(8).u16(2).string("z"), op(0x96).u8(5).string("ann").string("q")}},
    };
    expectSent(cases);

    // Kept out of the table because the refusal must be checked in the log too. The capture starts
    // after the table has run, so the first line belongs to this call.
    nettest::LogLines log;
    g_game.talk(Text256);
    const std::vector<std::string> lines = log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ERROR: " + std::string(ProtocolGame::TalkTooLong));
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
}

// The channel, party, editor, report, quest and dialog requests at 1098.
TEST_F(GameSocialActions, ChannelPartyReportAndQuestRequests)
{
    start(Version);
    // Numbers such as 0x1234 and 0xA0B0C0D0 have unequal bytes, so a wrong byte order shows. Two
    // requests are easy to misread: editList takes 12 and then 4 but writes the byte 4 before the
    // u32 12, and openRuleViolation sends an empty name where openPrivateChannel sends nothing.
    const std::vector<Case> cases = {
        {"requestChannels", [] { g_game.requestChannels(); }, {op(0x97)}},
        {"joinChannel", [] { g_game.joinChannel(0x1234); }, {op(0x98).u16(0x1234)}},
        {"leaveChannel", [] { g_game.leaveChannel(9); }, {op(0x99).u16(9)}},
        {"openPrivateChannel", [] { g_game.openPrivateChannel("bob"); }, {op(0x9A).string("bob")}},
        {"openPrivateChannel empty", [] { g_game.openPrivateChannel(""); }, {}},
        {"openRuleViolation empty", [] { g_game.openRuleViolation(""); }, {op(0x9B).string("")}},
        {"closeRuleViolation", [] { g_game.closeRuleViolation("ann"); }, {op(0x9C).string("ann")}},
        {"cancelRuleViolation", [] { g_game.cancelRuleViolation(); }, {op(0x9D)}},
        {"closeNpcChannel", [] { g_game.closeNpcChannel(); }, {op(0x9E)}},
        {"partyInvite", [] { g_game.partyInvite(0x10000001); }, {op(0xA3).u32(0x10000001)}},
        {"partyJoin", [] { g_game.partyJoin(2); }, {op(0xA4).u32(2)}},
        {"partyRevokeInvitation", [] { g_game.partyRevokeInvitation(3); }, {op(0xA5).u32(3)}},
        {"partyPassLeadership", [] { g_game.partyPassLeadership(4); }, {op(0xA6).u32(4)}},
        {"partyLeave", [] { g_game.partyLeave(); }, {op(0xA7)}},
        {"partyShareExperience", [] { g_game.partyShareExperience(true); }, {op(0xA8).u8(1)}},
        {"openOwnChannel", [] { g_game.openOwnChannel(); }, {op(0xAA)}},
        {"inviteToOwnChannel", [] { g_game.inviteToOwnChannel("cid"); }, {op(0xAB).string("cid")}},
        {"inviteToOwnChannel empty", [] { g_game.inviteToOwnChannel(""); }, {}},
        {"excludeFromOwnChannel", [] { g_game.excludeFromOwnChannel("cid"); }, {op(0xAC).string("cid")}},
        {"excludeFromOwnChannel empty", [] { g_game.excludeFromOwnChannel(""); }, {}},
        {"editText", [] { g_game.editText(0xA0B0C0D0, "page"); }, {op(0x89).u32(0xA0B0C0D0).string("page")}},
        {"editList", [] { g_game.editList(12, 4, "a,b"); }, {op(0x8A).u8(4).u32(12).string("a,b")}},
        {"reportBug", [] { g_game.reportBug("wall"); }, {op(0xE6).u8(3).string("wall")}},
        {"reportRuleViolation",
         [] { g_game.reportRuleViolation("ann", 1, 2, "spam", "buy", 0x0102, true); },
         {op(0xE7).string("ann").u8(1).u8(2).string("spam").string("buy").u16(0x0102).u8(1)}},
        {"debugReport",
         [] { g_game.debugReport("a", "b", "", "d"); },
         {op(0xE8).string("a").string("b").string("").string("d")}},
        {"requestQuestLog", [] { g_game.requestQuestLog(); }, {op(0xF0)}},
        {"requestQuestLine", [] { g_game.requestQuestLine(0x0A0B); }, {op(0xF1).u16(0x0A0B)}},
        {"answerModalDialog", [] { g_game.answerModalDialog(77, 2, 9); }, {op(0xF9).u32(77).u8(2).u8(9)}},
        {"the scripts' names",
         [this] {
             run("g_game.joinChannel(3) g_game.partyShareExperience(false) g_game.answerModalDialog(1, 2, 3) "
                 "g_game.requestQuestLine(5) g_game.debugReport('w', 'x', 'y', 'z')",
                 0);
         },
         {op(0x98).u16(3), op(0xA8).u8(0), op(0xF9).u32(1).u8(2).u8(3), op(0xF1).u16(5),
          op(0xE8).string("w").string("x").string("y").string("z")}},
    };
    expectSent(cases);
}

// The versions at which the shared experience, the bug report and the tracked missions change.
TEST_F(GameSocialActions, VersionedRequests)
{
    // Written as 7 and then 3, but std::map iterates by ascending key, so the expected messages
    // list 3 first. The script table with 300 and 2 likewise comes out as 2 and then 300.
    const std::map<uint16_t, std::string> missions = {{7, "seven"}, {3, "three"}};
    struct Versioned
    {
        uint16_t version;
        Case request;
    };
    // The pairs stand on both sides of each change. Sharing loses its trailing 0 byte at 910, the
    // bug report gains the byte 3 at 1001, and the tracked missions carry only ids at 1409 but a
    // name after each id at 1410. An empty map is still sent, with the count 0.
    const std::vector<Versioned> cases = {
        {909, {"share at 909", [] { g_game.partyShareExperience(true); }, {op(0xA8).u8(1).u8(0)}}},
        {910, {"share at 910", [] { g_game.partyShareExperience(true); }, {op(0xA8).u8(1)}}},
        {1000, {"bug at 1000", [] { g_game.reportBug("b"); }, {op(0xE6).string("b")}}},
        {1001, {"bug at 1001", [] { g_game.reportBug("b"); }, {op(0xE6).u8(3).string("b")}}},
        {1409,
         {"missions at 1409",
          [&missions] { g_game.sendRequestTrackerQuestLog(missions); },
          {op(0xD0).u8(2).u16(3).u16(7)}}},
        {1410,
         {"missions at 1410",
          [&missions] { g_game.sendRequestTrackerQuestLog(missions); },
          {op(0xD0).u8(2).u16(3).string("three").u16(7).string("seven")}}},
        {1410, {"no missions", [] { g_game.sendRequestTrackerQuestLog({}); }, {op(0xD0).u8(0)}}},
        {1410,
         {"the scripts' table",
          [this] { run("g_game.sendRequestTrackerQuestLog({[300] = 'b', [2] = 'a'})", 0); },
          {op(0xD0).u8(2).u16(2).string("a").u16(300).string("b")}}},
    };
    for (const Versioned& c : cases) {
        SCOPED_TRACE(c.version);
        if (c.version >= 1405)
            startWithChallenge(c.version);
        else
            start(c.version);
        expectSent({c.request});
        // The session must end before the next round, because the versions cannot change while
        // online. Waiting for the server to see the end also drops the logout message, and the
        // last call drops the events of the game end.
        g_game.forceLogout();
        takeSentUntilEnd();
        events();
    }
}

// 255 missions fit the count byte; 256 would make it lie about the entries after it, so nothing is
// sent and the error says why.
TEST_F(GameSocialActions, MoreThan255TrackedMissionsAreRefused)
{
    start(Version);
    std::map<uint16_t, std::string> missions;
    // The counter is wider than a byte, so it can reach 256 and end the loop; a uint8_t would wrap
    // from 255 to 0 and never stop.
    for (uint16_t id = 1; id <= 255; ++id)
        missions.emplace(id, "");
    g_game.sendRequestTrackerQuestLog(missions);
    const std::vector<Bytes> sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    // At 1098 only ids are sent: one opcode byte, one count byte and 255 ids of two bytes, 512
    // bytes in all. The count at index 1 is the largest a byte holds.
    EXPECT_EQ(sent[0].size(), 2u + 255 * 2);
    EXPECT_EQ(sent[0][1], 255);

    missions.emplace(256, "");
    nettest::LogLines log;
    g_game.sendRequestTrackerQuestLog(missions);
    EXPECT_EQ(log.take(),
              std::vector<std::string>{"ERROR: " + fmt::format(fmt::runtime(Game::TooManyTrackedMissions), 256)});
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
}

// The VIP requests: removeVip and editVip act on known ids only and change the table first; the
// edit reaches the server only under VipDetails, with the groups only under VipGroups.
TEST_F(GameSocialActions, VipRequests)
{
    start(Version);
    // Both ids must be in the table for the cases below: 8 is there to be removed, 7 to be edited.
    // Id 99 is never added and stands for the unknown one.
    g_game.setVip(7, {"ann", 1, "old", 2, false, {1}});
    g_game.setVip(8, {"bob", 0, "", 0, false, {}});
    // A group action sends only the fields it needs: adding drops the id 9, renaming sends id and
    // name, removing drops the name. Actions 0 and 4 send nothing.
    const std::vector<Case> cases = {
        {"addVip", [] { g_game.addVip("cid"); }, {op(0xDC).string("cid")}},
        {"addVip empty", [] { g_game.addVip(""); }, {}},
        {"removeVip unknown", [] { g_game.removeVip(99); }, {}},
        {"removeVip", [] { g_game.removeVip(8); }, {op(0xDD).u32(8)}},
        {"editVip unknown", [] { g_game.editVip(99, "d", 1, true, {}); }, {}},
        {"editVip local",
         [] {
             // VipDetails is still off, so nothing leaves, but the entry in the table changes; the
             // check after the cases relies on this edit.
             g_game.editVip(7, "new", 5, true, {2, 3});
         },
         {}},
        {"add group", [] { g_game.editVipGroups(Group::AddGroup, 9, "Foes"); }, {op(0xDF).u8(1).string("Foes")}},
        {"rename group",
         [] { g_game.editVipGroups(Group::RenameGroup, 9, "Pals"); },
         {op(0xDF).u8(2).u8(9).string("Pals")}},
        {"remove group", [] { g_game.editVipGroups(Group::RemoveGroup, 9, "x"); }, {op(0xDF).u8(3).u8(9)}},
        {"group action 4", [] { g_game.editVipGroups(Group{4}, 9, "x"); }, {}},
        {"group action 0", [] { g_game.editVipGroups(Group::None, 9, "x"); }, {}},
    };
    expectSent(cases);
    // The removed entry is gone before any answer; the edit kept name and status.
    const auto vips = g_game.getVips();
    EXPECT_EQ(vips.count(8), 0u);
    // The edit replaced the last four fields, "old", 2, false and {1}, by its own arguments; "ann"
    // and 1 stay as setVip gave them.
    EXPECT_EQ(vips.at(7), (Game::Vip{"ann", 1, "new", 5, true, {2, 3}}));

    // Switched on within the running session, details first and then groups as well. With details
    // alone the group 4 is left out of the message; with both, {4, 5} follows as the count 2 and
    // the two ids.
    g_game.enableFeature(Feature::VipDetails);
    expectSent({{"editVip details",
                 [] { g_game.editVip(7, "d", 0x01020304, false, {4}); },
                 {op(0xDE).u32(7).string("d").u32(0x01020304).u8(0)}}});
    g_game.enableFeature(Feature::VipGroups);
    expectSent({{"editVip groups",
                 [] {
                     g_game.editVip(7, "d", 1, true, {4, 5});
                 },
                 {op(0xDE).u32(7).string("d").u32(1).u8(1).u8(2).u8(4).u8(5)}},
                {"editVip no groups",
                 [] { g_game.editVip(7, "", 0, false, {}); },
                 {op(0xDE).u32(7).string("").u32(0).u8(0).u8(0)}},
                {"the scripts' editVip",
                 [this] { run("g_game.editVip(7, 'e', 3, true, {6}) g_game.removeVip(7)", 0); },
                 {op(0xDE).u32(7).string("e").u32(3).u8(1).u8(1).u8(6), op(0xDD).u32(7)}}});
    EXPECT_TRUE(g_game.getVips().empty());
}

// Under VipGroups the group count is one byte: 255 ids go out, 256 are refused with the error,
// nothing is sent and the entry keeps its last edit.
TEST_F(GameSocialActions, AnEditWithMoreThan255GroupsIsRefused)
{
    start(Version);
    g_game.setVip(7, {"ann", 1, "old", 2, false, {1}});
    g_game.enableFeature(Feature::VipDetails);
    g_game.enableFeature(Feature::VipGroups);
    // Parentheses make 255 elements of value 9; braces would make the two elements 255 and 9.
    // Repeated ids are counted and sent as given, not merged.
    const std::vector<uint8_t> most(255, 9);
    MsgBuilder sent = op(0xDE).u32(7).string("d").u32(1).u8(1).u8(255);
    for (const uint8_t group : most)
        sent.u8(group);
    expectSent({{"255 groups", [&most] { g_game.editVip(7, "d", 1, true, most); }, {sent}}});

    nettest::LogLines log;
    // One group too many. The other arguments also differ from the last edit, so a partial change
    // of the entry would show below.
    g_game.editVip(7, "e", 2, false, std::vector<uint8_t>(256, 9));
    EXPECT_EQ(log.take(),
              std::vector<std::string>{"ERROR: " + fmt::format(fmt::runtime(ProtocolGame::TooManyVipGroups), 7, 256)});
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
    // The count has to be tested before the table is touched, or the client would keep an edit
    // that the server never got.
    EXPECT_EQ(g_game.getVips().at(7), (Game::Vip{"ann", 1, "d", 1, true, most}));
}

// Before the game starts and after it ends nothing is sent, except the debug report, which needs
// only a protocol.
TEST_F(GameSocialActions, OnlyTheDebugReportGoesOutWhileLoggingIn)
{
    // One list for both states, so the offline run and the run during the login test the same
    // requests.
    const auto everyRequest = [] {
        g_game.talk("hi");
        g_game.talkChannel(Mode::Channel7, 1, "x");
        g_game.talkPrivate(Mode::PrivateTo, "a", "x");
        g_game.requestChannels();
        g_game.joinChannel(1);
        g_game.openPrivateChannel("a");
        g_game.partyInvite(1);
        g_game.partyShareExperience(true);
        g_game.addVip("a");
        g_game.editVipGroups(Group::AddGroup, 0, "a");
        g_game.reportBug("b");
        g_game.editText(1, "t");
        g_game.requestQuestLog();
        g_game.sendRequestTrackerQuestLog({{1, "a"}});
        g_game.answerModalDialog(1, 1, 1);
    };
    // No protocol: nothing at all.
    everyRequest();
    g_game.debugReport("a", "b", "c", "d");

    connect(Version, {});
    // A known id, so that the removeVip below is held back by the missing game and not by an
    // unknown entry. Removing it only locally would leave the table out of step with the server.
    g_game.setVip(3, {"ann", 0, "", 0, false, {}});
    everyRequest();
    g_game.removeVip(3);
    EXPECT_EQ(g_game.getVips().size(), 1u);
    // Sent during the login, so it must arrive before the fight modes, which leave when the game
    // starts; the comparison below fixes that order.
    g_game.debugReport("a", "b", "c", "d");
    enterGame();
    EXPECT_EQ(takeSent(),
              (std::vector<Bytes>{MsgBuilder().u8(0xE8).string("a").string("b").string("c").string("d").build(),
                                  {0xA0, 2, 0, 1}}));
}

} // namespace
