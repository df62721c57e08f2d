// The feature windows' requests: the bytes the fake server receives for each, under the versions
// and features that change them, and the requests that must not leave.
#include "game/session/Game.h"

#include "game/session/ProtocolGame.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/game/session/GameActionsFixture.h"
#include "tools/assets/AssetFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using gameserver::MsgBuilder;
using Bytes = gameserver::Bytes;
using HouseAuction = Qmr::CyclopediaHouseAuctionType_t;
using Inspect = Qmr::InspectObjectTypes;
using InfoType = Qmr::CyclopediaCharacterInfoType_t;

// Starts an expected packet with its opcode. The caller chains the fields in the order they stand
// on the wire and ends with build(). The builder is returned by value, so the chain works on its
// own copy and not on the temporary made here.
MsgBuilder message(uint8_t opcode)
{
    return MsgBuilder().u8(opcode);
}

// One row of a table: a call and the complete list of packets it must produce. expectCases runs
// the rows in order within one session, so a row must undo whatever it switches on.
struct Case
{
    // Used only as the trace label, so a wrong text here misleads the reader of a failure but
    // fails nothing.
    std::string call;
    // Runs when expectCases reaches the row, not when the table is built. Lambdas that capture
    // this therefore read the members as they are at that moment.
    std::function<void()> act;
    // One element per packet: {{0x7C}} is one packet of one byte, while {} means that nothing may
    // be sent.
    std::vector<Bytes> sent;
};

// A plain item on a ground at (100, 100, 7) (stack position 1), a stackable item of 5 and a fluid
// container of kind 3 that lie nowhere, and a monster.
class GameFeatureRequests : public GameActionsFixture
{
protected:
    // The base goes first because the spy belongs to it. Watching the callback makes each call of
    // it show up in events() as "onMarketLeave()".
    void SetUp() override
    {
        GameActionsFixture::SetUp();
        m_spy->watchGlobal("g_game", {"onMarketLeave"});
    }

    // Starts a session with the given version and features and builds the world that the class
    // comment describes. Tests call it instead of SetUp because the version and the features
    // differ from test to test.
    void startWith(uint16_t version, const std::vector<Feature>& features = {})
    {
        // The order matters: the things are loaded before the items are created from their type
        // ids.
        start(version, features);
        loadThings();
        // The ground goes down before the plain item, which puts the item at stack position 1. The
        // trade and quick loot packets expect that 1 after the item id.
        itemAt(m_ground, Position(100, 100, 7));
        m_item = itemAt(PlainItem, Position(100, 100, 7));
        m_loose = Item::create(m_stackable);
        // The 5 comes back as the count byte after the item id. It differs from the amounts 2 and
        // 300 used in the calls, so swapping count and amount would fail.
        m_loose->setCount(5);
        m_fluid_item = Item::create(m_fluid);
        // For a fluid container the count holds the fluid kind, and sellItem must send this 3 as
        // the byte after the item id.
        m_fluid_item->setCount(3);
        m_creature = creatureAt(CreatureId, Position(101, 100, 7));
        // Runs what the setup has queued, then throws away the recorded events, so that a test's
        // first events() call reports only what the test itself caused.
        g_dispatcher.poll();
        events();
    }

    // Takes the packets after each act, so an unexpected packet is blamed on the row that sent it.
    // The check is an EXPECT, so one failing row doesn't stop the rows after it.
    void expectCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // Adds the row's label to a failure message; without it all rows would fail at the
            // same source position.
            SCOPED_TRACE(c.call);
            c.act();
            EXPECT_EQ(takeSent(), c.sent);
        }
    }

    // Every request of the feature windows once, with plain arguments.
    void everyRequest()
    {
        // Callers use this list to show that nothing leaves outside a game and that no event is
        // raised inside one, so a request absent here escapes both checks. leaveMarket is left to
        // the callers because it behaves differently in both respects. In the test without a game
        // startWith never runs, so the item and creature members are still unset here.
        g_game.inspectNpcTrade(m_loose);
        g_game.buyItem(m_loose, 2, true, false);
        g_game.sellItem(m_loose, 2, true);
        g_game.closeNpcTrade();
        g_game.requestTrade(m_item, m_creature);
        g_game.inspectTrade(true, 1);
        g_game.acceptTrade();
        g_game.rejectTrade();
        g_game.browseMarket(2, 3031);
        g_game.createMarketOffer(1, PlainItem, 2, 3, 4, 5);
        g_game.cancelMarketOffer(1, 2);
        g_game.acceptMarketOffer(1, 2, 3);
        g_game.openStore(1, "Mounts");
        g_game.sendRequestStoreHome();
        g_game.sendRequestStorePremiumBoost();
        g_game.requestStoreOffers("a", "b", 1, 2);
        g_game.sendRequestUsefulThings(1);
        g_game.sendRequestStoreOfferById(1, 2, 3);
        g_game.sendRequestStoreSearch("x", 1, 2);
        // Type 5 is the one that puts all the arguments into the packet; StoreRequests shows how
        // the other types drop some of them.
        g_game.buyStoreOffer(1, 5, "a", 2, "b");
        g_game.transferCoins("Ann", 10);
        g_game.openTransactionHistory(5);
        g_game.requestTransactionHistory(2, 10);
        g_game.preyAction(1, 4, 300);
        g_game.preyRequest();
        g_game.applyImbuement(1, 2, true);
        g_game.clearImbuement(1);
        g_game.closeImbuingWindow();
        g_game.imbuementDurations(true);
        g_game.stashWithdraw(1, 2, 3);
        g_game.requestHighscore(1, 2, 3, "World", 4, 5, 6, 7);
        g_game.requestBless();
        g_game.sendQuickLoot(0, m_item);
        g_game.openContainerQuickLoot(0, 1, Position(1, 2, 3), 4, 5, true);
        g_game.requestQuickLootBlackWhiteList(1, 2, {3, 4});
        g_game.inspectionNormalObject(Position(1, 2, 3));
        g_game.inspectionObject(Inspect::InspectType1, 2, 3);
        g_game.requestBestiary();
        g_game.requestBestiaryOverview("Rats");
        g_game.requestBestiarySearch(7);
        g_game.requestSendBuyCharmRune(1, 2, 3);
        g_game.sendStatusTrackerBestiary(1, true);
        g_game.requestSendCharacterInfo(1, InfoType::RecentDeaths, 2, 3);
        g_game.requestSendCyclopediaHouseAuction(HouseAuction::HouseAuction3, 1, 2, 3, "x");
        g_game.requestBosstiaryInfo();
        g_game.requestBossSlootInfo();
        g_game.requestBossSlotAction(1, 2);
        g_game.sendOpenRewardWall();
        g_game.requestOpenRewardHistory();
        g_game.requestGetRewardDaily(1, {{2, 3}});
    }

    // Needs more than 16 bits, so an id cut short on its way into the trade packet would not
    // match.
    static constexpr uint32_t CreatureId = 0x40012345;
    ItemPtr m_item;
    ItemPtr m_loose;
    ItemPtr m_fluid_item;
    CreaturePtr m_creature;
};

// Before the login, while logging in and after the game end nothing leaves, except the market's
// leave while a protocol exists.
TEST_F(GameFeatureRequests, WithoutAGameOnlyLeaveMarketLeavesWhileAProtocolExists)
{
    // No protocol: not even the leave.
    g_game.leaveMarket();
    // Without a protocol the script callback stays silent too, not only the network.
    EXPECT_EQ(events(), Lines{});

    // Logging in, not yet online.
    connect(Version, {Feature::StoreOpenArguments});
    // Guards the premise of the next steps: if the game were already online, the requests would
    // rightly be sent and the check would prove nothing.
    ASSERT_FALSE(g_game.isOnline());
    everyRequest();
    g_game.leaveMarket();
    // The callback comes from leaveMarket alone; the requests before it were dropped without
    // raising anything.
    EXPECT_EQ(events(), Lines{"onMarketLeave()"});
    // The packets are compared only after the game has started. A request that was merely held
    // back during the login, instead of dropped, would then appear in the list as well.
    enterGame();
    // The leave, then only the fight modes of the start.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xF4}, {0xA0, 2, 0, 1}}));

    // After the logout both the requests and leaveMarket must have no effect. The only packet is
    // 0x14, with no 0xF4 after it, and the only event is the end of the game.
    g_game.forceLogout();
    everyRequest();
    g_game.leaveMarket();
    EXPECT_EQ(takeSentUntilEnd(), (std::vector<Bytes>{{0x14}}));
    EXPECT_EQ(events(), Lines{"onGameEnd()"});
}

TEST_F(GameFeatureRequests, TradeAndMarketRequests)
{
    // Version 1098 selects the forms that VersionBands pins at its edges: the market sends the id
    // alone (below 1251), quick loot has no variant byte (below 1332), and the history page takes
    // 32 bits (from 1097).
    startWith(1098);
    // Without TradeAmountU16 the amount is a single byte, so buying 300 sends 300 - 256 = 44. A
    // null item or creature suppresses the packet altogether. The tier argument 9 of
    // createMarketOffer must not show up in either of its packets.
    expectCases({
        // A non-stackable item is inspected with the count 1; a stackable with its count.
        {"inspectNpcTrade plain",
         [this] { g_game.inspectNpcTrade(m_item); },
         {message(0x79).u16(PlainItem).u8(1).build()}},
        {"inspectNpcTrade stackable",
         [this] { g_game.inspectNpcTrade(m_loose); },
         {message(0x79).u16(m_stackable).u8(5).build()}},
        {"inspectNpcTrade none", [] { g_game.inspectNpcTrade(nullptr); }, {}},
        {"buyItem",
         [this] { g_game.buyItem(m_loose, 300, true, false); },
         {message(0x7A).u16(m_stackable).u8(5).u8(44).u8(1).u8(0).build()}},
        {"buyItem none", [] { g_game.buyItem(nullptr, 1, false, false); }, {}},
        {"sellItem fluid",
         [this] { g_game.sellItem(m_fluid_item, 2, true); },
         {message(0x7B).u16(m_fluid).u8(3).u8(2).u8(1).build()}},
        {"sellItem none", [] { g_game.sellItem(nullptr, 2, true); }, {}},
        {"closeNpcTrade", [] { g_game.closeNpcTrade(); }, {{0x7C}}},
        {"requestTrade",
         [this] { g_game.requestTrade(m_item, m_creature); },
         {message(0x7D).position(100, 100, 7).u16(PlainItem).u8(1).u32(CreatureId).build()}},
        {"requestTrade no creature", [this] { g_game.requestTrade(m_item, nullptr); }, {}},
        {"requestTrade no item", [this] { g_game.requestTrade(nullptr, m_creature); }, {}},
        {"inspectTrade", [] { g_game.inspectTrade(true, 7); }, {{0x7E, 1, 7}}},
        {"acceptTrade", [] { g_game.acceptTrade(); }, {{0x7F}}},
        {"rejectTrade", [] { g_game.rejectTrade(); }, {{0x80}}},
        // Up to 1250 the item id alone.
        {"browseMarket", [] { g_game.browseMarket(2, 3031); }, {message(0xF5).u16(3031).build()}},
        // The plain item's type has no classification: no tier byte.
        {"createMarketOffer",
         [] { g_game.createMarketOffer(1, PlainItem, 9, 3, 0x0102030405060708ull, 1); },
         {message(0xF6).u8(1).u16(PlainItem).u16(3).u64(0x0102030405060708ull).u8(1).build()}},
        // An id beyond the catalogue makes no item type: no tier byte either.
        {"createMarketOffer unknown id",
         [] { g_game.createMarketOffer(0, 65000, 9, 3, 4, 0); },
         {message(0xF6).u8(0).u16(65000).u16(3).u64(4).u8(0).build()}},
        {"cancelMarketOffer",
         [] { g_game.cancelMarketOffer(0xA0B0C0D0, 7); },
         {message(0xF7).u32(0xA0B0C0D0).u16(7).build()}},
        {"acceptMarketOffer",
         [] { g_game.acceptMarketOffer(5, 6, 700); },
         {message(0xF8).u32(5).u16(6).u16(700).build()}},
    });
    // Kept out of the table because this request also raises an event. Since events() then returns
    // exactly one line, it also proves that no row above raised one.
    g_game.leaveMarket();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xF4}}));
    EXPECT_EQ(events(), Lines{"onMarketLeave()"});
    // The other requests raise nothing.
    everyRequest();
    // Only the events matter here, so the packets are taken and dropped; other checks cover their
    // bytes.
    takeSent();
    EXPECT_EQ(events(), Lines{});
}

// A classified item type gets the tier byte in the market offer.
TEST_F(GameFeatureRequests, MarketOfferCarriesTheTierOfAClassifiedType)
{
    // The feature is needed for this session because the classification comes from an appearances
    // file, which is written and loaded after the ordinary things.
    startWith(1098, {Feature::HybridAssets});
    // Gives the plain item's type the classification 2. The doubled braces are how fmt prints a
    // literal brace; only the single pair takes the id.
    m_dir.write(
        "things/hybrid.dat",
        assetfixtures::appearancesFromText(fmt::format(
            "object {{ id: {} flags {{ upgradeclassification {{ upgrade_classification: 2 }} }} }}", PlainItem)));
    // Stops the test if the file doesn't load, since an unclassified type would send no tier byte
    // and the comparison below would fail for the wrong reason.
    ASSERT_TRUE(g_things.loadAppearances("/things/hybrid"));
    // The argument 9 now appears between the item id and the 16-bit 3. The 2 in the file only
    // makes the tier byte appear; the value sent is the caller's.
    g_game.createMarketOffer(1, PlainItem, 9, 3, 4, 1);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0xF6).u8(1).u16(PlainItem).u8(9).u16(3).u64(4).u8(1).build()}));
}

TEST_F(GameFeatureRequests, StoreRequests)
{
    startWith(1098);
    // The 0xFB requests share one opcode and are told apart by the byte after it, 0 to 5. For a
    // purchase the type decides what follows it: types 1 and 4 send the first text, type 3 adds
    // the byte, type 5 adds the second text too, and types 0 and 6 send nothing more.
    expectCases({
        {"openStore bare", [] { g_game.openStore(1, "Mounts"); }, {{0xFA}}},
        {"openStore with arguments",
         [] {
             // The feature is on only for this one call, so the rows after it run with the
             // session's own features.
             g_game.enableFeature(Feature::StoreOpenArguments);
             g_game.openStore(1, "Mounts");
             // Switching it off before the packet is compared does no harm, because openStore has
             // already chosen the long form by then.
             g_game.disableFeature(Feature::StoreOpenArguments);
         },
         {message(0xFA).u8(1).string("Mounts").build()}},
        {"home", [] { g_game.sendRequestStoreHome(); }, {{0xFB, 0}}},
        {"premium boost", [] { g_game.sendRequestStorePremiumBoost(); }, {{0xFB, 1, 1}}},
        {"offers",
         [] { g_game.requestStoreOffers("Mounts", "Fast", 3, 4); },
         {message(0xFB).u8(2).string("Mounts").string("Fast").u8(3).u8(4).build()}},
        {"useful things", [] { g_game.sendRequestUsefulThings(9); }, {{0xFB, 3, 9}}},
        {"offer by id",
         [] { g_game.sendRequestStoreOfferById(0x01020304, 5, 6); },
         {message(0xFB).u8(4).u32(0x01020304).u8(5).u8(6).build()}},
        {"search",
         [] { g_game.sendRequestStoreSearch("horse", 7, 8); },
         {message(0xFB).u8(5).string("horse").u8(7).u8(8).build()}},
        {"buy type 0", [] { g_game.buyStoreOffer(11, 0, "a", 9, "b"); }, {message(0xFC).u32(11).u8(0).build()}},
        {"buy type 1",
         [] { g_game.buyStoreOffer(11, 1, "a", 9, "b"); },
         {message(0xFC).u32(11).u8(1).string("a").build()}},
        {"buy type 3",
         [] { g_game.buyStoreOffer(11, 3, "a", 9, "b"); },
         {message(0xFC).u32(11).u8(3).string("a").u8(9).build()}},
        {"buy type 4",
         [] { g_game.buyStoreOffer(11, 4, "a", 9, "b"); },
         {message(0xFC).u32(11).u8(4).string("a").build()}},
        {"buy type 5",
         [] { g_game.buyStoreOffer(11, 5, "a", 9, "b"); },
         {message(0xFC).u32(11).u8(5).string("a").u8(9).string("b").build()}},
        {"buy type 6", [] { g_game.buyStoreOffer(11, 6, "a", 9, "b"); }, {message(0xFC).u32(11).u8(6).build()}},
        {"transferCoins", [] { g_game.transferCoins("Ann", 65535); }, {message(0xEF).string("Ann").u32(65535).build()}},
        {"openTransactionHistory", [] { g_game.openTransactionHistory(20); }, {{0xFD, 20}}},
        {"requestTransactionHistory",
         [] { g_game.requestTransactionHistory(2, 10); },
         {message(0xFE).u32(2).u8(10).build()}},
    });
}

TEST_F(GameFeatureRequests, PreyImbuementStashHighscoreAndBlessings)
{
    startWith(1098);
    // The prey action decides the width of the last argument. Action 4 sends 300 as 16 bits,
    // action 2 sends one byte and so 300 - 256 = 44, and actions 0 and 9 leave it out. The stash
    // count 100000 exceeds 16 bits and shows that the field has 32.
    expectCases({
        {"prey action 4", [] { g_game.preyAction(1, 4, 300); }, {message(0xEB).u8(1).u8(4).u16(300).build()}},
        {"prey action 2", [] { g_game.preyAction(1, 2, 300); }, {{0xEB, 1, 2, 44}}},
        {"prey action 5", [] { g_game.preyAction(1, 5, 7); }, {{0xEB, 1, 5, 7}}},
        {"prey action 0", [] { g_game.preyAction(1, 0, 300); }, {{0xEB, 1, 0}}},
        {"prey action 9", [] { g_game.preyAction(1, 9, 300); }, {{0xEB, 1, 9}}},
        {"prey request", [] { g_game.preyRequest(); }, {{0xED}}},
        {"apply imbuement",
         [] { g_game.applyImbuement(2, 0x01020304, true); },
         {message(0xD5).u8(2).u32(0x01020304).u8(1).build()}},
        {"clear imbuement", [] { g_game.clearImbuement(3); }, {{0xD6, 3}}},
        {"close imbuing", [] { g_game.closeImbuingWindow(); }, {{0xD7}}},
        {"imbuement durations", [] { g_game.imbuementDurations(false); }, {{0x60, 0}}},
        {"stash withdraw",
         [] { g_game.stashWithdraw(3031, 100000, 4); },
         {message(0x28).u8(3).u16(3031).u32(100000).u8(4).build()}},
        {"highscore",
         [] { g_game.requestHighscore(1, 2, 0x01020304, "World", 3, 4, 500, 6); },
         {message(0xB1).u8(1).u8(2).u32(0x01020304).string("World").u8(3).u8(4).u16(500).u8(6).build()}},
        {"bless", [] { g_game.requestBless(); }, {{0xCF}}},
    });
}

TEST_F(GameFeatureRequests, QuickLootInspectionBestiaryAndCharacterInformation)
{
    startWith(1098);
    // Never placed on a tile, so the request finds no stack position and sends 255 for it. With no
    // item at all, the id and the stack position both go out as 0.
    const ItemPtr nowhere = Item::create(PlainItem);
    // The first argument of several calls selects the layout. Container actions 0 and 4 send
    // everything but the flag, action 3 sends only the flag, 1 and 6 only the 7, and 7 nothing
    // further. Inspection types other than 1 and 3 send no packet here. Character information adds
    // its two 16-bit values for types 3 and 4 but not for type 2.
    expectCases({
        {"quick loot",
         [this] { g_game.sendQuickLoot(0, m_item); },
         {message(0x8F).position(100, 100, 7).u16(PlainItem).u8(1).build()}},
        {"quick loot variant 2",
         [this] { g_game.sendQuickLoot(2, m_item); },
         {message(0x8F).position(100, 100, 7).build()}},
        // An item without a place goes out at (0, 0, 0).
        {"quick loot nowhere",
         [nowhere] { g_game.sendQuickLoot(1, nowhere); },
         {message(0x8F).position(0, 0, 0).u16(PlainItem).u8(255).build()}},
        {"quick loot no item",
         [] { g_game.sendQuickLoot(1, nullptr); },
         {message(0x8F).position(0, 0, 0).u16(0).u8(0).build()}},
        {"container action 0",
         [] { g_game.openContainerQuickLoot(0, 7, Position(1, 2, 3), 4, 5, true); },
         {message(0x90).u8(0).u8(7).position(1, 2, 3).u16(4).u8(5).build()}},
        {"container action 4",
         [] { g_game.openContainerQuickLoot(4, 7, Position(1, 2, 3), 4, 5, true); },
         {message(0x90).u8(4).u8(7).position(1, 2, 3).u16(4).u8(5).build()}},
        {"container action 3",
         [] { g_game.openContainerQuickLoot(3, 7, Position(1, 2, 3), 4, 5, true); },
         {{0x90, 3, 1}}},
        {"container action 1",
         [] { g_game.openContainerQuickLoot(1, 7, Position(1, 2, 3), 4, 5, true); },
         {{0x90, 1, 7}}},
        {"container action 6",
         [] { g_game.openContainerQuickLoot(6, 7, Position(1, 2, 3), 4, 5, true); },
         {{0x90, 6, 7}}},
        {"container action 7", [] { g_game.openContainerQuickLoot(7, 7, Position(1, 2, 3), 4, 5, true); }, {{0x90, 7}}},
        // The count goes out as given.
        {"black and white list",
         [] {
             // The count 5 differs from the two ids in the list, so a count taken from the list's
             // size would show up as a 2.
             g_game.requestQuickLootBlackWhiteList(1, 5, {3031, 3035});
         },
         {message(0x91).u8(1).u16(5).u16(3031).u16(3035).build()}},
        {"inspect normal object",
         [] { g_game.inspectionNormalObject(Position(100, 200, 7)); },
         {message(0xCD).u8(0).position(100, 200, 7).build()}},
        {"inspect type 1",
         [] { g_game.inspectionObject(Inspect::InspectType1, 3031, 2); },
         {message(0xCD).u8(1).u16(3031).u8(2).build()}},
        {"inspect type 3",
         [] { g_game.inspectionObject(Inspect::InspectType3, 3031, 2); },
         {message(0xCD).u8(3).u16(3031).u8(2).build()}},
        {"inspect type 2", [] { g_game.inspectionObject(Inspect::InspectType2, 3031, 2); }, {}},
        {"inspect type 0", [] { g_game.inspectionObject(Inspect::NormalObject, 3031, 2); }, {}},
        {"bestiary", [] { g_game.requestBestiary(); }, {{0xE1}}},
        {"bestiary overview",
         [] { g_game.requestBestiaryOverview("Rats"); },
         {message(0xE2).u8(0).string("Rats").build()}},
        {"bestiary search", [] { g_game.requestBestiarySearch(700); }, {message(0xE3).u16(700).build()}},
        {"charm rune", [] { g_game.requestSendBuyCharmRune(1, 2, 700); }, {message(0xE4).u8(1).u8(2).u16(700).build()}},
        {"tracker", [] { g_game.sendStatusTrackerBestiary(700, true); }, {message(0x2A).u16(700).u8(1).build()}},
        {"character info 3",
         [] { g_game.requestSendCharacterInfo(0x01020304, InfoType::RecentDeaths, 5, 6); },
         {message(0xE5).u32(0x01020304).u8(3).u16(5).u16(6).build()}},
        {"character info 4",
         [] { g_game.requestSendCharacterInfo(7, InfoType::RecentPvpKills, 5, 6); },
         {message(0xE5).u32(7).u8(4).u16(5).u16(6).build()}},
        {"character info 2",
         [] { g_game.requestSendCharacterInfo(7, InfoType::CombatStats, 5, 6); },
         {message(0xE5).u32(7).u8(2).build()}},
    });
}

TEST_F(GameFeatureRequests, HouseAuctionsBosstiaryAndRewards)
{
    startWith(1098);
    // Eight different bytes, so a value that is cut short or sent in the wrong byte order cannot
    // match.
    const uint64_t c = 0x0102030405060708ull;
    // Builds the act for one auction type with the same arguments each time, so the rows differ
    // only in which of them reach the packet.
    const auto auction = [c](uint8_t type) {
        // The type is captured by value because the parameter is gone by the time the row runs.
        // The braces turn any byte into the enum without a cast.
        return [c, type] { g_game.requestSendCyclopediaHouseAuction(HouseAuction{type}, 0xA1, 0xB2, c, "Ann"); };
    };
    // Type 3 carries every argument, but with the text before the 64-bit value, the reverse of the
    // order in the call. Types 4 and 7 keep only the first number and type 8 keeps none.
    expectCases({
        {"auction 0", auction(0), {message(0xAD).u8(0).string("Ann").build()}},
        {"auction 1", auction(1), {message(0xAD).u8(1).u32(0xA1).u64(c).build()}},
        {"auction 2", auction(2), {message(0xAD).u8(2).u32(0xA1).u32(0xB2).build()}},
        {"auction 3", auction(3), {message(0xAD).u8(3).u32(0xA1).u32(0xB2).string("Ann").u64(c).build()}},
        {"auction 4", auction(4), {message(0xAD).u8(4).u32(0xA1).build()}},
        {"auction 7", auction(7), {message(0xAD).u8(7).u32(0xA1).build()}},
        {"auction 8", auction(8), {{0xAD, 8}}},
        {"bosstiary info", [] { g_game.requestBosstiaryInfo(); }, {{0xAE}}},
        {"boss slot info", [] { g_game.requestBossSlootInfo(); }, {{0xAF}}},
        {"boss slot action",
         [] { g_game.requestBossSlotAction(2, 0x01020304); },
         {message(0xB0).u8(2).u32(0x01020304).build()}},
        {"reward wall", [] { g_game.sendOpenRewardWall(); }, {{0xD8}}},
        {"reward history", [] { g_game.requestOpenRewardHistory(); }, {{0xD9}}},
        // The entries go out in ascending key order.
        {"daily reward",
         [] {
             // Key 700 is written first here, yet the packet has the count 2, then 3 with 9, then
             // 700 with 2.
             g_game.requestGetRewardDaily(1, {{700, 2}, {3, 9}});
         },
         {message(0xDA).u8(1).u8(2).u16(3).u8(9).u16(700).u8(2).build()}},
        {"daily reward empty", [] { g_game.requestGetRewardDaily(0, {}); }, {{0xDA, 0, 0}}},
    });
}

// The count byte cannot name more than 255 entries: such a request is refused with an error instead
// of going out with a count that lies.
TEST_F(GameFeatureRequests, DailyRewardWithMoreThan255EntriesSendsNothing)
{
    startWith(1098);
    std::map<uint16_t, uint8_t> entries;
    // Keys 0 to 254 make 255 entries, the largest number that the count byte can hold.
    for (uint16_t key = 0; key < 255; ++key)
        entries[key] = 1;
    g_game.requestGetRewardDaily(1, entries);
    const std::vector<Bytes> sent = takeSent();
    // An ASSERT, because the next lines index the first packet.
    ASSERT_EQ(sent.size(), 1u);
    // Three bytes come first (opcode, the first argument, the count), then three per entry for a
    // 16-bit key and its 8-bit value: 3 + 765 = 768.
    EXPECT_EQ(sent[0].size(), 3u + 255u * 3u);
    EXPECT_EQ(sent[0][2], 255);

    // Key 255 is new to the map, so this makes 256 entries; in one byte that count would wrap to
    // 0.
    entries[255] = 1;
    // Created after the request that succeeds, just before the one that is refused, so that the
    // expected text stands alone.
    nettest::LogLines log;
    g_game.requestGetRewardDaily(1, entries);
    EXPECT_EQ(log.take(), (Lines{"ERROR: Unable to request the daily reward: 256 entries do not fit the entry count "
                                 "of at most 255"}));
    // The refusal must come before anything is sent, so not even a shortened packet may appear.
    EXPECT_EQ(takeSent(), std::vector<Bytes>{});
}

// The fields that change with the client version, one session per version.
class GameFeatureRequestsByVersion : public GameFeatureRequests, public testing::WithParamInterface<uint16_t>
{
};

// Neighbouring pairs: the last version of an older form and the first version of the newer one.
// Each value needs an entry of the same key in the table of VersionBands.
const uint16_t BandVersions[] = {1250, 1251, 1331, 1332, 1096, 1097, 862, 863};

TEST_P(GameFeatureRequestsByVersion, VersionBands)
{
    // The table is built before startWith, when m_item is still unset; this works because the
    // lambdas read the member only when they run. The history values show the widths: at 1096 the
    // page 0x10002 is cut to 16 bits and becomes 2, while at 1097 the second value 0x10A is cut to
    // 8 bits and becomes 10. From 1251 on, browsing id 0 sends the first byte alone.
    const std::map<uint16_t, std::vector<Case>> bands = {
        {1250,
         {{"browseMarket", [] { g_game.browseMarket(2, 3031); }, {message(0xF5).u16(3031).build()}},
          {"browseMarket 0", [] { g_game.browseMarket(2, 0); }, {message(0xF5).u16(0).build()}}}},
        {1251,
         {{"browseMarket", [] { g_game.browseMarket(2, 3031); }, {message(0xF5).u8(2).u16(3031).build()}},
          {"browseMarket 0", [] { g_game.browseMarket(2, 0); }, {{0xF5, 2}}}}},
        {1331,
         {{"quick loot", [this] { g_game.sendQuickLoot(2, m_item); }, {message(0x8F).position(100, 100, 7).build()}}}},
        {1332,
         {{"quick loot",
           [this] { g_game.sendQuickLoot(2, m_item); },
           {message(0x8F).u8(2).position(100, 100, 7).build()}},
          {"quick loot 0",
           [this] { g_game.sendQuickLoot(0, m_item); },
           {message(0x8F).u8(0).position(100, 100, 7).u16(PlainItem).u8(1).build()}}}},
        {1096,
         {{"history", [] { g_game.requestTransactionHistory(0x10002, 10); }, {message(0xFE).u16(2).u32(10).build()}}}},
        {1097,
         {{"history", [] { g_game.requestTransactionHistory(2, 0x10A); }, {message(0xFE).u32(2).u8(10).build()}}}},
        // A plain item's sub type is 1 up to 862 and 0 from 863.
        {862,
         {{"sellItem",
           [this] { g_game.sellItem(m_item, 2, false); },
           {message(0x7B).u16(PlainItem).u8(1).u8(2).u8(0).build()}}}},
        {863,
         {{"sellItem",
           [this] { g_game.sellItem(m_item, 2, false); },
           {message(0x7B).u16(PlainItem).u8(0).u8(2).u8(0).build()}}}},
    };
    // Catches a version that was added to only one of the two lists, which could otherwise leave
    // its rows unrun without notice.
    ASSERT_EQ(bands.size(), std::size(BandVersions));
    // Makes a missing key a plain test failure; at() below would throw instead.
    ASSERT_TRUE(bands.contains(GetParam()));
    startWith(GetParam());
    expectCases(bands.at(GetParam()));
}

// Names each instance by its version, such as 1250, instead of by its index. GoogleTest requires
// these names to be unique, so a version may stand in the list only once.
INSTANTIATE_TEST_SUITE_P(Bands, GameFeatureRequestsByVersion, testing::ValuesIn(BandVersions),
                         [](const testing::TestParamInfo<uint16_t>& info) { return std::to_string(info.param); });

// The wide amount and count; the sub type of an item that is no fluid is 0 from 863.
TEST_F(GameFeatureRequests, WideAmountAndCount)
{
    startWith(1098, {Feature::TradeAmountU16, Feature::ItemCountU16});
    // The amount 300 now arrives whole as 16 bits instead of as 44, and the inspected count 5
    // widens to 16 bits too. For the same stackable item buyItem still sends the count 5, while
    // sellItem sends 0.
    expectCases({
        {"buyItem",
         [this] { g_game.buyItem(m_loose, 300, false, true); },
         {message(0x7A).u16(m_stackable).u8(5).u16(300).u8(0).u8(1).build()}},
        {"sellItem",
         [this] { g_game.sellItem(m_loose, 300, false); },
         {message(0x7B).u16(m_stackable).u8(0).u16(300).u8(0).build()}},
        {"inspectNpcTrade",
         [this] { g_game.inspectNpcTrade(m_loose); },
         {message(0x79).u16(m_stackable).u16(5).build()}},
    });
}

// The script names of the requests, the three that call members of other names, and the arguments
// that are lists and maps.
TEST_F(GameFeatureRequests, ScriptFunctionsCallTheRequests)
{
    startWith(1098);
    // The three C++ names must be unknown to scripts. Each lookup gives nil, and tostring makes
    // the three join into one string.
    EXPECT_EQ(eval("tostring(g_game.requestSendBuyCharmRune) .. tostring(g_game.requestSendCharacterInfo) .. "
                   "tostring(g_game.requestSendCyclopediaHouseAuction)"),
              "nilnilnil");
    // Scripts know only the spelling with the double o, so changing the bound name would break the
    // scripts that call it.
    EXPECT_EQ(eval("type(g_game.requestBossSlootInfo) .. type(g_game.requestBossSlotInfo)"), "functionnil");
    // Enum arguments are passed as plain numbers, positions as tables with x, y and z, and the
    // reward entries as a table with number keys. The ASSERT ends the test if the script fails,
    // since the packets below would then be incomplete.
    ASSERT_EQ(run("g_game.BuyCharmRune(1, 2, 700) "
                  "g_game.requestCharacterInfo(7, 3, 5, 6) "
                  "g_game.sendCyclopediaHouseAuction(1, 5, 6, 7, 'x') "
                  "g_game.requestGetRewardDaily(1, {[700] = 2, [3] = 9}) "
                  "g_game.requestQuickLootBlackWhiteList(1, 5, {3031, 3035}) "
                  "g_game.openContainerQuickLoot(0, 7, {x = 1, y = 2, z = 3}, 4, 5, false) "
                  "g_game.requestBossSlootInfo() "
                  "g_game.browseMarket(2, 3031) "
                  "g_game.leaveMarket()",
                  0),
              0);
    // Nine calls give nine packets in call order. Auction type 1 keeps the 5 and the 7 and drops
    // the 6 and the text, and the reward entries are sorted by key although the script lists 700
    // first.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{message(0xE4).u8(1).u8(2).u16(700).build(),
                                              message(0xE5).u32(7).u8(3).u16(5).u16(6).build(),
                                              message(0xAD).u8(1).u32(5).u64(7).build(),
                                              message(0xDA).u8(1).u8(2).u16(3).u8(9).u16(700).u8(2).build(),
                                              message(0x91).u8(1).u16(5).u16(3031).u16(3035).build(),
                                              message(0x90).u8(0).u8(7).position(1, 2, 3).u16(4).u8(5).build(),
                                              {0xAF},
                                              message(0xF5).u16(3031).build(),
                                              {0xF4}}));
    // Only the last call raises an event, just as it does when called from C++.
    EXPECT_EQ(events(), Lines{"onMarketLeave()"});
}

} // namespace
