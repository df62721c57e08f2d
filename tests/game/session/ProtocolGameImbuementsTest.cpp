// The imbuement window and tracker through the dispatch of a logged-in protocol: the refused item
// ids, the classification byte, the slot flags of both messages, the tables the scripts receive
// key by key, messages cut short and counts that promise more than the message holds.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

#include "game/assets/ThingTypeManager.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Item.h"

#include <algorithm>

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

namespace {

struct Source
{
    uint16_t itemId;
    std::string description;
    uint16_t count;
};

} // namespace

class ProtocolGameImbuements : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        watch({"onImbuementWindow", "onUpdateImbuementTracker"});
    }

    static MsgBuilder window(uint16_t itemId) { return std::move(MsgBuilder().u8(0xEB).u16(itemId)); }

    // Imbuement `id` on the wire, its texts and numbers made from the id.
    static void imbuement(MsgBuilder& b, uint32_t id, uint8_t premium, const std::vector<Source>& sources)
    {
        const std::string n = std::to_string(id);
        b.u32(id).string("name " + n).string("about " + n).string("group " + n);
        b.u16(static_cast<uint16_t>(id + 1)).u32(4000000000u + id).u8(premium);
        b.u8(static_cast<uint8_t>(sources.size()));
        for (const Source& source : sources)
            b.u16(source.itemId).string(source.description).u16(source.count);
        b.u32(3000000000u + id).u8(90).u32(70000 + id);
    }

    // Its table, with the "sources" as rendered.
    static std::string imbuementTable(uint32_t id, bool premium, const std::string& sources)
    {
        const std::string n = std::to_string(id);
        return keyed({{"id", n},
                      {"name", "name " + n},
                      {"description", "about " + n},
                      {"group", "group " + n},
                      {"imageId", std::to_string(id + 1)},
                      {"duration", std::to_string(4000000000u + id)},
                      {"premiumOnly", premium ? "true" : "false"},
                      {"sources", sources},
                      {"cost", std::to_string(3000000000u + id)},
                      {"successRate", "90"},
                      {"protectionCost", std::to_string(70000 + id)}});
    }

    static std::string sourceTable(const std::string& item, const std::string& description)
    {
        return keyed({{"item", item}, {"description", description}});
    }

    // The first id past the item catalogue.
    static uint16_t firstInvalidItem()
    {
        return static_cast<uint16_t>(g_things.getThingTypes(ThingCategory::Item).size());
    }

    // The item as getItem reads it here: the id, and a count for the stackable one.
    void trackedItem(MsgBuilder& b, uint16_t id, uint8_t count = 0) const
    {
        b.u16(id);
        if (id == stackableItem())
            b.u8(count);
    }

    // A window of the plain item with two slots (one active), two available imbuements and two
    // needed items; every field reaches the scripts.
    MsgBuilder fullWindow() const
    {
        MsgBuilder b = window(plainItem());
        b.u8(2).u8(1);
        imbuement(b, 5, 1, {{stackableItem(), "ten", 10}});
        b.u32(11).u32(12).u8(0);
        b.u16(2);
        imbuement(b, 6, 0, {});
        imbuement(b, 7, 2, {{plainItem(), "x", 1}, {stackableItem(), "y", 2}});
        b.u32(2).u16(stackableItem()).u16(25).u16(plainItem()).u16(1);
        return b;
    }

    MsgBuilder fullTracker() const
    {
        MsgBuilder b;
        b.u8(0x5D).u8(2);
        b.u8(1);
        trackedItem(b, stackableItem(), 3);
        b.u8(2).u8(1).string("Imbuement One").u16(40).u32(4000000000u).u8(1).u8(0);
        b.u8(9);
        trackedItem(b, plainItem());
        b.u8(0);
        return b;
    }
};

// Ids 0 and past the catalogue are refused with the exact text before anything else is read.
TEST_F(ProtocolGameImbuements, WindowRefusesItemsWithoutType)
{
    for (const uint16_t id : {uint16_t(0), firstInvalidItem(), uint16_t(65535)}) {
        SCOPED_TRACE(id);
        const Lines log = dispatch(window(id).u8(0).u16(0).u32(0).build());
        EXPECT_EQ(events(), Lines{});
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.front().starts_with("ERROR: ProtocolGame parse message exception")) << log.front();
        EXPECT_TRUE(log.front().ends_with("): " + fmt::format(fmt::runtime(ProtocolGame::InvalidImbuementItem), id)))
            << log.front();
    }
}

// An item type with a classification carries one byte before the slot count; without one the next
// byte is the slot count.
TEST_F(ProtocolGameImbuements, ClassificationByteBeforeSlots)
{
    classifyStackable();
    struct Case
    {
        uint16_t item;
        bool classified;
    };
    for (const Case c : {Case{stackableItem(), true}, Case{plainItem(), false}}) {
        SCOPED_TRACE(c.item);
        MsgBuilder b = window(c.item);
        if (c.classified)
            b.u8(0xEE);
        b.u8(0).u16(0).u32(0);
        ASSERT_TRUE(dispatchExact(b, 0xEB));
        EXPECT_EQ(events(), Lines{fmt::format("onImbuementWindow({}, 0, {{}}, {{}}, {{}})", c.item)});
    }
}

// Only the flag 1 holds an imbuement; the active slots are keyed by their index from 0 and the
// slot count is passed as received.
TEST_F(ProtocolGameImbuements, WindowSlotFlags)
{
    struct Case
    {
        std::vector<uint8_t> flags;
        std::string active;
    };
    const std::string first = "{" + imbuementTable(1, false, "{}") + ", 100, 200}";
    const std::string third = "{" + imbuementTable(3, false, "{}") + ", 300, 4000000000}";
    const std::vector<Case> cases = {
        {{1, 0, 1}, "{0=" + first + ", 2=" + third + "}"},
        {{2}, "{}"},
        {{0, 255, 2}, "{}"},
        {{}, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        MsgBuilder b = window(plainItem());
        b.u8(static_cast<uint8_t>(c.flags.size()));
        for (size_t i = 0; i < c.flags.size(); ++i) {
            b.u8(c.flags[i]);
            if (c.flags[i] != 1)
                continue;
            // Slot 0 holds imbuement 1, any later one imbuement 3.
            imbuement(b, i == 0 ? 1 : 3, 0, {});
            if (i == 0)
                b.u32(100).u32(200);
            else
                b.u32(300).u32(4000000000u);
        }
        b.u16(0).u32(0);
        ASSERT_TRUE(dispatchExact(b, 0xEB));
        EXPECT_EQ(events(), Lines{fmt::format("onImbuementWindow({}, {}, {}, {{}}, {{}})", plainItem(), c.flags.size(),
                                              c.active)});
    }
}

// Every field of the imbuements, their sources and the needed items; "premiumOnly" is true for
// any non-zero byte, and no sources give an empty table.
TEST_F(ProtocolGameImbuements, WindowTables)
{
    ASSERT_TRUE(dispatchExact(fullWindow(), 0xEB));
    const std::string stack = std::to_string(stackableItem());
    const std::string plain = std::to_string(plainItem());
    const std::string active =
        "{0={" + imbuementTable(5, true, "{" + sourceTable("item " + stack + "/10", "ten") + "}") + ", 11, 12}}";
    const std::string available = "{" + imbuementTable(6, false, "{}") + ", " +
                                  imbuementTable(7, true,
                                                 "{" + sourceTable("item " + plain + "/1", "x") + ", " +
                                                     sourceTable("item " + stack + "/2", "y") + "}") +
                                  "}";
    EXPECT_EQ(events(), Lines{"onImbuementWindow(" + plain + ", 2, " + active + ", " + available + ", {item " + stack +
                              "/25, item " + plain + "/1})"});
    EXPECT_EQ(m_log, Lines{});
}

// Ids that name no item type inside sources and needed items are no error: the items carry id 0.
TEST_F(ProtocolGameImbuements, UnknownSourceAndNeededItemsHaveIdZero)
{
    MsgBuilder b = window(plainItem());
    b.u8(0).u16(1);
    imbuement(b, 8, 0, {{0, "none", 4}, {firstInvalidItem(), "past", 5}});
    b.u32(1).u16(65535).u16(6);
    ASSERT_TRUE(dispatchExact(b, 0xEB));
    EXPECT_EQ(events(), Lines{fmt::format("onImbuementWindow({}, 0, {{}}, {{{}}}, {{item 0/6}})", plainItem(),
                                          imbuementTable(8, false,
                                                         "{" + sourceTable("item 0/4", "none") + ", " +
                                                             sourceTable("item 0/5", "past") + "}"))});
}

// The tracker takes any non-zero flag as an active slot and keeps each at its index + 1, leaving
// holes; no items give an empty table.
TEST_F(ProtocolGameImbuements, TrackerSlots)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x5D).u8(0), 0x5D));
    EXPECT_EQ(events(), Lines{"onUpdateImbuementTracker({})"});

    const auto slot = [](int id, const std::string& name, int icon, uint32_t duration, bool state) {
        return keyed({{"id", std::to_string(id)},
                      {"name", name},
                      {"iconId", std::to_string(icon)},
                      {"duration", std::to_string(duration)},
                      {"state", state ? "true" : "false"}});
    };
    // Four slots with only slot 2 active, by the flag 2.
    MsgBuilder b;
    b.u8(0x5D).u8(2).u8(4);
    trackedItem(b, stackableItem(), 7);
    b.u8(4).u8(0).u8(0).u8(2).string("Imbuement Two").u16(12).u32(4000000000u).u8(0).u8(0);
    b.u8(255);
    trackedItem(b, plainItem());
    b.u8(3).u8(1).string("a").u16(1).u32(2).u8(5).u8(0).u8(255).string("").u16(65535).u32(0).u8(0);
    ASSERT_TRUE(dispatchExact(b, 0x5D));
    const std::string first = keyed({{"slot", "4"},
                                     {"totalSlots", "4"},
                                     {"item", fmt::format("item {}/7", stackableItem())},
                                     {"slots", "{3=" + slot(2, "Imbuement Two", 12, 4000000000u, false) + "}"}});
    const std::string second =
        keyed({{"slot", "255"},
               {"totalSlots", "3"},
               {"item", fmt::format("item {}/{}", plainItem(), Item::create(plainItem())->getCountOrSubType())},
               {"slots", "{1=" + slot(0, "a", 1, 2, true) + ", 3=" + slot(2, "", 65535, 0, false) + "}"}});
    EXPECT_EQ(events(), Lines{"onUpdateImbuementTracker({" + first + ", " + second + "})"});
}

// A tracked item that the item reader refuses ends the message without an event.
TEST_F(ProtocolGameImbuements, TrackerItemRefused)
{
    const Lines log = dispatch(MsgBuilder().u8(0x5D).u8(1).u8(0).u16(0).u8(0).build());
    EXPECT_EQ(events(), Lines{});
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().ends_with("): ProtocolGame::getItem: unable to create item with invalid id 0"))
        << log.front();
}

// Either message cut after any byte raises nothing and reports the failed read.
TEST_F(ProtocolGameImbuements, CutMessagesRaiseNothing)
{
    for (const MsgBuilder& whole : {fullWindow(), fullTracker()}) {
        const gameserver::Bytes& bytes = whole.build();
        for (size_t length = 1; length < bytes.size(); ++length) {
            SCOPED_TRACE(fmt::format("opcode {:02X} cut to {} of {} bytes", bytes[0], length, bytes.size()));
            const Lines log = dispatch(gameserver::Bytes(bytes.begin(), bytes.begin() + length));
            ASSERT_EQ(events(), Lines{});
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(isEofFailure(log.front())) << log.front();
        }
    }
}

// Counts that promise far more than the message holds (the u32 needed-item count above all) end
// in the read failure without reserving for the promise.
TEST_F(ProtocolGameImbuements, LyingCountsReserveNothing)
{
    struct Case
    {
        std::string name;
        gameserver::Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"needed items", window(plainItem()).u8(0).u16(0).u32(0xFFFFFFFF).u16(plainItem()).u16(1).build()},
        {"available imbuements", window(plainItem()).u8(0).u16(65535).u32(1).build()},
        {"slots", window(plainItem()).u8(255).u8(1).build()},
        {"sources",
         window(plainItem()).u8(0).u16(1).u32(1).string("").string("").string("").u16(1).u32(1).u8(0).u8(255).build()},
        {"tracked items", MsgBuilder().u8(0x5D).u8(255).u8(0).u16(plainItem()).u8(255).build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(bytesAllocatedBy(c.bytes), SmallAllocation);
        EXPECT_EQ(events(), Lines{});
        ASSERT_FALSE(m_log.empty());
        EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
    }
}

// Over the connection a lying window fails its packet alone: the next packet's tracker arrives.
TEST_F(ProtocolGameImbuements, LyingWindowOverTheConnection)
{
    m_server->send(window(plainItem()).u8(0).u16(0).u32(0xFFFFFFFF).u16(plainItem()).build());
    m_server->send(MsgBuilder().u8(0x5D).u8(0).build());
    Lines seen;
    ASSERT_TRUE(nettest::runUntil([&] {
        const Lines more = events();
        seen.insert(seen.end(), more.begin(), more.end());
        return !seen.empty();
    }));
    EXPECT_EQ(seen, Lines{"onUpdateImbuementTracker({})"});
    EXPECT_TRUE(protocol() && protocol()->isConnected());
}
