// The market's server messages through the dispatch of a logged-in protocol, each packet closed by
// the sentinel: the offer layouts by browse kind, the per-offer events before the browse event,
// prices and tiers either side of 1281, the detail fields by version and switch with its time
// stamp under the driven frame clock, both market enters, and peers that lie about their counts.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

#include "bench/AllocationCounter.h"
#include "engine/core/Clock.h"
#include "engine/core/Globals.h"
#include "game/world/LocalPlayer.h"

#include <cstdint>
#include <string>
#include <vector>

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

namespace {

constexpr uint16_t KindOwnOffers = 1;
constexpr uint16_t KindOwnHistory = 2;
constexpr uint16_t KindOwnOffersWide = 0xFFFF;
constexpr uint16_t KindOwnHistoryWide = 0xFFFE;
// An item id the readers' catalogue does not hold.
constexpr uint16_t UnknownItem = 65000;

} // namespace

class ProtocolGameMarket : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onMarketReadOffer", "onMarketBrowse", "onMarketDetail", "onMarketEnter"});
    }

    void TearDown() override
    {
        g_clock.setMicros(Start * 1000);
        ProtocolGameKeyedFixture::TearDown();
    }

    // The frame clock at `unixSeconds` on the Unix epoch.
    static void clockAtUnixTime(int64_t unixSeconds)
    {
        g_clock.setMicros(unixSeconds * 1'000'000 - g_programStartNanos / 1000);
    }
};

// Each browse kind's offer layout at 1280 (a u16 kind, u32 prices) and 1281 (a u8 kind, u64 prices):
// kinds 1 and 0xFFFF carry the item and a state, 2 and 0xFFFE the item alone, an item id neither
// but a player name. Two buy offers and a sell offer: one event each in wire order, then the browse
// with all three, buy offers first.
TEST_F(ProtocolGameMarket, BrowseOfferLayoutsByKind)
{
    enum class Tail
    {
        State,
        Nothing,
        Name
    };
    struct Case
    {
        std::string name;
        uint16_t version;
        // The kind as the message heads the browse with it; `var` the kind the offers are read under.
        std::vector<uint8_t> head;
        uint16_t var;
        Tail tail;
    };
    const std::vector<Case> cases = {
        {"own offers", 1280, {0x01, 0x00}, KindOwnOffers, Tail::State},
        {"own history", 1280, {0x02, 0x00}, KindOwnHistory, Tail::Nothing},
        {"own offers wide", 1280, {0xFF, 0xFF}, KindOwnOffersWide, Tail::State},
        {"own history wide", 1280, {0xFE, 0xFF}, KindOwnHistoryWide, Tail::Nothing},
        {"item id", 1280, {}, 0, Tail::Name},
        {"own offers at 1281", 1281, {0x01}, KindOwnOffers, Tail::State},
        {"own history at 1281", 1281, {0x02}, KindOwnHistory, Tail::Nothing},
        {"item kind at 1281", 1281, {}, 0, Tail::Name},
        // Another one-byte kind stands for the item id of that number.
        {"kind 7 at 1281", 1281, {0x07}, 7, Tail::Name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        features({});
        const bool wide = c.version >= 1281;
        uint16_t var = c.var;
        MsgBuilder b;
        b.u8(0xF9);
        if (c.head.empty() && !wide) {
            var = plainItem();
            b.u16(var);
        } else if (c.head.empty()) {
            var = plainItem();
            b.u8(3).u16(var);
        } else {
            for (const uint8_t byte : c.head)
                b.u8(byte);
        }
        const uint64_t price = wide ? 1099511627783ull : 4294967295u;
        const auto offer = [&](MsgBuilder& m, uint32_t timestamp, uint16_t counter, uint16_t amount,
                               const std::string& player) {
            m.u32(timestamp).u16(counter);
            if (c.tail != Tail::Name)
                m.u16(plainItem());
            m.u16(amount);
            if (wide)
                m.u64(price);
            else
                m.u32(static_cast<uint32_t>(price));
            if (c.tail == Tail::State)
                m.u8(static_cast<uint8_t>(counter + 10));
            else if (c.tail == Tail::Name)
                m.string(player);
        };
        b.u32(2);
        offer(b, 4000000000u, 1, 100, "Ann");
        offer(b, 5, 2, 65535, "");
        b.u32(1);
        offer(b, 6, 3, 7, "Bob");

        ASSERT_TRUE(dispatchExact(b, 0xF9));
        EXPECT_EQ(m_log, Lines{});
        const auto state = [&](int counter) { return c.tail == Tail::State ? counter + 10 : 0; };
        const auto name = [&](const std::string& player) { return c.tail == Tail::Name ? player : std::string(); };
        const uint16_t itemId = c.tail == Tail::Name ? var : plainItem();
        const auto read = [&](int action, uint32_t timestamp, int counter, int amount, const std::string& player) {
            return fmt::format("onMarketReadOffer({}, {}, {}, {}, {}, {}, {}, {}, {}, 0)", action, amount, counter,
                               itemId, name(player), price, state(counter), timestamp, var);
        };
        const auto values = [&](int action, uint32_t timestamp, int counter, int amount) {
            return fmt::format("{{{}, {}, {}, {}, {}, {}, {}, {}, 0}}", action, amount, counter, itemId, price,
                               state(counter), timestamp, var);
        };
        EXPECT_EQ(events(), (Lines{read(0, 4000000000u, 1, 100, "Ann"), read(0, 5, 2, 65535, ""), read(1, 6, 3, 7, "Bob"),
                                   fmt::format("onMarketBrowse({{{}, {}, {}}}, {{{}, , {}}})",
                                               values(0, 4000000000u, 1, 100), values(0, 5, 2, 65535),
                                               values(1, 6, 3, 7), name("Ann"), name("Bob"))}));
    }
}

// Both counts 0: the browse event with two empty lists and no offer event.
TEST_F(ProtocolGameMarket, BrowseWithZeroCounts)
{
    for (const uint16_t version : {1280, 1281}) {
        SCOPED_TRACE(version);
        useVersion(version);
        MsgBuilder b;
        b.u8(0xF9);
        if (version >= 1281)
            b.u8(1);
        else
            b.u16(1);
        b.u32(0).u32(0);
        ASSERT_TRUE(dispatchExact(b, 0xF9));
        EXPECT_EQ(events(), Lines{"onMarketBrowse({}, {})"});
    }
}

// The tier rule: from 1281 a tier byte follows an item id exactly when the item type has a
// classification, in the offers, after the browse's item kind (read and dropped) and nowhere at
// 1280; an unknown id has no type and no tier.
TEST_F(ProtocolGameMarket, BrowseTiersFollowTheClassification)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        bool classified;
        bool unknown;
    };
    for (const Case& c : {Case{"classified at 1281", 1281, true, false}, Case{"plain at 1281", 1281, false, false},
                          Case{"classified at 1280", 1280, true, false}, Case{"unknown at 1281", 1281, false, true}}) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        features({});
        classifyStackable();
        const uint16_t id = c.unknown ? UnknownItem : c.classified ? stackableItem() : plainItem();
        const bool tier = c.version >= 1281 && c.classified;

        // An own-offers browse whose one offer carries the item (and its tier).
        MsgBuilder own;
        own.u8(0xF9);
        if (c.version >= 1281)
            own.u8(1);
        else
            own.u16(1);
        own.u32(1).u32(9).u16(1).u16(id);
        if (tier)
            own.u8(4);
        own.u16(3);
        if (c.version >= 1281)
            own.u64(500);
        else
            own.u32(500);
        own.u8(2).u32(0);
        ASSERT_TRUE(dispatchExact(own, 0xF9));
        const int expectedTier = tier ? 4 : 0;
        EXPECT_EQ(events(), (Lines{fmt::format("onMarketReadOffer(0, 3, 1, {}, , 500, 2, 9, 1, {})", id, expectedTier),
                                   fmt::format("onMarketBrowse({{{{0, 3, 1, {}, 500, 2, 9, 1, {}}}}}, {{}})", id,
                                               expectedTier)}));
        if (c.unknown) {
            ASSERT_FALSE(m_log.empty());
            EXPECT_NE(m_log.front().find(std::to_string(UnknownItem)), std::string::npos) << m_log.front();
        } else {
            EXPECT_EQ(m_log, Lines{});
        }
        if (c.version < 1281)
            continue;

        // The item kind's tier is dropped; its offers carry neither item nor tier.
        MsgBuilder byItem;
        byItem.u8(0xF9).u8(3).u16(id);
        if (tier)
            byItem.u8(4);
        byItem.u32(0).u32(1).u32(9).u16(1).u16(3).u64(500).string("Ann");
        ASSERT_TRUE(dispatchExact(byItem, 0xF9));
        EXPECT_EQ(events(), (Lines{fmt::format("onMarketReadOffer(1, 3, 1, {0}, Ann, 500, 0, 9, {0}, 0)", id),
                                   fmt::format("onMarketBrowse({{{{1, 3, 1, {0}, 500, 0, 9, {0}, 0}}}}, {{Ann}})", id)}));
    }
}

// Every offer naming an unknown item logged the unknown id again, so one browse of thousands of
// offers logged thousands of lines: each unknown id is logged once until the catalogue changes.
TEST_F(ProtocolGameMarket, AnUnknownItemIsLoggedOncePerId)
{
    useVersion(1281);
    features({});
    MsgBuilder own;
    own.u8(0xF9).u8(1).u32(40);
    for (uint16_t i = 0; i < 40; ++i)
        own.u32(9).u16(i).u16(i % 2 == 0 ? UnknownItem + 1 : UnknownItem).u16(3).u64(500).u8(2);
    own.u32(0);
    ASSERT_TRUE(dispatchExact(own, 0xF9));
    EXPECT_EQ(m_log, (Lines{fmt::format("ERROR: invalid thing type client id {} in category 0", UnknownItem + 1),
                            fmt::format("ERROR: invalid thing type client id {} in category 0", UnknownItem)}));
    EXPECT_EQ(events().size(), 41u);
    ASSERT_TRUE(dispatchExact(own, 0xF9));
    EXPECT_EQ(m_log, Lines{});

    useVersion(1281);
    ASSERT_TRUE(dispatchExact(own, 0xF9));
    EXPECT_EQ(m_log.size(), 2u);
    events();
}

// The detail's description fields: 15 up to 1099, 17 to 1269, 22 to 1281, 23 from 1282; field 16
// only with MarketDetailField16; empty fields give no entry. Statistics prices are u32 below 1281
// and u64 from it, where a classified item's tier follows its id.
TEST_F(ProtocolGameMarket, DetailFieldsByVersionAndSwitch)
{
    struct Case
    {
        uint16_t version;
        bool field16;
        int fields;
    };
    const std::vector<Case> cases = {{1099, false, 15}, {1099, true, 15}, {1100, false, 17}, {1269, false, 17},
                                     {1269, true, 17},  {1270, false, 22}, {1270, true, 22}, {1281, false, 22},
                                     {1281, true, 22},  {1282, false, 23}, {1282, true, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} with field 16 {}", c.version, c.field16));
        useVersion(c.version);
        clockAtUnixTime(3456000000 + 3600);
        features(c.field16 ? std::vector<Feature>{Feature::MarketDetailField16} : std::vector<Feature>{});
        classifyStackable();
        const bool wide = c.version >= 1281;
        MsgBuilder b;
        b.u8(0xF8).u16(stackableItem());
        if (wide)
            b.u8(9);
        std::string descriptions;
        for (int field = 1; field <= c.fields; ++field) {
            if (field == 16 && !c.field16)
                continue;
            // Every third field is sent empty.
            const std::string text = field % 3 == 0 ? "" : fmt::format("f{}", field);
            b.string(text);
            if (!text.empty())
                descriptions += fmt::format("{}{}={}", descriptions.empty() ? "" : ", ", field, text);
        }
        const uint64_t high = wide ? 9007199254740993ull : 4294967295u;
        const auto price = [&](uint64_t value) {
            if (wide)
                b.u64(value);
            else
                b.u32(static_cast<uint32_t>(value));
        };
        b.u8(1).u32(7);
        price(1);
        price(2);
        price(high);
        b.u8(2).u32(0);
        price(3);
        price(4);
        price(5);
        b.u32(4000000000u);
        price(6);
        price(7);
        price(8);
        ASSERT_TRUE(dispatchExact(b, 0xF8));
        EXPECT_EQ(m_log, Lines{});
        const Lines got = events();
        ASSERT_EQ(got.size(), 1u);
        // The start of the day before the clock's heads every entry.
        const std::string stamp = "3455913600";
        const std::string highText = wide ? "9007199254740992" : "4294967295";
        EXPECT_EQ(got[0], fmt::format("onMarketDetail({0}, {{{1}}}, {{{{{2}, 0, 7, 1, 2, {3}}}}}, {{{{{2}, 1, 0, 3, 4, "
                                      "5}}, {{{2}, 1, 4000000000, 6, 7, 8}}}}, {4})",
                                      stackableItem(), descriptions, stamp, highText, wide ? 9 : 0));
    }
}

// The statistics' time stamp is the start of the UTC day before the frame clock's, in seconds,
// the same in every entry; past 2^31 seconds it still fits its 32 bits.
TEST_F(ProtocolGameMarket, DetailTimestampIsThePreviousUtcDay)
{
    useVersion(1098);
    const auto stampAt = [&](int64_t unixSeconds) {
        clockAtUnixTime(unixSeconds);
        MsgBuilder b;
        b.u8(0xF8).u16(plainItem());
        for (int field = 1; field <= 15; ++field)
            b.string("");
        b.u8(1).u32(1).u32(1).u32(1).u32(1).u8(1).u32(2).u32(2).u32(2).u32(2);
        EXPECT_TRUE(dispatchExact(b, 0xF8));
        return events();
    };
    // Days of the far future, so that the frame clock never runs backwards from its program start.
    const int64_t day = 40000;
    struct Case
    {
        int64_t unixSeconds;
        int64_t stamp;
    };
    for (const Case c : {Case{day * 86400, (day - 1) * 86400}, Case{day * 86400 + 86399, (day - 1) * 86400},
                         Case{day * 86400 - 1, (day - 2) * 86400}}) {
        SCOPED_TRACE(c.unixSeconds);
        EXPECT_EQ(stampAt(c.unixSeconds),
                  Lines{fmt::format("onMarketDetail({0}, {{}}, {{{{{1}, 0, 1, 1, 1, 1}}}}, {{{{{1}, 1, 2, 2, 2, 2}}}}, 0)",
                                    plainItem(), c.stamp)});
    }
}

// The older market enter: the balance is a u32 below 981 and a u64 from it; the vocation is a byte
// of the message up to 949 and the local player's from 950.
TEST_F(ProtocolGameMarket, EnterOldBalanceAndVocation)
{
    g_game.getLocalPlayer()->setVocation(4);
    events();
    struct Case
    {
        uint16_t version;
        bool wideBalance;
        bool vocationByte;
    };
    for (const Case c : {Case{949, false, true}, Case{950, false, false}, Case{980, false, false}, Case{981, true, false},
                         Case{1280, true, false}}) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        MsgBuilder b;
        b.u8(0xF6);
        if (c.wideBalance)
            b.u64(9007199254740993ull);
        else
            b.u32(4294967295u);
        if (c.vocationByte)
            b.u8(12);
        b.u8(3).u16(2).u16(plainItem()).u16(65535).u16(UnknownItem).u16(1);
        ASSERT_TRUE(dispatchExact(b, 0xF6));
        EXPECT_EQ(events(), Lines{fmt::format("onMarketEnter({{{{{}, 65535}}, {{{}, 1}}}}, 3, {}, {})", plainItem(),
                                              UnknownItem, c.wideBalance ? "9007199254740992" : "4294967295",
                                              c.vocationByte ? 12 : 4)});
    }
}

// The newer market enter carries the tier by the tier rule and gives -1 for the balance and the
// vocation; no items is an empty list.
TEST_F(ProtocolGameMarket, EnterNewWithTiers)
{
    useVersion(1281);
    classifyStackable();
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xF6).u8(0).u16(0), 0xF6));
    EXPECT_EQ(events(), Lines{"onMarketEnter({}, 0, -1, -1)"});
    ASSERT_TRUE(dispatchExact(MsgBuilder()
                                  .u8(0xF6)
                                  .u8(255)
                                  .u16(2)
                                  .u16(stackableItem())
                                  .u8(10)
                                  .u16(5)
                                  .u16(plainItem())
                                  .u16(65535),
                              0xF6));
    EXPECT_EQ(events(), Lines{fmt::format("onMarketEnter({{{{{}, 5, 10}}, {{{}, 65535, 0}}}}, 255, -1, -1)",
                                          stackableItem(), plainItem())});
}

// A browse whose u32 counts promise far more offers than the message holds ends in the read error:
// the offers read before it keep their events, no browse event follows, and the client does not
// reserve room for the promised offers. The enter's u16 count is bounded the same way.
TEST_F(ProtocolGameMarket, LyingCountsEndInTheReadErrorWithoutALargeReservation)
{
    struct Case
    {
        std::string name;
        uint16_t version;
        MsgBuilder message;
        Lines events;
    };
    std::vector<Case> cases;
    for (const uint32_t count : {0xFFFFFFFFu, 1000000u, 100000u}) {
        // One own-history offer (item, amount, price) behind the count.
        MsgBuilder buy;
        buy.u8(0xF9).u8(2).u32(count).u32(1).u16(1).u16(plainItem()).u16(1).u64(2);
        cases.push_back({fmt::format("buy count {}", count), 1281, buy,
                         {fmt::format("onMarketReadOffer(0, 1, 1, {}, , 2, 0, 1, 2, 0)", plainItem())}});
        MsgBuilder sell;
        sell.u8(0xF9).u8(2).u32(0).u32(count);
        cases.push_back({fmt::format("sell count {}", count), 1281, sell, {}});
    }
    cases.push_back({"enter count", 1281, MsgBuilder().u8(0xF6).u8(1).u16(65535).u16(plainItem()).u16(1), {}});
    cases.push_back({"old enter count", 1280, MsgBuilder().u8(0xF6).u64(1).u8(1).u16(65535), {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useVersion(c.version);
        const InputMessagePtr msg = packet(c.message.build());
        Lines lines;
        uint64_t bytes = 0;
        {
            nettest::LogLines log;
            const AllocationCounter counter;
            protocol()->parseMessage(msg);
            bytes = counter.bytes();
            lines = log.take();
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(isEofFailure(lines.back())) << lines.back();
        EXPECT_EQ(events(), c.events);
        // Room for the promised entries would take megabytes (100000 offers of 64 bytes each).
        EXPECT_LT(bytes, 1u << 20);
    }
}

// Every market message cut short at each length fails with the read error and raises no event of
// its own; a browse cut after an offer keeps that offer's event.
TEST_F(ProtocolGameMarket, TruncatedMessagesRaiseNothing)
{
    useVersion(1282);
    features({Feature::MarketDetailField16});
    classifyStackable();
    MsgBuilder detail;
    detail.u8(0xF8).u16(stackableItem()).u8(1);
    for (int field = 1; field <= 23; ++field)
        detail.string("x");
    detail.u8(1).u32(1).u64(1).u64(2).u64(3).u8(0);
    MsgBuilder enter;
    enter.u8(0xF6).u8(1).u16(1).u16(stackableItem()).u8(1).u16(2);
    MsgBuilder browse;
    browse.u8(0xF9).u8(3).u16(stackableItem()).u8(1).u32(1).u32(1).u16(1).u16(1).u64(1).string("Ann").u32(0);
    for (const MsgBuilder* whole : {&detail, &enter, &browse}) {
        const gameserver::Bytes& bytes = whole->build();
        for (size_t length = 1; length < bytes.size(); ++length) {
            SCOPED_TRACE(fmt::format("opcode 0x{:02X} cut to {} bytes", bytes[0], length));
            const Lines lines = dispatch(gameserver::Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)));
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(isEofFailure(lines.back())) << lines.back();
            const Lines raised = events();
            const bool offerRead = whole == &browse && length >= bytes.size() - 4;
            EXPECT_EQ(raised, offerRead ? Lines{fmt::format("onMarketReadOffer(0, 1, 1, {0}, Ann, 1, 0, 1, {0}, 0)",
                                                            stackableItem())}
                                        : Lines{});
        }
    }
}
