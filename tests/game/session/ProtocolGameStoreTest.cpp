// The store's server messages through the dispatch of a logged-in protocol: the coin balances, the
// purchase results, errors, descriptions and the history, the categories and the offer pages, each
// followed by the sentinel; the tables the scripts receive key by key; truncated and lying messages.
#include "game/session/FeatureRecords.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using gameserver::Bytes;
using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;
using Resource = Qmr::ResourceTypes_t;

namespace {

// The store events recorded with their tables written out in full ("[...]" for lists, "{k=v}" for
// records with sorted keys); the last argument of each event stays in __last.
class ProtocolGameStore : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        ASSERT_EQ(run(R"(
function __dump(v)
  if type(v) ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  local parts = {}
  if #keys == #v then
    for i = 1, #v do parts[i] = __dump(v[i]) end
    return '[' .. table.concat(parts, ', ') .. ']'
  end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. __dump(v[k]) end
  return '{' .. table.concat(parts, ', ') .. '}'
end
function __keys(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  return table.concat(keys, ' ')
end
for _, field in ipairs({'onParseStoreGetCoin', 'onParseStoreGetPurchaseStatus', 'onParseStoreError',
    'onParseStoreOfferDescriptions', 'onParseStoreGetHistory', 'onParseStoreGetCategories',
    'onParseStoreCreateProducts', 'onParseStoreCreateHome', 'onResourcesBalanceChange'}) do
  g_game[field] = function(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = __dump((select(i, ...))) end
    __last = select(select('#', ...), ...)
    __scriptSpy.record(field, unpack(parts, 1, select('#', ...)))
  end
end
)",
                      0),
                  0);
    }

    // The sorted keys of the table the expression names.
    std::string keysOf(const std::string& expression) { return eval("__keys(" + expression + ")"); }

    static uint64_t balance(Resource type) { return g_game.getLocalPlayer()->getResourceBalance(type); }
};

// --- Balances, purchases, errors, descriptions and the history -----------------------------------

TEST_F(ProtocolGameStore, CoinBalanceByVersionAndFeature)
{
    // Flag 0: one byte, nothing changes.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDF).u8(0), 0xDF));
    EXPECT_EQ(events(), Lines{});

    struct Case
    {
        uint16_t version;
        bool extra;
        int values;
    };
    // Up to 1280 two balances whatever the feature; from 1281 a third, and a fourth with it.
    const std::vector<Case> cases = {{1280, true, 2}, {1281, false, 3}, {1281, true, 4}};
    uint32_t base = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << (c.extra ? " extra" : ""));
        useVersion(c.version);
        features(c.extra ? std::vector<Feature>{Feature::ExtraCoinBalance} : std::vector<Feature>{});
        base += 100;
        MsgBuilder b;
        b.u8(0xDF).u8(1);
        for (int i = 0; i < c.values; ++i)
            b.u32(base + static_cast<uint32_t>(i));
        const uint64_t before93 = balance(Resource::CoinBalance93);
        const uint64_t before92 = balance(Resource::CoinBalance92);
        ASSERT_TRUE(dispatchExact(b, 0xDF));
        EXPECT_EQ(balance(Resource::CoinBalance90), base);
        EXPECT_EQ(balance(Resource::CoinBalance91), base + 1);
        EXPECT_EQ(balance(Resource::CoinBalance92), c.values >= 3 ? base + 2 : before92);
        EXPECT_EQ(balance(Resource::CoinBalance93), c.values >= 4 ? base + 3 : before93);
        // One change event per stored value that differs.
        EXPECT_EQ(events().size(), static_cast<size_t>(c.values));
    }
    // An equal value raises nothing.
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDF).u8(1).u32(300).u32(301).u32(302).u32(303), 0xDF));
    EXPECT_EQ(events(), Lines{});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDF).u8(7).u32(5).u32(301).u32(302).u32(303), 0xDF));
    EXPECT_EQ(events(), Lines{"onResourcesBalanceChange(5, 300, 90)"});
}

// A balance read before the message ends stays stored; the rest is not.
TEST_F(ProtocolGameStore, ATruncatedCoinBalanceKeepsWhatWasRead)
{
    const auto lines = dispatch(MsgBuilder().u8(0xDF).u8(1).u32(70).u16(1).build());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isEofFailure(lines[0])) << lines[0];
    EXPECT_EQ(balance(Resource::CoinBalance90), 70u);
    EXPECT_EQ(balance(Resource::CoinBalance91), 0u);
}

TEST_F(ProtocolGameStore, CoinBalanceUpdatingPurchaseErrorAndDescription)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        std::vector<Feature> features;
        MsgBuilder message;
        Lines events;
    };
    const std::vector<Case> cases = {
        {"update at 1290", 1290, {}, MsgBuilder().u8(0xF2).u8(1), {}},
        {"update flag 0", 1291, {}, MsgBuilder().u8(0xF2).u8(0), {}},
        {"update",
         1291,
         {},
         MsgBuilder().u8(0xF2).u8(1).u8(9).u8(9).u32(4000000000u).u32(20).u32(30),
         {"onParseStoreGetCoin(4000000000, 20)"}},
        {"update extra",
         1291,
         {Feature::ExtraCoinBalance},
         MsgBuilder().u8(0xF2).u8(1).u8(9).u8(9).u32(10).u32(20).u32(30).u32(40),
         {"onParseStoreGetCoin(10, 20)"}},
        {"purchase at 1290",
         1290,
         {},
         MsgBuilder().u8(0xFE).u8(0).string("Thanks").u32(5).u32(6),
         {"onParseStoreGetCoin(5, 6)", "onParseStoreGetPurchaseStatus(Thanks)"}},
        {"purchase at 1291",
         1291,
         {},
         MsgBuilder().u8(0xFE).u8(0).string("Thanks"),
         {"onParseStoreGetPurchaseStatus(Thanks)"}},
        {"error", 1291, {}, MsgBuilder().u8(0xE0).u8(3).string("No coins"), {"onParseStoreError(No coins, 3)"}},
        {"description",
         1098,
         {},
         MsgBuilder().u8(0xEA).u32(4000000000u).string("A horse"),
         {"onParseStoreOfferDescriptions(4000000000, A horse)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        features(c.features);
        ASSERT_TRUE(dispatchExact(c.message, c.message.build()[0]));
        EXPECT_EQ(events(), c.events);
    }
    // The balances stay as they were.
    EXPECT_EQ(balance(Resource::CoinBalance90), 0u);
}

TEST_F(ProtocolGameStore, TransactionHistory)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        MsgBuilder message;
        std::string event;
    };
    const std::vector<Case> cases = {
        // Up to 1096 a u16 and a u8 stand where the pages are: the pages are 0 and 0.
        {"1096", 1096,
         MsgBuilder().u8(0xFD).u16(7).u8(8).u8(1).u32(1000).u8(2).u32(0xFFFFFFF6u).string("Bought a horse"),
         "onParseStoreGetHistory(0, 0, [[1000, 2, -10, 1, Bought a horse]])"},
        {"1097", 1097,
         MsgBuilder()
             .u8(0xFD)
             .u32(3)
             .u32(4000000000u)
             .u8(2)
             .u32(4000000000u)
             .u8(0)
             .u32(250)
             .string("Gift")
             .u32(5)
             .u8(1)
             .u32(0x80000000u)
             .string(""),
         "onParseStoreGetHistory(3, 4000000000, [[4000000000, 0, 250, 1, Gift], [5, 1, -2147483648, 1, ]])"},
        {"1291", 1291,
         MsgBuilder().u8(0xFD).u32(1).u32(2).u8(1).u32(99).u32(1000).u8(2).u32(0xFFFFFFF6u).u8(3).string("Spent").u8(9),
         "onParseStoreGetHistory(1, 2, [[1000, 2, -10, 3, Spent]])"},
        {"empty", 1291, MsgBuilder().u8(0xFD).u32(0).u32(0).u8(0), "onParseStoreGetHistory(0, 0, [])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        ASSERT_TRUE(dispatchExact(c.message, 0xFD));
        EXPECT_EQ(events(), Lines{c.event});
    }
}

// --- Categories ----------------------------------------------------------------------------------

class ProtocolGameStoreCategories : public ProtocolGameStore
{
protected:
    // One category as the version and the features lay it out.
    static void category(MsgBuilder& b, const std::string& name, const std::string& parent,
                         const std::vector<std::string>& icons = {}, uint8_t state = 0)
    {
        b.string(name);
        if (g_game.getClientVersion() <= 1290)
            b.string("dropped");
        if (g_game.getFeature(Feature::StoreExtendedLayout))
            b.u8(state);
        b.u8(static_cast<uint8_t>(icons.size()));
        for (const std::string& icon : icons)
            b.string(icon);
        b.string(parent);
    }
};

TEST_F(ProtocolGameStoreCategories, TopCategoriesCarryTheirSubCategoriesAndTheOrphanIsLeftOut)
{
    useVersion(1291);
    MsgBuilder b;
    b.u8(0xFB).u16(4);
    category(b, "A", "", {"a.png"});
    category(b, "B", "A", {"b1.png", "b2.png"});
    category(b, "C", "X");
    category(b, "D", "");
    ASSERT_TRUE(dispatchExact(b, 0xFB));
    const std::string subB = "{icons=[b1.png, b2.png], name=B, parent=A, state=0, subCategories=[]}";
    EXPECT_EQ(events(), Lines{"onParseStoreGetCategories([{icons=[a.png], name=A, state=0, subCategories=[" + subB +
                              "]}, " + subB + ", {icons=[], name=D, state=0, subCategories=[]}])"});
    // No "parent" key on a top category.
    EXPECT_EQ(keysOf("__last[1]"), "icons name state subCategories");
    EXPECT_EQ(keysOf("__last[2]"), "icons name parent state subCategories");

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xFB).u16(0), 0xFB));
    EXPECT_EQ(events(), Lines{"onParseStoreGetCategories([])"});
}

// The coin block up to 1100, the dropped string up to 1290, the trailer from 1332, the state only
// with StoreExtendedLayout.
TEST_F(ProtocolGameStoreCategories, LayoutsByVersionAndFeature)
{
    struct Case
    {
        uint16_t version;
        bool extended;
    };
    const std::vector<Case> cases = {{1100, false}, {1101, false}, {1290, true}, {1291, false},
                                     {1331, true},  {1332, false}, {1332, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << (c.extended ? " extended" : ""));
        useVersion(c.version);
        features(c.extended ? std::vector<Feature>{Feature::StoreExtendedLayout} : std::vector<Feature>{});
        MsgBuilder b;
        b.u8(0xFB);
        if (c.version <= 1100)
            b.u8(1).u32(c.version).u32(2);
        b.u16(1);
        category(b, "Mounts", "", {"m.png"}, 4);
        if (c.version >= 1332)
            b.u8(1).u8(2);
        ASSERT_TRUE(dispatchExact(b, 0xFB));
        Lines expected;
        if (c.version <= 1100)
            expected = {"onResourcesBalanceChange(1100, 0, 90)", "onResourcesBalanceChange(2, 0, 91)"};
        expected.push_back(fmt::format("onParseStoreGetCategories([{{icons=[m.png], name=Mounts, state={}, "
                                       "subCategories=[]}}])",
                                       c.extended ? 4 : 0));
        EXPECT_EQ(events(), expected);
    }
}

// Top categories of one name, each with every sub-category of that name: the copies are counted,
// and a message that would multiply them past the bound fails without an event.
TEST_F(ProtocolGameStoreCategories, RepeatedNamesCannotMultiplyTheList)
{
    useVersion(1291);
    const auto message = [this](int tops, int subs) {
        MsgBuilder b;
        b.u8(0xFB).u16(static_cast<uint16_t>(tops + subs));
        for (int i = 0; i < tops; ++i)
            category(b, "A", "");
        for (int i = 0; i < subs; ++i)
            category(b, "B", "A");
        return b;
    };
    // Two tops with two subs each: 2 * (1 + 2) entries, each sub also nested.
    ASSERT_TRUE(dispatchExact(message(2, 2), 0xFB));
    events();
    EXPECT_EQ(eval("#__last .. ' ' .. #__last[1].subCategories .. ' ' .. #__last[4].subCategories"), "6 2 2");

    const auto lines = dispatch(message(300, 300).build());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("ERROR: ProtocolGame parse message exception")) << lines[0];
    EXPECT_NE(lines[0].find("): store categories exceed 65535 entries once grouped"), std::string::npos) << lines[0];
    EXPECT_EQ(events(), Lines{});
}

// --- Offer pages ---------------------------------------------------------------------------------

class ProtocolGameStoreOffers : public ProtocolGameStore
{
protected:
    // The newer layout's page header up to the offer count.
    static MsgBuilder header(const std::string& name, uint16_t offers, const Bytes& skipped = {})
    {
        MsgBuilder b;
        b.u8(0xFC).string(name).u32(77).u8(5).u8(2).string("all").string("new");
        b.u16(static_cast<uint16_t>(skipped.size())).bytes(skipped);
        if (g_game.getClientVersion() >= 1310)
            b.u16(1).string("too poor");
        b.u16(offers);
        return b;
    }

    // A newer-layout offer of `type` with the type's fields, one sub-offer in state 0 and `products`
    // product entries.
    static void newerOffer(MsgBuilder& b, uint8_t type, uint16_t products = 0)
    {
        b.string("Horse").u8(1);
        b.u32(11).u16(1).u32(250).u8(1).u8(0).u8(0);
        b.u8(type);
        switch (type) {
        case 0:
            b.string("horse.png");
            break;
        case 1:
            b.u16(300);
            break;
        case 2:
            b.u16(128).u8(1).u8(2).u8(3).u8(4);
            break;
        case 3:
            b.u16(3031);
            break;
        case 4:
            b.u8(1).u16(128).u16(136).u8(1).u8(2).u8(3).u8(4);
            break;
        default:
            break;
        }
        b.u8(6);
        if (g_game.getClientVersion() >= 1311)
            b.u16(12);
        else
            b.string("collection");
        b.u16(13).u32(14).u8(1).u16(products);
        for (int i = 0; i < products; ++i)
            b.string("product").u8(1).u16(2);
    }

    // A home offer; `disabled` 1 carries the skipped byte and the reason.
    static void homeOffer(MsgBuilder& b, uint8_t type, uint8_t disabled = 0)
    {
        b.string("Boost").u8(1).u32(21).u16(2).u32(300).u8(1).u8(disabled);
        if (disabled == 1) {
            b.u8(0xEE);
            if (g_game.getClientVersion() >= 1300)
                b.u16(5);
            else
                b.string("reason");
        }
        b.u8(3).u8(type);
        switch (type) {
        case 0:
            b.string("boost.png");
            break;
        case 1:
            b.u16(300);
            break;
        case 2:
            b.u16(1).u8(1).u8(2).u8(3).u8(4);
            break;
        case 3:
            b.u16(3031);
            break;
        default:
            break;
        }
        b.u8(6).u16(7).u16(8).u32(9).u8(10).u16(0);
    }
};

// Up to 1290 the older layout: offers with their own id, price and icons, and sub-offers of texts.
TEST_F(ProtocolGameStoreOffers, OlderLayoutAt1290)
{
    useVersion(1290);
    MsgBuilder b;
    b.u8(0xFC).string("Mounts").u16(1);
    b.u32(5).string("Horse").string("fast").u32(250).u8(0).u8(0);
    b.u8(3).string("one.png").string("two.png").string("three.png");
    b.u16(1).string("Small").string("a small one").u8(1).string("s.png").string("Mounts");
    ASSERT_TRUE(dispatchExact(b, 0xFC));
    EXPECT_EQ(events(),
              Lines{"onParseStoreCreateProducts({categoryName=Mounts, disableReasons=[], menuFilter=[], offers=[{"
                    "basePrice=0, collection=0, description=fast, disabled=false, icon=three.png, id=5, name=Horse, "
                    "popularityScore=0, price=250, productsCapacity=0, state=0, stateNewUntil=0, subOffers=[{"
                    "coinType=0, count=0, description=a small one, disabled=false, icons=[s.png], id=0, name=Small, "
                    "parent=Mounts, price=0, state=0}], tryOnType=0, type=0}], redirectId=0})"});
}

// State 2 carries the time and the base price only with StoreExtendedLayout from 1097; a disabled
// offer carries its reason only with the feature.
TEST_F(ProtocolGameStoreOffers, OlderLayoutStateAndReason)
{
    struct Case
    {
        uint16_t version;
        bool extended;
    };
    for (const Case c : {Case{1096, true}, Case{1097, true}, Case{1097, false}}) {
        SCOPED_TRACE(testing::Message() << c.version << (c.extended ? " extended" : ""));
        useVersion(c.version);
        features(c.extended ? std::vector<Feature>{Feature::StoreExtendedLayout} : std::vector<Feature>{});
        const bool carries = c.extended && c.version >= 1097;
        MsgBuilder b;
        b.u8(0xFC).string("Mounts").u16(1);
        b.u32(5).string("Horse").string("").u32(250).u8(2);
        if (carries)
            b.u32(1234).u32(500);
        b.u8(1);
        if (c.extended)
            b.string("sold out");
        b.u8(0).u16(0);
        ASSERT_TRUE(dispatchExact(b, 0xFC));
        events();
        EXPECT_EQ(eval("__last.offers[1].state .. ' ' .. __last.offers[1].stateNewUntil .. ' ' .. "
                       "__last.offers[1].basePrice .. ' ' .. tostring(__last.offers[1].disabled) .. ' ' .. "
                       "tostring(__last.offers[1].reasonIdDisable)"),
                  carries ? "2 1234 500 true sold out" : (c.extended ? "2 0 0 true sold out" : "2 0 0 true "));
    }
}

// An older-layout page named "Home" is a category page: its offers reach the scripts as offers.
TEST_F(ProtocolGameStoreOffers, OlderLayoutHomeIsACategoryPage)
{
    useVersion(1290);
    MsgBuilder b;
    b.u8(0xFC).string("Home").u16(1);
    b.u32(5).string("Horse").string("").u32(250).u8(0).u8(0).u8(0).u16(0);
    ASSERT_TRUE(dispatchExact(b, 0xFC));
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(keysOf("__last"), "categoryName disableReasons menuFilter offers redirectId");
    EXPECT_EQ(eval("#__last.offers .. ' ' .. __last.offers[1].name .. ' ' .. __last.offers[1].id"), "1 Horse 5");
}

// From 1291 the newer layout: the header with its filters and the skipped block, the sub-offers.
TEST_F(ProtocolGameStoreOffers, NewerLayoutAt1291)
{
    useVersion(1291);
    MsgBuilder b = header("Mounts", 1, {1, 2, 3});
    newerOffer(b, 1, 2);
    ASSERT_TRUE(dispatchExact(b, 0xFC));
    EXPECT_EQ(events(),
              Lines{"onParseStoreCreateProducts({categoryName=Mounts, disableReasons=[], menuFilter=[all, new], "
                    "offers=[{basePrice=0, collection=0, description=, disabled=false, id=0, mountId=300, name=Horse, "
                    "popularityScore=13, price=0, productsCapacity=2, state=0, stateNewUntil=14, subOffers=[{"
                    "coinType=1, count=1, description=, disabled=false, icons=[], id=11, name=, parent=, price=250, "
                    "state=0}], tryOnType=6, type=1}], redirectId=77})"});
}

// The disable reasons: three u16 from 1300 keep the last; strings below, dropped. The state 2 of a
// sub-offer carries its time and base price.
TEST_F(ProtocolGameStoreOffers, SubOfferReasonsAndState)
{
    for (const uint16_t version : {1299, 1300}) {
        SCOPED_TRACE(version);
        useVersion(version);
        MsgBuilder b = header("Mounts", 1);
        b.string("Horse").u8(2);
        b.u32(11).u16(1).u32(250).u8(1).u8(1).u8(3);
        for (const uint16_t reason : {4, 5, 6}) {
            if (version >= 1300)
                b.u16(reason);
            else
                b.string("reason");
        }
        b.u8(2).u32(1000).u32(400);
        b.u32(12).u16(2).u32(450).u8(0).u8(0).u8(0);
        b.u8(5).u8(0).string("collection").u16(0).u32(0).u8(0).u16(0);
        ASSERT_TRUE(dispatchExact(b, 0xFC));
        events();
        EXPECT_EQ(eval("__dump(__last.offers[1].subOffers[1])"),
                  fmt::format("{{basePrice=400, coinType=1, count=1, description=, disabled=true, disabledReason=0, "
                              "icons=[], id=11, name=, parent=, price=250, reasonIdDisable={}, state=2, "
                              "validUntil=1000}}",
                              version >= 1300 ? 6 : 0));
        EXPECT_EQ(keysOf("__last.offers[1].subOffers[2]"),
                  "coinType count description disabled icons id name parent price state");
    }
}

// Up to 1309 the offer tables carry the older keys, from 1310 "configurable"; the disable reasons
// of the page from 1310; the collection from 1311 (a dropped string before).
TEST_F(ProtocolGameStoreOffers, KeysAndFieldsByVersion)
{
    struct Case
    {
        uint16_t version;
        std::string page;
        std::string offer;
        std::string subOffer;
        std::string collection;
    };
    const std::vector<Case> cases = {
        {1309, "categoryName disableReasons menuFilter offers redirectId",
         "basePrice collection description disabled id mountId name popularityScore price productsCapacity state "
         "stateNewUntil subOffers tryOnType type",
         "coinType count description disabled icons id name parent price state", "0"},
        {1310, "categoryName disableReasons menuFilter offers redirectId",
         "collection configurable mountId name popularityScore productsCapacity stateNewUntil subOffers tryOnType "
         "type",
         "coinType count disabled id price state", "0"},
        {1311, "categoryName disableReasons menuFilter offers redirectId",
         "collection configurable mountId name popularityScore productsCapacity stateNewUntil subOffers tryOnType "
         "type",
         "coinType count disabled id price state", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        MsgBuilder b = header("Mounts", 1);
        newerOffer(b, 1);
        ASSERT_TRUE(dispatchExact(b, 0xFC));
        events();
        EXPECT_EQ(keysOf("__last"), c.page);
        EXPECT_EQ(keysOf("__last.offers[1]"), c.offer);
        EXPECT_EQ(keysOf("__last.offers[1].subOffers[1]"), c.subOffer);
        EXPECT_EQ(eval("__last.offers[1].collection"), c.collection);
        EXPECT_EQ(eval("__dump(__last.disableReasons)"), c.version >= 1310 ? "[too poor]" : "[]");
        if (c.version >= 1310)
            EXPECT_EQ(eval("tostring(__last.offers[1].configurable)"), "true");
    }
}

// Each offer type reads its own fields; type 5 reads none and goes on with the try-on type. The
// product entries are consumed, only their count arrives.
TEST_F(ProtocolGameStoreOffers, OfferTypesAndProducts)
{
    useVersion(1311);
    const std::vector<std::pair<uint8_t, std::string>> cases = {
        {0, "icon=horse.png"},
        {1, "mountId=300"},
        {2, "outfitBody=2 outfitFeet=4 outfitHead=1 outfitId=128 outfitLegs=3"},
        {3, "itemId=3031"},
        {4, "femaleOutfitId=136 maleOutfitId=128 outfitBody=2 outfitFeet=4 outfitHead=1 outfitLegs=3 sex=1"},
        {5, ""},
    };
    ASSERT_EQ(run(R"(
function __typeFields(o)
  local common = {collection=1, configurable=1, name=1, popularityScore=1, productsCapacity=1, stateNewUntil=1,
                  subOffers=1, tryOnType=1, type=1}
  local keys = {}
  for k in pairs(o) do if not common[k] then keys[#keys + 1] = k end end
  table.sort(keys)
  for i, k in ipairs(keys) do keys[i] = k .. '=' .. tostring(o[k]) end
  return table.concat(keys, ' ')
end
)",
                  0),
              0);
    for (const auto& [type, fields] : cases) {
        SCOPED_TRACE(int(type));
        MsgBuilder b = header("Mounts", 2);
        newerOffer(b, type, 3);
        newerOffer(b, 0);
        ASSERT_TRUE(dispatchExact(b, 0xFC));
        events();
        EXPECT_EQ(eval("__typeFields(__last.offers[1])"), fields);
        EXPECT_EQ(eval("__last.offers[1].type .. ' ' .. __last.offers[1].tryOnType .. ' ' .. "
                       "__last.offers[1].productsCapacity .. ' ' .. __last.offers[2].icon"),
                  std::to_string(type) + " 6 3 horse.png");
    }
}

// "Home" exactly is the home page: home offers, banners and the delay, also with no offers; "home"
// is a category page.
TEST_F(ProtocolGameStoreOffers, HomePage)
{
    useVersion(1300);
    MsgBuilder empty = header("Home", 0);
    empty.u8(0).u8(9);
    ASSERT_TRUE(dispatchExact(empty, 0xFC));
    EXPECT_EQ(events(), Lines{"onParseStoreCreateHome({bannerDelay=9, banners=[], categoryName=Home, "
                              "disableReasons=[], menuFilter=[all, new], offers=[], redirectId=77})"});

    // A disabled offer, then one that is not: the second starts fresh. Types 2 and 4.
    MsgBuilder b = header("Home", 2);
    homeOffer(b, 2, 1);
    homeOffer(b, 4, 0);
    b.u8(1).string("banner.png").u8(1).u32(21).u8(2).u8(3).u8(5);
    ASSERT_TRUE(dispatchExact(b, 0xFC));
    EXPECT_EQ(events(),
              Lines{"onParseStoreCreateHome({bannerDelay=5, banners=[{bannerType=1, image=banner.png, offerId=21, "
                    "unknownByte1=2, unknownByte2=3}], categoryName=Home, disableReasons=[], menuFilter=[all, new], "
                    "offers=[{coinType=1, collection=7, disabledReasonIndex=5, id=21, name=Boost, outfit={lookBody=2, "
                    "lookFeet=4, lookHead=1, lookLegs=3}, popularityScore=8, price=300, productsCapacity=0, sexId=1, "
                    "stateNewUntil=9, tryOnType=6, type=2, unknownByte=1, unknownByte2=3, unknownU16=2, "
                    "userConfiguration=10}, {coinType=1, collection=7, disabledReasonIndex=0, id=21, name=Boost, "
                    "popularityScore=8, price=300, productsCapacity=0, stateNewUntil=9, tryOnType=6, type=4, "
                    "unknownByte=1, unknownByte2=3, unknownU16=2, userConfiguration=10}], redirectId=77})"});

    // Below 1300 the reason is a dropped string; a flag other than 1 reads nothing more.
    useVersion(1299);
    MsgBuilder older = header("Home", 2);
    homeOffer(older, 0, 1);
    homeOffer(older, 3, 2);
    older.u8(0).u8(0);
    ASSERT_TRUE(dispatchExact(older, 0xFC));
    events();
    EXPECT_EQ(eval("__last.offers[1].disabledReasonIndex .. ' ' .. __last.offers[1].icon .. ' ' .. "
                   "__last.offers[2].itemType"),
              "0 boost.png 3031");

    useVersion(1300);
    MsgBuilder lower = header("home", 1);
    newerOffer(lower, 0);
    ASSERT_TRUE(dispatchExact(lower, 0xFC));
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(keysOf("__last"), "categoryName disableReasons menuFilter offers redirectId");
    EXPECT_EQ(eval("__last.offers[1].icon"), "horse.png");
}

// "Search" reads one more byte: 1 is true, anything else false, also with no offers.
TEST_F(ProtocolGameStoreOffers, SearchPageReadsTheTrailingByte)
{
    useVersion(1311);
    for (const auto& [byte, result] :
         std::vector<std::pair<uint8_t, std::string>>{{1, "true"}, {2, "false"}, {0, "false"}}) {
        SCOPED_TRACE(int(byte));
        MsgBuilder b = header("Search", 0);
        b.u8(byte);
        ASSERT_TRUE(dispatchExact(b, 0xFC));
        EXPECT_EQ(events(), Lines{"onParseStoreCreateProducts({categoryName=Search, disableReasons=[too poor], "
                                  "menuFilter=[all, new], offers=[], redirectId=77, tooManyResults=" +
                                  result + "})"});
    }
}

// A skipped block longer than the rest of the message fails like any read past the end: no event,
// and the dispatch does not run on behind the message.
TEST_F(ProtocolGameStoreOffers, ASkipPastTheEndFailsTheMessage)
{
    useVersion(1311);
    MsgBuilder b;
    b.u8(0xFC).string("Mounts").u32(77).u8(5).u8(0).u16(200).bytes({1, 2, 3});
    const auto lines = dispatch(b.withSentinel());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isEofFailure(lines[0])) << lines[0];
    EXPECT_EQ(std::count(lines.begin(), lines.end(), MsgBuilder::sentinelLine(0xFC)), 0);
    EXPECT_EQ(events(), Lines{});
}

// --- Hostile messages ----------------------------------------------------------------------------

// Every message cut short at every length fails with the end-of-message error and raises nothing;
// counts that promise more than the message holds do the same. The protocol reads on afterwards.
TEST_F(ProtocolGameStore, TruncatedAndLyingMessagesRaiseNothing)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        Bytes message;
    };
    const std::vector<Case> cases = {
        {"update", 1291, MsgBuilder().u8(0xF2).u8(1).u8(9).u8(9).u32(1).u32(2).u32(3).build()},
        {"purchase", 1290, MsgBuilder().u8(0xFE).u8(0).string("Thanks").u32(5).u32(6).build()},
        {"error", 1291, MsgBuilder().u8(0xE0).u8(3).string("No coins").build()},
        {"description", 1291, MsgBuilder().u8(0xEA).u32(4).string("A horse").build()},
        {"history", 1291,
         MsgBuilder().u8(0xFD).u32(1).u32(2).u8(1).u32(99).u32(1000).u8(2).u32(3).u8(3).string("Spent").u8(9).build()},
        {"categories", 1291, MsgBuilder().u8(0xFB).u16(1).string("A").u8(1).string("a.png").string("").build()},
        {"older offers", 1290,
         MsgBuilder()
             .u8(0xFC)
             .string("Mounts")
             .u16(1)
             .u32(5)
             .string("Horse")
             .string("")
             .u32(250)
             .u8(0)
             .u8(0)
             .u8(1)
             .string("i")
             .u16(1)
             .string("S")
             .string("")
             .u8(0)
             .string("")
             .build()},
        {"lying offer count", 1311,
         MsgBuilder().u8(0xFC).string("Mounts").u32(0).u8(0).u8(0).u16(0).u16(0).u16(65535).build()},
        {"lying category count", 1291, MsgBuilder().u8(0xFB).u16(65535).build()},
        {"lying product count", 1311,
         MsgBuilder()
             .u8(0xFC)
             .string("M")
             .u32(0)
             .u8(0)
             .u8(0)
             .u16(0)
             .u16(0)
             .u16(1)
             .string("H")
             .u8(0)
             .u8(5)
             .u8(0)
             .u16(0)
             .u16(0)
             .u32(0)
             .u8(0)
             .u16(65535)
             .build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        const size_t full = c.name.starts_with("lying") ? c.message.size() + 1 : c.message.size();
        for (size_t length = 1; length < full; ++length) {
            SCOPED_TRACE(length);
            const Bytes cut(c.message.begin(),
                            c.message.begin() + static_cast<long>(std::min(length, c.message.size())));
            const auto lines = dispatch(cut);
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(isEofFailure(lines[0])) << lines[0];
            EXPECT_EQ(events(), Lines{});
        }
    }
    // The connection reads on.
    useVersion(1291);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xE0).u8(3).string("No coins"), 0xE0));
    EXPECT_EQ(events(), Lines{"onParseStoreError(No coins, 3)"});
}

} // namespace
