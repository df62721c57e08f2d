// The messages the dispatch handles without a reader of their own: the exact bytes of every layout,
// the death, the aware range, the feature switches, the cancelled target, the open PvP situations,
// the resource balances and creatures the map does not know.
#include "game/base/Position.h"
#include "game/map/Map.h"
#include "game/assets/Light.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"
#include "tests/game/session/ProtocolGameTestPeer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using gameserver::Bytes;
using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

// Feeds hand-built server packets to the protocol's dispatch and checks three outcomes: the bytes
// taken, the script events raised and the state left in the game, the map and the local player.
// Packets go in through dispatchExact(), which adds the sentinel and leaves the remaining log
// lines in m_log, or through dispatch() when the message is expected to fail. Version and features
// live in the global g_game and decide which layout a reader expects, so they are set before the
// packet is sent. events() hands over the script lines recorded so far and empties the record, so
// a test also calls it to discard noise. Tests that need a running game call goOnline() first.
class ProtocolGameNotices : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        // Must come first: the base set-up connects the protocol and defines the Lua function
        // __watch, which watch() calls.
        ProtocolGameMessageFixture::SetUp();
        // Replaces these g_game fields with recording functions. A line such as "onSessionEnd(3)"
        // is the field name followed by its described arguments, so a new case that expects
        // another callback needs its name here.
        watch({"onUpdateNeeded", "onLoginError", "onLoginAdvice", "onSessionEnd", "onDeath", "onMapChangeAwareRange",
               "onChangeWorldTime", "onOpenPrivateChannel", "onRuleViolationChannel", "onRuleViolationRemove",
               "onRuleViolationCancel", "onRuleViolationLock", "onOpenOwnPrivateChannel", "onCloseChannel",
               "onCloseNpcTrade", "onCloseTrade", "onCloseForgeCloseWindows", "onSupplyTracker", "onVipStateChange",
               "onTutorialHint", "onDailyRewardCollectionState", "onPreyFreeRerolls", "onPreyTimeLeft",
               "onCloseImbuementWindow", "onOpenPvpSituationsChange", "onResourcesBalanceChange"});
        // This callback is looked up in the LocalPlayer table instead of g_game. It is expected
        // with the number alone, "onTakeScreenshot(2)", with no object in front.
        watch({"onTakeScreenshot"}, "LocalPlayer");
    }

    // Online: the enter-game message starts the held game.
    void goOnline()
    {
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x0F), 0x0F));
        ASSERT_TRUE(g_game.isOnline());
        // Work queued by the game start runs now, so that the events() call below discards its
        // lines too and the test begins with an empty record.
        g_dispatcher.poll();
        events();
    }

    // Joins the sides in the order left, top, right, bottom, so that one string comparison covers
    // the whole range.
    static std::string range()
    {
        const AwareRange& r = g_map.getAwareRange();
        return fmt::format("{} {} {} {}", r.left, r.top, r.right, r.bottom);
    }
};

// Every layout of every message handled here takes exactly its bytes, raises what it should, and a
// message one byte short of its layout fails with the read error.
TEST_F(ProtocolGameNotices, EveryLayoutTakesExactlyItsBytes)
{
    struct Case
    {
        std::string label;
        // Set before the features of the case. Neighbouring cases with the same version share one
        // catalogue load.
        uint16_t version;
        std::vector<Feature> features;
        MsgBuilder message;
        // The complete list of script lines expected, in order. An empty list means that the
        // message must raise no watched event, not that events go unchecked.
        Lines events;
    };
    // Taken once, while the catalogue of version 1098 is loaded. With no field after its id, it
    // adds exactly two bytes to a layout that carries an item.
    const uint16_t item = plainItem();
    // Rows come in groups that pin the borders between layouts. For 0xA2 the states take one byte
    // at 1280, or two with StatesMessageU16; at 1281 they take four even with that feature on, and
    // at 1405 eight. PlayerStatesExtraByte adds its byte to the four and eight byte forms but not
    // to the one byte form. For 0xEE the balance types 30 and 33 carry a u32, while their
    // neighbours 29 and 34 carry a u64. A new layout needs a row on both sides of its border.
    const std::vector<Case> cases = {
        {"update needed", 1098, {}, MsgBuilder().u8(0x11).string("v2"), {"onUpdateNeeded(v2)"}},
        {"login error", 1098, {}, MsgBuilder().u8(0x14).string("no"), {"onLoginError(no)"}},
        {"login advice", 1098, {}, MsgBuilder().u8(0x15).string("hint"), {"onLoginAdvice(hint)"}},
        {"session end", 1098, {}, MsgBuilder().u8(0x18).u8(3), {"onSessionEnd(3)"}},
        {"bug flag", 1098, {}, MsgBuilder().u8(0x1A).u8(1), {}},
        {"death, no fields", 1098, {}, MsgBuilder().u8(0x28), {"onDeath(0, 100)"}},
        {"death, penalty only", 1098, {Feature::DeathPenaltyByte}, MsgBuilder().u8(0x28).u8(40), {"onDeath(0, 40)"}},
        {"death, type only", 1098, {Feature::DeathTypeByte}, MsgBuilder().u8(0x28).u8(0), {"onDeath(0, 100)"}},
        {"death above 1280", 1281, {}, MsgBuilder().u8(0x28).u8(9), {"onDeath(0, 100)"}},
        {"aware range", 1098, {}, MsgBuilder().u8(0x33).u8(18).u8(14), {"onMapChangeAwareRange(18, 14)"}},
        {"features", 1098, {}, MsgBuilder().u8(0x43).u16(2).u8(5).u8(1).u8(6).u8(0), {}},
        {"screenshot", 1098, {}, MsgBuilder().u8(0x75).u8(2), {"onTakeScreenshot(2)"}},
        {"world time", 1098, {}, MsgBuilder().u8(0xEF).u8(13).u8(45), {"onChangeWorldTime(13, 45)"}},
        {"detach effect", 1098, {}, MsgBuilder().u8(0x35).u32(77).u16(5), {}},
        {"typing", 1098, {}, MsgBuilder().u8(0x38).u32(77).u8(1), {}},
        {"health", 1098, {}, MsgBuilder().u8(0x8C).u32(77).u8(50), {}},
        {"light", 1098, {}, MsgBuilder().u8(0x8D).u32(77).u8(3).u8(200), {}},
        {"unpass", 1098, {}, MsgBuilder().u8(0x92).u32(77).u8(1), {}},
        {"update tile", 1098, {}, MsgBuilder().u8(0x69).position(100, 100, 7).u16(item).u16(0xFF00), {}},
        {"add thing", 1098, {}, MsgBuilder().u8(0x6A).position(100, 100, 7).u16(item), {}},
        {"add thing at a stack position",
         1098,
         {Feature::AddThingStackpos},
         MsgBuilder().u8(0x6A).position(100, 100, 7).u8(0).u16(item),
         {}},
        {"empty slot", 1098, {}, MsgBuilder().u8(0x79).u8(3), {}},
        {"states u8", 1280, {}, MsgBuilder().u8(0xA2).u8(1), {}},
        {"states u16", 1280, {Feature::StatesMessageU16}, MsgBuilder().u8(0xA2).u16(2), {}},
        {"states u8 ignores the extra byte", 1280, {Feature::PlayerStatesExtraByte}, MsgBuilder().u8(0xA2).u8(3), {}},
        {"states u32", 1281, {Feature::StatesMessageU16}, MsgBuilder().u8(0xA2).u32(4), {}},
        {"states u32 and a byte", 1404, {Feature::PlayerStatesExtraByte}, MsgBuilder().u8(0xA2).u32(5).u8(0), {}},
        {"states u64", 1405, {}, MsgBuilder().u8(0xA2).u64(6), {}},
        {"states u64 and a byte", 1405, {Feature::PlayerStatesExtraByte}, MsgBuilder().u8(0xA2).u64(7).u8(0), {}},
        {"cancel target", 1098, {}, MsgBuilder().u8(0xA3), {}},
        {"cancel target, sequence", 1098, {Feature::AttackSequenceNumber}, MsgBuilder().u8(0xA3).u32(9), {}},
        {"cancel walk", 1098, {}, MsgBuilder().u8(0xB5).u8(2), {}},
        {"walk wait", 1098, {}, MsgBuilder().u8(0xB6).u16(300), {}},
        {"open PvP situations", 1098, {}, MsgBuilder().u8(0xB8).u8(2), {}},
        {"balance type 30", 1098, {}, MsgBuilder().u8(0xEE).u8(30).u32(5), {"onResourcesBalanceChange(5, 0, 30)"}},
        {"balance type 33", 1098, {}, MsgBuilder().u8(0xEE).u8(33).u32(6), {"onResourcesBalanceChange(6, 0, 33)"}},
        {"balance type 29", 1098, {}, MsgBuilder().u8(0xEE).u8(29).u64(7), {"onResourcesBalanceChange(7, 0, 29)"}},
        {"balance type 34", 1098, {}, MsgBuilder().u8(0xEE).u8(34).u64(8), {"onResourcesBalanceChange(8, 0, 34)"}},
        {"private channel", 1098, {}, MsgBuilder().u8(0xAD).string("ann"), {"onOpenPrivateChannel(ann)"}},
        {"violation channel", 1098, {}, MsgBuilder().u8(0xAE).u16(9), {"onRuleViolationChannel(9)"}},
        {"violation remove", 1199, {}, MsgBuilder().u8(0xAF).string("bob"), {"onRuleViolationRemove(bob)"}},
        {"violation cancel", 1098, {}, MsgBuilder().u8(0xB0).string("cy"), {"onRuleViolationCancel(cy)"}},
        {"violation lock", 1309, {}, MsgBuilder().u8(0xB1), {"onRuleViolationLock()"}},
        {"own channel", 1098, {}, MsgBuilder().u8(0xB2).u16(4).string("mine"), {"onOpenOwnPrivateChannel(4, mine)"}},
        {"close channel", 1098, {}, MsgBuilder().u8(0xB3).u16(4), {"onCloseChannel(4)"}},
        {"close NPC trade", 1098, {}, MsgBuilder().u8(0x7C), {"onCloseNpcTrade()"}},
        {"close trade", 1098, {}, MsgBuilder().u8(0x7F), {"onCloseTrade()"}},
        {"close forge", 1098, {}, MsgBuilder().u8(0x89), {"onCloseForgeCloseWindows()"}},
        {"supply tracker", 1098, {}, MsgBuilder().u8(0xCE).u16(3031), {"onSupplyTracker(3031)"}},
        {"VIP state", 1098, {}, MsgBuilder().u8(0xD3).u32(12).u8(2), {"onVipStateChange(12, 2, {})"}},
        {"tutorial hint", 1098, {}, MsgBuilder().u8(0xDC).u8(7), {"onTutorialHint(7)"}},
        {"daily reward state", 1098, {}, MsgBuilder().u8(0xDE).u8(1), {"onDailyRewardCollectionState(1)"}},
        {"prey rerolls", 1098, {}, MsgBuilder().u8(0xE6).u8(1).u16(2), {"onPreyFreeRerolls(1, 2)"}},
        {"prey rerolls u32", 1098, {Feature::PreyRerollsU32}, MsgBuilder().u8(0xE6).u32(5), {}},
        {"prey time left", 1098, {}, MsgBuilder().u8(0xE7).u8(2).u16(600), {"onPreyTimeLeft(2, 600)"}},
        {"close imbuements", 1098, {}, MsgBuilder().u8(0xEC), {"onCloseImbuementWindow()"}},
        {"dropped 0x19", 1098, {}, MsgBuilder().u8(0x19).u8(1).u8(2), {}},
        {"dropped 0x2A", 1098, {}, MsgBuilder().u8(0x2A).u8(1), {}},
        {"dropped 0x61", 1098, {}, MsgBuilder().u8(0x61).bytes(Bytes(36, 1)), {}},
        {"dropped 0x63", 1098, {}, MsgBuilder().u8(0x63).u32(3).u8(1).u8(2).u8(3), {}},
        {"dropped 0x85, kind 2", 1098, {Feature::Opcode133Dropped}, MsgBuilder().u8(0x85).u8(2).u16(9), {}},
        {"dropped 0x85, kind 3", 1098, {Feature::Opcode133Dropped}, MsgBuilder().u8(0x85).u8(3), {}},
        {"dropped 0x86, old form", 1281, {}, MsgBuilder().u8(0x86).u8(1).u8(0).u8(1).u8(2).u64(3).bytes(Bytes(11, 0)), {}},
        {"dropped 0x86, old form above 1315", 1316, {}, MsgBuilder().u8(0x86).u8(0).bytes(Bytes(13, 0)), {}},
        {"dropped 0x86, old form, extra", 1281, {Feature::Opcode134Extra}, MsgBuilder().u8(0x86).u8(0).bytes(Bytes(13, 0)), {}},
        {"dropped 0x86, new form",
         1281,
         {Feature::Opcode134NewLayout},
         MsgBuilder().u8(0x86).u8(0).u8(1).u8(1).u8(2).bytes(Bytes(4 + 2 + 1 + 1 + 3, 0)),
         {}},
        {"dropped 0x86, new form above 1315, extra",
         1316,
         {Feature::Opcode134NewLayout, Feature::Opcode134Extra},
         MsgBuilder().u8(0x86).u8(0).u8(0).u8(1).u8(4).u64(5).u8(0).bytes(Bytes(4, 0)).u16(1).u16(2).bytes(Bytes(7, 0)),
         {}},
        {"dropped 0x98", 1098, {}, MsgBuilder().u8(0x98).u32(1).u8(2), {}},
        {"dropped 0x9D", 1098, {}, MsgBuilder().u8(0x9D).u32(1), {}},
        {"dropped 0x9E", 1098, {}, MsgBuilder().u8(0x9E).u8(2).u8(1).u8(2), {}},
        {"dropped 0x9E below 1097", 1096, {}, MsgBuilder().u8(0x9E).u8(1).u8(1).u8(0), {}},
        {"dropped 0xA8", 1098, {}, MsgBuilder().u8(0xA8).u8(1), {}},
        {"dropped 0xBA",
         1098,
         {},
         MsgBuilder().u8(0xBA).u16(1).u16(2).u8(3).u8(1).u8(1).u8(2).u16(3).u16(4).u16(5).u16(6),
         {}},
        {"dropped 0xC3, kind 1", 1098, {}, MsgBuilder().u8(0xC3).u32(1).u8(1).u8(2).u8(3), {}},
        {"dropped 0xC3, kind 0", 1098, {}, MsgBuilder().u8(0xC3).u32(1).u8(0).u8(3), {}},
        {"dropped 0xC6", 1098, {}, MsgBuilder().u8(0xC6).u32(1).bytes(Bytes(7, 0)).u32(2).u16(2).u32(3).u32(4), {}},
        {"dropped 0xCD up to 1280", 1280, {}, MsgBuilder().u8(0xCD).u16(1).u16(item).u32(5), {}},
        {"dropped 0xCD above 1280", 1281, {}, MsgBuilder().u8(0xCD).u16(2).u16(item).u64(5).u16(0).u64(6), {}},
        {"dropped 0xD9", 1098, {}, MsgBuilder().u8(0xD9).u16(1), {}},
        {"dropped 0xE1", 1098, {}, MsgBuilder().u8(0xE1).u32(1).u8(2), {}},
    };
    // No case uses version 0, so the first one loads its catalogue. Later cases reload only when
    // the version differs from that of the case before.
    uint16_t version = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.version != version) {
            version = c.version;
            useVersion(version);
        }
        // Needed for each case, also when the version stays the same, because a message can leave
        // switches behind: the "features" case turns feature 5 on.
        features(c.features);
        // The death cases mark the game as dead, so the flag is lowered before the next message.
        g_game.setDead(false);
        // The first byte of a message is its opcode, which dispatchExact() needs because the
        // sentinel's log line names the message before it.
        const int opcode = c.message.build().front();
        ASSERT_TRUE(dispatchExact(c.message, opcode)) << fmt::format("{}", fmt::join(m_log, "\n"));
        // The sentinel's own line has already been removed, so whatever is left here was logged by
        // the reader under test.
        EXPECT_EQ(m_log, Lines{});
        EXPECT_EQ(events(), c.events);
        // A message that is just its opcode has no field to cut; without its last byte the packet
        // would be empty.
        if (c.message.build().size() == 1)
            continue;
        // The cut message goes out without the sentinel, since the sentinel's bytes would fill the
        // gap. For example, cancel walk shrinks from B5 02 to B5, and its reader then asks for a
        // byte that is not there.
        Bytes cut = c.message.build();
        cut.pop_back();
        const Lines lines = dispatch(cut);
        // Stops the test before front() is called on an empty list, which would be undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(isEofFailure(lines.front())) << lines.front();
        // Discards anything the cut message recorded before it failed, so that it does not count
        // against the next case.
        events();
    }
}

// The opcodes that serve other messages outside their conditions hand them to those messages'
// handlers there.
TEST_F(ProtocolGameNotices, ConditionalOpcodesStepAside)
{
    struct Case
    {
        uint8_t opcode;
        uint16_t inside;
        uint16_t outside;
        // Features switched on for the inside check alone; the outside check runs with none
        // besides the one that holds the game start.
        std::vector<Feature> insideFeatures;
        std::string_view insideHandler;
        std::string_view outsideHandler;
    };
    // In the first three rows the two versions differ by one, which pins the exact border: 0xAF
    // changes hands between 1199 and 1200. The 0x85 row uses 1098 twice, so there the feature
    // alone decides.
    const std::vector<Case> cases = {
        {0xAF, 1199, 1200, {}, "parseRuleViolationRemove", "parseExperienceTracker"},
        {0xB1, 1309, 1310, {}, "parseRuleViolationLock", "parseHighscores"},
        {0x86, 1281, 1280, {}, "skipMessage86", "parseCreatureMark"},
        {0x85, 1098, 1098, {Feature::Opcode133Dropped}, "skipMessage85", "parseDistanceMissile"},
    };
    // The name the opcode table gives the handler that serves the opcode now.
    const auto handlerName = [](uint8_t opcode) -> std::string_view {
        // findHandler() answers for the version and features in force at the call, so both must be
        // set first. It yields no name, hence the search through the variants of this opcode for
        // the same handler; "(none)" means that nothing serves the opcode or that no variant
        // matched.
        const auto handler = ProtocolGame::findHandler(opcode);
        for (const ProtocolGame::OpcodeHandler& variant : ProtocolGame::opcodeTable()[opcode]) {
            if (handler && variant.handler == handler)
                return variant.name;
        }
        return "(none)";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("0x{:02X} inside {} outside {}", c.opcode, c.inside, c.outside));
        useVersion(c.inside);
        features(c.insideFeatures);
        EXPECT_EQ(handlerName(c.opcode), c.insideHandler);
        useVersion(c.outside);
        features({});
        EXPECT_EQ(handlerName(c.opcode), c.outsideHandler);
    }
}

// With both death features, type 1 takes no penalty byte and type 0 reads it; the player's walk
// ends; a message cut before its penalty leaves the player alive.
TEST_F(ProtocolGameNotices, DeathTypeAndPenalty)
{
    features({Feature::DeathTypeByte, Feature::DeathPenaltyByte});
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.addThing(player, Position(100, 100, 7));
    // Puts the player into a walk, so that the check after the death shows the message ending it
    // and not a player who was standing still anyway.
    player->preWalk(Qmr::Direction::North);
    ASSERT_TRUE(player->isWalking());
    events();

    // Type 1 ends the message after two bytes and the event reports the default penalty of 100. A
    // reader that still took a penalty byte would eat into the sentinel and fail this line.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x28).u8(1), 0x28));
    EXPECT_EQ(events(), Lines{"onDeath(1, 100)"});
    EXPECT_TRUE(g_game.isDead());
    EXPECT_FALSE(player->isWalking());

    // Lowered again so that the next death starts from a living player.
    g_game.setDead(false);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x28).u8(0).u8(25), 0x28));
    EXPECT_EQ(events(), Lines{"onDeath(0, 25)"});

    g_game.setDead(false);
    // Type 0 calls for a penalty byte that is missing here. The read fails before any effect is
    // applied, so neither the dead flag nor onDeath may show.
    const Lines lines = dispatch({0x28, 0});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(isEofFailure(lines[0]));
    EXPECT_FALSE(g_game.isDead());
    EXPECT_EQ(events(), Lines{});
}

// Even sides give one square less to the left and top; the sides always add up with the centre.
TEST_F(ProtocolGameNotices, AwareRangeFromHalves)
{
    // The size counts the centre square: 18 wide is 8 + 1 + 9 and 14 high is 6 + 1 + 7, so the
    // spare square goes to the right and the bottom.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x33).u8(18).u8(14), 0x33));
    EXPECT_EQ(range(), "8 6 9 7");
    // Odd sizes split evenly: 17 is 8 + 1 + 8 and 13 is 6 + 1 + 6.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x33).u8(17).u8(13), 0x33));
    EXPECT_EQ(range(), "8 6 8 6");
    // Scripts are told the sizes as sent, not the four sides computed from them.
    EXPECT_EQ(events(), (Lines{"onMapChangeAwareRange(18, 14)", "onMapChangeAwareRange(17, 13)"}));
}

// Pairs apply in order; a number outside the set fails the message and keeps the pairs before it;
// the switches that protect the next login are refused, the others apply.
TEST_F(ProtocolGameNotices, FeatureSwitches)
{
    // Looks features up by number, because the message names them by number as well.
    const auto on = [](int number) { return g_game.getFeature(static_cast<Feature>(number)); };
    // A count of zero is a valid message and changes nothing, so the feature that holds the game
    // start stays on.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x43).u16(0), 0x43));
    EXPECT_FALSE(on(5));
    EXPECT_TRUE(g_game.getFeature(Feature::PendingGameEntry));

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x43).u16(1).u8(5).u8(1), 0x43));
    EXPECT_TRUE(on(5));
    // The state byte counts as on for values other than 1 too: the pair (6, 7) switches feature 6
    // on.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x43).u16(2).u8(6).u8(7).u8(5).u8(0), 0x43));
    EXPECT_FALSE(on(5));
    EXPECT_TRUE(on(6));
    // The same feature appears twice in one message, on and then off, and the later pair wins.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x43).u16(2).u8(5).u8(1).u8(5).u8(0), 0x43));
    EXPECT_FALSE(on(5));

    features({});
    // Of the pairs (9, 1), (128, 1) and (10, 1) the second is refused. Feature 9 stays on, feature
    // 10 is never reached, and the rest of the packet is dropped with the sentinel, which is why a
    // single log line is expected.
    Lines lines = dispatch(MsgBuilder().u8(0x43).u16(3).u8(9).u8(1).u8(128).u8(1).u8(10).u8(1).withSentinel());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ERROR: ProtocolGame parse message exception")) << lines[0];
    EXPECT_NE(lines[0].find("128"), std::string::npos) << lines[0];
    EXPECT_TRUE(on(9));
    EXPECT_FALSE(on(10));
    // 255 is refused the same way.
    lines = dispatch(MsgBuilder().u8(0x43).u16(1).u8(255).u8(0).build());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("ERROR: ProtocolGame parse message exception")) << lines[0];

    for (const Feature login :
         {Feature::RsaXteaLogin, Feature::LoginChallenge, Feature::PacketChecksum, Feature::PacketSequencing}) {
        const auto number = static_cast<uint8_t>(login);
        SCOPED_TRACE(number);
        features({});
        // The refused pair is followed by (11, 1). The refusal costs a warning but does not end
        // the message, so feature 11 must still come on.
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x43).u16(2).u8(number).u8(1).u8(11).u8(1), 0x43));
        EXPECT_EQ(m_log, Lines{fmt::format(
                             "WARNING: ProtocolGame::parseFeatures: the server may not switch feature {} (state 1), "
                             "it protects the login",
                             number)});
        EXPECT_FALSE(g_game.getFeature(login));
        EXPECT_TRUE(on(11));
        // Nor can it clear one the client set.
        g_game.enableFeature(login);
        // The feature was set directly on g_game just before, as the client would do it, and the
        // server's attempt to clear it must leave it on.
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x43).u16(1).u8(number).u8(0), 0x43));
        EXPECT_TRUE(g_game.getFeature(login));
        g_game.disableFeature(login);
    }
}

// The attack is cancelled (and the cancel sent) only for an attacked creature on the map and, with
// sequence numbers, a sequence of 0 or the one last sent.
TEST_F(ProtocolGameNotices, CancelTargetFollowsTheSequenceRule)
{
    goOnline();
    const auto monster = std::make_shared<Monster>();
    // The id matters beyond identity: attack() uses it as the sequence at this version, and one of
    // the rows below sends it back.
    monster->setId(0x40000001);
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.addThing(monster, Position(101, 100, 7));
    ASSERT_FALSE(monster->isRemoved());

    struct Case
    {
        bool sequenced;
        // Sent only when the row is sequenced. The -1 of the last row never reaches the packet and
        // serves only as its trace label.
        int sequence;
        bool cancelled;
    };
    // From protocol 963 on the sequence is the attacked creature's id.
    const std::vector<Case> cases = {
        {true, 5, false}, {true, 0, true}, {true, 0x40000001, true}, {false, -1, true}};
    // With 0x40000001 attacked, a sequence of 5 matches neither 0 nor the last one sent, so the
    // attack stays. The values 0 and 0x40000001 both cancel it, and without the feature the bare
    // opcode is enough.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        features(c.sequenced ? std::vector<Feature>{Feature::AttackSequenceNumber} : std::vector<Feature>{});
        g_game.attack(monster);
        ASSERT_EQ(g_game.getAttackingCreature(), monster);
        // Confirms the premise of the third row: the sequence last sent equals the monster's id.
        ASSERT_EQ(g_game.getSequence(), 0x40000001u);
        MsgBuilder b;
        b.u8(0xA3);
        // The field is present only while the feature is on; otherwise the reader would leave its
        // four bytes in front of the sentinel.
        if (c.sequenced)
            b.u32(static_cast<uint32_t>(c.sequence));
        ASSERT_TRUE(dispatchExact(b, 0xA3));
        // Compares two truth values, so a row fails both when the attack wrongly ends and when it
        // wrongly stays.
        EXPECT_EQ(g_game.getAttackingCreature() == nullptr, c.cancelled);
        // The first row leaves its target in place, so the attack is cleared by hand before the
        // next round.
        g_game.setAttackingCreature(nullptr);
    }

    // A creature that left the map keeps the attack.
    features({});
    // This monster is never added to the map, so isRemoved() holds from the start. With no
    // sequence feature on, being off the map is the one thing that can keep the attack.
    const auto gone = std::make_shared<Monster>();
    gone->setId(0x40000002);
    g_game.attack(gone);
    ASSERT_TRUE(gone->isRemoved());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xA3), 0xA3));
    EXPECT_EQ(g_game.getAttackingCreature(), gone);
}

// Only online and only a new count is stored and told.
TEST_F(ProtocolGameNotices, OpenPvpSituationsOnlineAndOnChange)
{
    // Still before the game start: the byte is read completely, as the sentinel proves, but the
    // count stays 0.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB8).u8(3), 0xB8));
    EXPECT_EQ(g_game.getOpenPvpSituations(), 0);
    goOnline();
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB8).u8(3), 0xB8));
    // Repeats the same count, so the single event expected at the end shows that the repetition
    // was not announced.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB8).u8(3), 0xB8));
    EXPECT_EQ(g_game.getOpenPvpSituations(), 3);
    // The script binding must show the same count as the C++ getter.
    EXPECT_EQ(eval("g_game.getOpenPvpSituations()"), "3");
    EXPECT_EQ(events(), Lines{"onOpenPvpSituationsChange(3)"});
}

// Known creatures take the change; for an unknown id the message is read and nothing changes.
TEST_F(ProtocolGameNotices, CreatureChangesOnKnownCreaturesOnly)
{
    const auto monster = std::make_shared<Monster>();
    monster->setId(0x40000001);
    // Registering the monster by its id is enough for these messages; it is not placed on a tile.
    g_map.addCreature(monster);
    // Chains five messages for one id into a single packet. They are read back to back, so a
    // reader that takes too much or too little upsets those after it, and the sentinel is expected
    // after the last opcode, 0x35.
    const auto changes = [](uint32_t id) {
        MsgBuilder b;
        b.u8(0x38).u32(id).u8(1);
        b.u8(0x8C).u32(id).u8(40);
        b.u8(0x8D).u32(id).u8(6).u8(180);
        b.u8(0x92).u32(id).u8(0);
        b.u8(0x35).u32(id).u16(3);
        return b;
    };
    // Remembered before the first packet, because the unknown id must leave these values as they
    // were, whatever the defaults are.
    const bool passable = monster->isPassable();
    const uint8_t health = monster->getHealthPercent();
    // The id differs from the registered one, so the five messages must still be consumed in full
    // without touching the monster.
    ASSERT_TRUE(dispatchExact(changes(0x40000002), 0x35));
    EXPECT_FALSE(monster->getTyping());
    EXPECT_EQ(monster->getHealthPercent(), health);
    EXPECT_EQ(monster->getLight(), Light());
    EXPECT_EQ(monster->isPassable(), passable);

    ASSERT_TRUE(dispatchExact(changes(0x40000001), 0x35));
    EXPECT_TRUE(monster->getTyping());
    EXPECT_EQ(monster->getHealthPercent(), 40);
    EXPECT_EQ(monster->getLight(), Light(6, 180));
    // The byte of 0x92 says whether the creature blocks: 0 made it passable here, and the 1 sent
    // next makes it block again.
    EXPECT_TRUE(monster->isPassable());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x92).u32(0x40000001).u8(1), 0x92));
    EXPECT_FALSE(monster->isPassable());
}

// The local player's changes: states, the emptied slot, the walk lock (the later end wins) and the
// balances; a tile message places its thing.
TEST_F(ProtocolGameNotices, LocalPlayerAndTileChanges)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    // onStatesChange is watched on the player object itself, as it is not among the g_game fields
    // watched in the set-up.
    m_spy->watchObject(player, "onStatesChange");
    useVersion(1405);
    // The value has only bit 32 set, 4294967296 in decimal, so a reader that took or stored 32
    // bits would lose it. The version above must be in force for the eight byte layout.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xA2).u64(0x100000000ull), 0xA2));
    EXPECT_EQ(player->getStates(), 0x100000000ull);

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB6).u16(500), 0xB6));
    EXPECT_EQ(player->getWalkLockExpiration(), Start + 500);
    // A lock of 100 would end at Start + 100, before the Start + 500 already set, so the earlier
    // message keeps its effect.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB6).u16(100), 0xB6));
    EXPECT_EQ(player->getWalkLockExpiration(), Start + 500);

    // Type 2 takes the u64 form, and 1 << 40, or 1099511627776, does not fit into 32 bits. The
    // event gives the new balance, the old one and the type.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xEE).u8(2).u64(1ull << 40), 0xEE));
    EXPECT_EQ(player->getResourceBalance(Qmr::ResourceTypes_t(2)), 1ull << 40);

    const ItemPtr item = Item::create(plainItem());
    // The slot is filled first, since emptying a slot that was already empty would prove nothing.
    player->setInventoryItem(Qmr::InventorySlot(3), item);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x79).u8(3), 0x79));
    EXPECT_EQ(player->getInventoryItem(Qmr::InventorySlot(3)), nullptr);
    EXPECT_EQ(events(), (Lines{"onStatesChange(4294967296, 0)", "onResourcesBalanceChange(1099511627776, 0, 2)"}));

    useVersion(1098);
    std::vector<std::string> calls;
    // Notes what reaches the map as "position id stack position", with id 0 standing for a call
    // without a thing. The lambda refers to the local list, so the observer is taken off again
    // before the test ends.
    ProtocolGameTestPeer::setMapCallObserver(
        *protocol(), [&](const Position& position, const ThingPtr& thing, int16_t stackPos) {
            calls.push_back(fmt::format("{} {} {}", position.toString(), thing ? thing->getId() : 0, stackPos));
        });
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x6A).position(100, 100, 7).u16(plainItem()), 0x6A));
    // Without this feature the message has no stack position and -1 is passed on; with it the
    // extra byte, 1 here, arrives unchanged.
    features({Feature::AddThingStackpos});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x6A).position(100, 100, 7).u8(1).u16(plainItem()), 0x6A));
    // A tile update makes two calls: one without a thing at -1, then one that puts the item at
    // stack position 0.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x69).position(100, 100, 7).u16(plainItem()).u16(0xFF00), 0x69));
    ProtocolGameTestPeer::setMapCallObserver(*protocol(), nullptr);
    const std::string at = Position(100, 100, 7).toString();
    EXPECT_EQ(calls, (Lines{fmt::format("{} {} -1", at, plainItem()), fmt::format("{} {} 1", at, plainItem()),
                            fmt::format("{} 0 -1", at), fmt::format("{} {} 0", at, plainItem())}));
}

// Above 1280 a classified item carries its tier byte; without PendingGameEntry a VIP status is 1.
TEST_F(ProtocolGameNotices, ClassifiedItemsAndTheVipStatusDefault)
{
    useVersion(1281);
    // Works on the catalogue that useVersion() has just loaded, so the order of these two calls
    // matters.
    classifyStackable();
    // Two entries of different length: the stackable item has its id, tier 3 and a u64, the plain
    // item its id and a u64. Missing the tier byte would shift everything after it and the
    // sentinel would not be reached.
    ASSERT_TRUE(
        dispatchExact(MsgBuilder().u8(0xCD).u16(2).u16(stackableItem()).u8(3).u64(9).u16(plainItem()).u64(8), 0xCD));
    EXPECT_EQ(m_log, Lines{});

    useVersion(1098);
    // Comes after useVersion(), which switches this feature on.
    g_game.disableFeature(Feature::PendingGameEntry);
    // The message ends after the id with no status byte, and the event must still report status 1.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xD3).u32(12), 0xD3));
    g_dispatcher.poll();
    const Lines recorded = events();
    // Searches for the line instead of comparing the whole list, because the game is no longer
    // held here and other events may be recorded beside it.
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "onVipStateChange(12, 1, {})"), recorded.end());
}
