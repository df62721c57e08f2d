// Container windows, equipment slots, inventory counts and item descriptions through the dispatch
// of a logged-in protocol: the bytes each layout takes, the models and events that result, and
// hostile lengths.
#include "engine/core/Clock.h"
#include "engine/core/LogFloodFilter.h"
#include "engine/core/Logger.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/world/Container.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/assets/AssetFixtures.h"

#include <algorithm>
#include <array>

using gameserver::Bytes;
using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameContainers : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        watch({"onOpen", "onClose", "onAddItem", "onRemoveItem", "onUpdateItem", "onSizeChange"}, "Container");
        watch({"onItemInfo", "updateInventoryItems"});
    }

    // 0x6E at the current version and features: `items` plain items, the paging fields when
    // ContainerPages is on; the optional blocks of the layout in force are appended empty.
    MsgBuilder openMessage(uint8_t id, const std::string& name, int items, uint16_t size = 0, uint16_t firstIndex = 0,
                           uint8_t capacity = 8) const
    {
        MsgBuilder b;
        b.u8(0x6E).u8(id).u16(plainItem()).string(name).u8(capacity).u8(1);
        if (g_game.getClientVersion() > 1280)
            b.u8(0);
        if (g_game.getFeature(Feature::ContainerPages))
            b.u8(1).u8(1).u16(size).u16(firstIndex);
        b.u8(static_cast<uint8_t>(items));
        for (int i = 0; i < items; ++i)
            b.u16(stackableItem()).u8(static_cast<uint8_t>(i + 1));
        if (g_game.getFeature(Feature::ContainerCategories))
            b.u8(0).u8(0);
        if (g_game.getClientVersion() > 1339)
            b.u8(0).u8(0);
        return b;
    }

    static std::string position(const ItemPtr& item) { return item->getPosition().toString(); }

    // 0xF5 with (item id, tier, count) entries.
    static MsgBuilder inventory(const std::vector<std::array<int, 3>>& entries)
    {
        MsgBuilder b;
        b.u8(0xF5).u16(static_cast<uint16_t>(entries.size()));
        for (const auto& [id, tier, count] : entries)
            b.u16(static_cast<uint16_t>(id)).u8(static_cast<uint8_t>(tier)).u16(static_cast<uint16_t>(count));
        return b;
    }
};

// Opening an id in use: the table holds the new window, whose "onOpen" sees the old one before the
// old one is closed and gets "onClose".
TEST_F(ProtocolGameContainers, OpenReplacesTheWindowOfItsId)
{
    ASSERT_TRUE(dispatchExact(openMessage(3, "bag", 2), 0x6E));
    const ContainerPtr bag = g_game.getContainer(3);
    ASSERT_TRUE(bag);
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpen(container bag, nil)"}));
    EXPECT_EQ(bag->getName(), "bag");
    EXPECT_EQ(bag->getCapacity(), 8);
    EXPECT_TRUE(bag->hasParent());
    EXPECT_EQ(bag->getContainerItem()->getId(), plainItem());
    ASSERT_EQ(bag->getItemsCount(), 2);
    EXPECT_EQ(bag->getItem(1)->getCountOrSubType(), 2);
    EXPECT_EQ(position(bag->getItem(0)), Position(65535, 64 + 3, 0).toString());
    EXPECT_EQ(position(bag->getItem(1)), Position(65535, 64 + 3, 1).toString());

    ASSERT_TRUE(dispatchExact(openMessage(3, "chest", 0), 0x6E));
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpen(container chest, container bag)", "onClose(container bag)"}));
    EXPECT_TRUE(bag->isClosed());
    ASSERT_TRUE(g_game.getContainer(3));
    EXPECT_EQ(g_game.getContainer(3)->getName(), "chest");
    EXPECT_FALSE(g_game.getContainer(3)->isClosed());
}

// The dropped bytes of each layout: the byte above 1280, the paging fields, the categories and the
// two bytes above 1339; without pages the window is unlocked, unpaged, of size 0 from index 0.
TEST_F(ProtocolGameContainers, OpenLayoutsByVersionAndFeatures)
{
    struct Case
    {
        uint16_t version;
        std::vector<Feature> features;
    };
    const std::vector<Case> cases = {{1098, {}},
                                     {1280, {Feature::ContainerPages}},
                                     {1281, {}},
                                     {1339, {Feature::ContainerPages, Feature::ContainerCategories}},
                                     {1340, {Feature::ContainerPages}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(c.version);
        features(c.features);
        ASSERT_TRUE(dispatchExact(openMessage(1, "bag", 1, 40, 20), 0x6E));
        const ContainerPtr bag = g_game.getContainer(1);
        ASSERT_TRUE(bag);
        const bool paged = g_game.getFeature(Feature::ContainerPages);
        EXPECT_TRUE(bag->isUnlocked());
        EXPECT_EQ(bag->hasPages(), paged);
        EXPECT_EQ(bag->getSize(), paged ? 40 : 0);
        EXPECT_EQ(bag->getFirstIndex(), paged ? 20 : 0);
        EXPECT_EQ(bag->getItemsCount(), 1);
    }

    // Categories are consumed and reach neither the model nor the scripts.
    useVersion(1098);
    features({Feature::ContainerCategories});
    events();
    MsgBuilder b;
    b.u8(0x6E).u8(2).u16(plainItem()).string("depot").u8(4).u8(0).u8(0);
    b.u8(7).u8(2).u8(1).string("weapons").u8(2).string("food");
    ASSERT_TRUE(dispatchExact(b, 0x6E));
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpen(container depot, nil)"}));
    EXPECT_EQ(g_game.getContainer(2)->getItemsCount(), 0);
}

// A page from index 10 with three items: slot 12 is index 2; slots 9 and 13 lie outside the page.
TEST_F(ProtocolGameContainers, UpdateHitsTheIndexWithinThePage)
{
    features({Feature::ContainerPages});
    ASSERT_TRUE(dispatchExact(openMessage(0, "bag", 3, 30, 10), 0x6E));
    const ContainerPtr bag = g_game.getContainer(0);
    const ItemPtr old = bag->getItem(2);
    events();

    const auto update = [&](uint16_t slot, uint8_t count) {
        return MsgBuilder().u8(0x71).u8(0).u16(slot).u16(stackableItem()).u8(count);
    };
    ASSERT_TRUE(dispatchExact(update(12, 50), 0x71));
    EXPECT_EQ(events(), (std::vector<std::string>{
                            fmt::format("onUpdateItem(container bag, 2, item {0}/50, item {0}/3)", stackableItem())}));
    EXPECT_EQ(bag->getItem(2)->getCountOrSubType(), 50);
    EXPECT_EQ(position(bag->getItem(2)), Position(65535, 64, 2).toString());
    EXPECT_NE(bag->getItem(2), old);

    for (const uint16_t slot : {9, 13}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(dispatchExact(update(slot, 60), 0x71));
        ASSERT_EQ(m_log.size(), 1u);
        EXPECT_EQ(m_log[0], "ERROR: slot not found");
        EXPECT_EQ(events(), std::vector<std::string>{});
        EXPECT_EQ(bag->getItem(2)->getCountOrSubType(), 50);
    }

    // Without pages the slot is a u8.
    features({});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x71).u8(0).u8(12).u16(stackableItem()).u8(70), 0x71));
    EXPECT_EQ(bag->getItem(2)->getCountOrSubType(), 70);
}

// With pages a remove names the item that moves up into the full page's last slot, or id 0 for
// none; without pages it carries a u8 slot only.
TEST_F(ProtocolGameContainers, RemoveWithAndWithoutTheItemThatMovesUp)
{
    features({Feature::ContainerPages});
    ASSERT_TRUE(dispatchExact(openMessage(5, "bag", 3, 5, 0, 3), 0x6E));
    const ContainerPtr bag = g_game.getContainer(5);

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x72).u8(5).u16(1).u16(stackableItem()).u8(9), 0x72));
    ASSERT_EQ(bag->getItemsCount(), 3);
    EXPECT_EQ(bag->getItem(1)->getCountOrSubType(), 3);
    EXPECT_EQ(bag->getItem(2)->getCountOrSubType(), 9);
    events();

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x72).u8(5).u16(0).u16(0), 0x72));
    EXPECT_EQ(events(),
              (std::vector<std::string>{fmt::format("onSizeChange(container bag, {})", bag->getSize()),
                                        fmt::format("onRemoveItem(container bag, 0, item {}/1)", stackableItem())}));
    ASSERT_EQ(bag->getItemsCount(), 2);
    EXPECT_EQ(bag->getItem(0)->getCountOrSubType(), 3);

    features({});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x72).u8(5).u8(0), 0x72));
    ASSERT_EQ(bag->getItemsCount(), 1);
    EXPECT_EQ(bag->getItem(0)->getCountOrSubType(), 9);
}

// Add takes a u16 slot only with pages; messages for an id without a window are read and dropped.
TEST_F(ProtocolGameContainers, AddCloseAndUnknownIds)
{
    ASSERT_TRUE(dispatchExact(openMessage(1, "bag", 1), 0x6E));
    const ContainerPtr bag = g_game.getContainer(1);
    events();
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x70).u8(1).u16(stackableItem()).u8(4), 0x70));
    ASSERT_EQ(bag->getItemsCount(), 2);
    EXPECT_EQ(bag->getItem(0)->getCountOrSubType(), 4);
    features({Feature::ContainerPages});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x70).u8(1).u16(2).u16(stackableItem()).u8(6), 0x70));
    ASSERT_EQ(bag->getItemsCount(), 3);
    EXPECT_EQ(bag->getItem(2)->getCountOrSubType(), 6);
    events();

    // Every message for id 9 is read whole and changes nothing.
    const std::vector<MsgBuilder> unknown = {
        MsgBuilder().u8(0x70).u8(9).u16(0).u16(stackableItem()).u8(1),
        MsgBuilder().u8(0x71).u8(9).u16(0).u16(stackableItem()).u8(1),
        MsgBuilder().u8(0x72).u8(9).u16(0).u16(stackableItem()).u8(1),
        MsgBuilder().u8(0x6F).u8(9),
    };
    for (const MsgBuilder& message : unknown) {
        SCOPED_TRACE(static_cast<int>(message.build()[0]));
        ASSERT_TRUE(dispatchExact(message, message.build()[0]));
        EXPECT_EQ(m_log, std::vector<std::string>{});
    }
    EXPECT_EQ(events(), std::vector<std::string>{});
    EXPECT_EQ(g_game.getContainers().size(), 1u);

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x6F).u8(1), 0x6F));
    EXPECT_EQ(events(), (std::vector<std::string>{"onClose(container bag)"}));
    EXPECT_TRUE(bag->isClosed());
    EXPECT_FALSE(g_game.getContainer(1));
    EXPECT_TRUE(g_game.getContainers().empty());
}

// The item of an equipment slot stands at (65535, slot, 0); a slot past the last is refused.
TEST_F(ProtocolGameContainers, AddInventoryItem)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    m_spy->watchObject(player, "onInventoryChange");
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x78).u8(3).u16(stackableItem()).u8(12), 0x78));
    const ItemPtr item = player->getInventoryItem(Qmr::InventorySlot::Slot3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getCountOrSubType(), 12);
    EXPECT_EQ(position(item), Position(65535, 3, 0).toString());
    EXPECT_EQ(events(), (std::vector<std::string>{"onInventoryChange(3, Item, nil)"}));

    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x78).u8(16).u16(plainItem()), 0x78));
    EXPECT_EQ(m_log, std::vector<std::string>{"ERROR: invalid slot"});
    EXPECT_EQ(events(), std::vector<std::string>{});
}

// Item descriptions: the count's width follows ItemCountU16; an id past the catalogue becomes type 0.
TEST_F(ProtocolGameContainers, ItemInformation)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xF4).u8(0), 0xF4));
    EXPECT_EQ(events(), std::vector<std::string>{"onItemInfo({})"});

    const int beyond = gameserver::ThingFixture::FirstItemId + gameserver::ThingFixture::ItemCount;
    MsgBuilder b;
    b.u8(0xF4).u8(2).u16(stackableItem()).u8(7).string("seven coins").u16(beyond).u8(1).string("gone");
    ASSERT_TRUE(dispatchExact(b, 0xF4));
    EXPECT_EQ(events(), std::vector<std::string>{fmt::format(
                            "onItemInfo({{{{item {}/7, seven coins}}, {{item 0/1, gone}}}})", stackableItem())});

    features({Feature::ItemCountU16});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xF4).u8(1).u16(stackableItem()).u16(700).string("a pile"), 0xF4));
    EXPECT_EQ(events(),
              std::vector<std::string>{fmt::format("onItemInfo({{{{item {}/700, a pile}}}})", stackableItem())});
}

using ProtocolGameInventoryCounts = ProtocolGameContainers;

// Entries of one key merge, capped at 65535; tiers count only for classified types.
TEST_F(ProtocolGameInventoryCounts, MergeAndCapWithAndWithoutClassification)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    const uint16_t item = stackableItem();
    const auto message = inventory({{item, 1, 100}, {item, 1, 65500}, {plainItem(), 3, 5}});
    ASSERT_TRUE(dispatchExact(message, 0xF5));
    EXPECT_EQ(player->getInventoryCounts(), (LocalPlayer::InventoryCounts{{{item, 0}, 65535}, {{plainItem(), 0}, 5}}));
    EXPECT_EQ(events(), std::vector<std::string>{"updateInventoryItems()"});

    classifyStackable();
    ASSERT_TRUE(dispatchExact(message, 0xF5));
    EXPECT_EQ(player->getInventoryCounts(), (LocalPlayer::InventoryCounts{{{item, 1}, 65535}, {{plainItem(), 0}, 5}}));
    EXPECT_EQ(player->getInventoryCount(item, 1), 65535);
    // The same list again still tells the scripts.
    ASSERT_TRUE(dispatchExact(message, 0xF5));
    EXPECT_EQ(events(), (std::vector<std::string>{"updateInventoryItems()", "updateInventoryItems()"}));

    // The list replaces the map as a whole.
    ASSERT_TRUE(dispatchExact(inventory({}), 0xF5));
    EXPECT_TRUE(player->getInventoryCounts().empty());
}

// An id past the catalogue is logged by the lookup and counts with tier 0.
TEST_F(ProtocolGameInventoryCounts, UnknownItemCountsWithoutTier)
{
    const int beyond = gameserver::ThingFixture::FirstItemId + gameserver::ThingFixture::ItemCount;
    ASSERT_TRUE(dispatchExact(inventory({{beyond, 4, 2}}), 0xF5));
    EXPECT_EQ(m_log,
              std::vector<std::string>{fmt::format("ERROR: invalid thing type client id {} in category 0", beyond)});
    EXPECT_EQ(g_game.getLocalPlayer()->getInventoryCount(static_cast<uint16_t>(beyond), 0), 2);
}

// 10000 entries are taken; 10001 are refused with the warning and stepped over, so the message
// after them is still handled; a count past the end of the packet is the read failure.
TEST_F(ProtocolGameInventoryCounts, EntryLimit)
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    const auto entries = [&](int count) {
        std::vector<std::array<int, 3>> list;
        for (int i = 0; i < count; ++i)
            list.push_back({plainItem() + i, 0, 1});
        return list;
    };
    ASSERT_TRUE(dispatchExact(inventory(entries(10000)), 0xF5));
    EXPECT_EQ(player->getInventoryCounts().size(), 10000u);
    events();

    MsgBuilder tooMany = inventory(entries(10001));
    tooMany.u8(0xF4).u8(0);
    ASSERT_TRUE(dispatchExact(tooMany, 0xF4));
    EXPECT_EQ(m_log, std::vector<std::string>{
                         "ERROR: [game_actionBar][parsePlayerInventory]: inventory size 10001 exceeds maximum allowed "
                         "10000"});
    EXPECT_EQ(player->getInventoryCounts().size(), 10000u);
    EXPECT_EQ(events(), std::vector<std::string>{"onItemInfo({})"});

    // The count claims more entries than the packet holds.
    const auto lines = dispatch(MsgBuilder().u8(0xF5).u16(60000).u16(1).build());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isEofFailure(lines[1])) << lines[1];
    EXPECT_EQ(player->getInventoryCounts().size(), 10000u);
    EXPECT_EQ(events(), std::vector<std::string>{});
}

// Each refused count is a text of its own, and a server that rotates 17 of them sends more texts
// than the repeat filter keeps apart: the error level's budget bounds the traced lines all the
// same, one summary counts the rest exactly, and "packet.log" records every packet.
TEST_F(ProtocolGameInventoryCounts, RotatingRefusedCountsStayWithinTheBudget)
{
    constexpr int Packets = 340;
    std::string output;
    {
        const testing_support::BoundedLogs bounds(90'000'000);
        nettest::LogLines log;
        for (int i = 0; i < Packets; ++i) {
            g_clock.setMicros(90'000'000 + int64_t(i) * 1'000'000 / Packets);
            protocol()->parseMessage(packet(MsgBuilder().u8(0xF5).u16(uint16_t(10001 + i % 17)).u16(1).build()));
            g_logger.flushRepeats();
        }
        g_clock.setMicros(92'000'000);
        g_logger.flushRepeats();
        const Lines lines = log.take();
        // Every line is a traced refusal, a read failure or a summary, which tells how many it stands for.
        int traced = 0;
        int failures = 0;
        int summaries = 0;
        int counted = 0;
        for (const std::string& line : lines) {
            const size_t repeat = line.find(" ... repeated ");
            if (repeat != std::string::npos || line.starts_with("ERROR: ... ")) {
                ++summaries;
                counted += std::stoi(line.substr(repeat != std::string::npos ? repeat + 14 : 11));
            } else if (line.starts_with("ERROR: [game_actionBar][parsePlayerInventory]: inventory size 100")) {
                ++traced;
            } else {
                EXPECT_TRUE(isEofFailure(line)) << line;
                ++failures;
            }
        }
        EXPECT_GT(traced, 0);
        EXPECT_LE(traced + failures + summaries, LogFloodFilter::Burst + LogFloodFilter::LinesPerSecond + 1);
        EXPECT_EQ(traced + failures + counted, 2 * Packets);
        EXPECT_EQ(lines.back().substr(0, 11), "ERROR: ... ");
    }
    const std::string record = readWriteFile("packet.log");
    EXPECT_EQ(std::count(record.begin(), record.end(), '['), Packets);
}

// Every message cut short at every length fails with the read error, applies nothing and raises
// nothing; the protocol takes the next packet as before.
TEST_F(ProtocolGameContainers, TruncatedMessagesChangeNothing)
{
    features({Feature::ContainerPages, Feature::ContainerCategories});
    ASSERT_TRUE(dispatchExact(openMessage(0, "bag", 2, 2, 0), 0x6E));
    events();
    const std::vector<MsgBuilder> messages = {
        openMessage(1, "chest", 2, 2, 0),
        MsgBuilder().u8(0x70).u8(0).u16(0).u16(stackableItem()).u8(3),
        MsgBuilder().u8(0x71).u8(0).u16(1).u16(stackableItem()).u8(3),
        MsgBuilder().u8(0x72).u8(0).u16(0).u16(stackableItem()).u8(3),
        MsgBuilder().u8(0x6F).u8(0),
        MsgBuilder().u8(0x78).u8(2).u16(stackableItem()).u8(3),
        MsgBuilder().u8(0xF4).u8(1).u16(stackableItem()).u8(3).string("text"),
        inventory({{plainItem(), 0, 1}, {plainItem(), 0, 2}}),
    };
    for (const MsgBuilder& message : messages) {
        const Bytes& whole = message.build();
        for (size_t length = 1; length < whole.size(); ++length) {
            SCOPED_TRACE(fmt::format("opcode 0x{:02X} cut to {} bytes", whole[0], length));
            const auto lines = dispatch(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(isEofFailure(lines.back())) << lines.back();
            EXPECT_EQ(events(), std::vector<std::string>{});
        }
    }
    EXPECT_EQ(g_game.getContainers().size(), 1u);
    EXPECT_EQ(g_game.getContainer(0)->getItemsCount(), 2);
    EXPECT_FALSE(g_game.getLocalPlayer()->getInventoryItem(Qmr::InventorySlot::Slot2));
    EXPECT_TRUE(g_game.getLocalPlayer()->getInventoryCounts().empty());
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x6F).u8(0), 0x6F));
    EXPECT_EQ(events(), std::vector<std::string>{"onClose(container bag)"});
}

// Over the connection: a flood of windows for one id keeps one open, a lying inventory count fails
// its packet alone and the next one is handled, and a hang-up ends the session, closing the window.
TEST_F(ProtocolGameContainers, HostileServerOverTheConnection)
{
    // The first message starts the game, so that the hang-up ends it.
    g_game.disableFeature(Feature::PendingGameEntry);
    constexpr int Flood = 300;
    for (int i = 0; i < Flood; ++i)
        m_server->send(openMessage(0, "bag" + std::to_string(i), 2).build());
    m_server->send(MsgBuilder().u8(0xF5).u16(20000).u16(1).build());
    m_server->send(MsgBuilder().u8(0x6F).u8(0).build());
    m_server->send(openMessage(1, "last", 0).build());
    ASSERT_TRUE(nettest::runUntil([] { return g_game.getContainer(1) != nullptr; }));
    EXPECT_EQ(g_game.getContainers().size(), 1u);
    Lines seen = events();
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& l) { return l.starts_with("onOpen("); }),
              Flood + 1);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& l) { return l.starts_with("onClose("); }),
              Flood);
    EXPECT_TRUE(g_game.getLocalPlayer()->getInventoryCounts().empty());

    const ContainerPtr last = g_game.getContainer(1);
    m_server->hangUp();
    ASSERT_TRUE(nettest::runUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_TRUE(last->isClosed());
    seen = events();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "onClose(container last)"), seen.end());
}
