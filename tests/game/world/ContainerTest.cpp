#include "game/world/Container.h"

#include "engine/script/LuaInterface.h"
#include "game/world/Item.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tests/game/world/ItemCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace itemcatalogue;

// Item 100 has two z patterns, so that its pattern follows the slot it sits in.
constexpr uint16_t Layered = 100;

// Containers over a one-item catalogue on a fresh script state; a recorder in the script writes
// every event of the container under test, naming items by the tag each carries in its fields.
class Containers : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_lua.init();
        g_lua.registerClass<Container>();
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<Item, Thing>();
        g_things.init();
        load(m_dir, {item({}, 1, 1, 2)});
    }
    void TearDown() override
    {
        g_sprites.unload();
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        CatalogueFixture::TearDown();
    }

    static void tag(LuaObject& object, const std::string& name)
    {
        g_lua.pushString(name);
        object.luaSetField("tag");
    }

    static ItemPtr tagged(const std::string& name)
    {
        ItemPtr made = Item::create(Layered);
        tag(*made, name);
        return made;
    }

    // A container holding `count` items tagged i0, i1, ... on its page, with the recorder attached.
    static ContainerPtr open(uint8_t id, uint8_t capacity, bool hasPages, uint16_t size, uint16_t firstIndex, int count)
    {
        auto container = std::make_shared<Container>(id, capacity, "bag", Item::create(Layered), false, true, hasPages,
                                                     size, firstIndex);
        for (int i = 0; i < count; ++i)
            container->appendItem(tagged("i" + std::to_string(i)));
        container->updateItemsPositions();
        record(container);
        return container;
    }

    // The recorder: each event appends one entry to the global "events".
    static void record(const ContainerPtr& container)
    {
        g_lua.pushObject(container);
        g_lua.setGlobal("c");
        g_lua.loadBuffer("events = ''\n"
                         "local function rec(text) events = events .. text .. '; ' end\n"
                         "function c:onSizeChange(size) rec('size ' .. size) end\n"
                         "function c:onAddItem(index, item) rec('add ' .. index .. ' ' .. item.tag) end\n"
                         "function c:onRemoveItem(index, item) rec('remove ' .. index .. ' ' .. item.tag) end\n"
                         "function c:onUpdateItem(index, item, old) rec('update ' .. index .. ' ' .. item.tag .. "
                         "' ' .. old.tag) end\n"
                         "function c:onOpen(previous) rec('open ' .. tostring(previous and previous.tag)) end\n"
                         "function c:onClose() rec('close') end\n",
                         "@/recorder.lua");
        g_lua.safeCall(0, 0);
    }

    static std::string events()
    {
        g_lua.evaluateExpression("events", "@/test.lua");
        const std::string text = g_lua.popString();
        g_lua.evaluateExpression("(function() events = '' end)()", "@/test.lua");
        g_lua.pop();
        return text;
    }

    // The tags of the page's items, and whether each sits at its slot position.
    static std::string page(const Container& container)
    {
        std::string text;
        for (int i = 0; i < container.getItemsCount(); ++i) {
            const ItemPtr item = container.getItem(i);
            item->luaGetField("tag");
            text += (text.empty() ? "" : " ") + g_lua.popString();
            if (item->getPosition() != container.getSlotPosition(i))
                text += "@" + item->getPosition().toString();
        }
        return text;
    }

    TestSession session;
};

// A full unpaged page gives up its last item for an item added at its front; the size counts both.
TEST_F(Containers, AnAddToAFullPageRemovesTheLastItemFirst)
{
    const ContainerPtr bag = open(2, 20, false, 20, 0, 20);
    ASSERT_EQ(bag->getItemsCount(), 20);
    const ItemPtr first = bag->getItem(0);
    ASSERT_EQ(first->getZPattern(), 0);

    bag->onAddItem(tagged("n"), 0);
    EXPECT_EQ(events(), "size 19; remove 19 i19; size 21; add 0 n; ");
    EXPECT_EQ(bag->getItemsCount(), 20);
    EXPECT_EQ(bag->getSize(), 21);
    EXPECT_EQ(page(*bag), "n i0 i1 i2 i3 i4 i5 i6 i7 i8 i9 i10 i11 i12 i13 i14 i15 i16 i17 i18");
    // The moved item took the pattern of its new slot.
    EXPECT_EQ(first->getPosition(), Position(65535, 66, 1));
    EXPECT_EQ(first->getZPattern(), 1);
}

// Slots on a later page of a paged container only move the size.
TEST_F(Containers, LaterPagesOnlyChangeTheSize)
{
    const ContainerPtr depot = open(1, 8, true, 30, 16, 8);
    depot->onAddItem(tagged("n"), 40);
    EXPECT_EQ(events(), "size 31; ");
    depot->onRemoveItem(24, nullptr);
    EXPECT_EQ(events(), "size 30; ");
    EXPECT_EQ(page(*depot), "i0 i1 i2 i3 i4 i5 i6 i7");
    EXPECT_EQ(depot->getSize(), 30);

    // The size never wraps below 0, whatever the server says.
    const ContainerPtr empty = open(3, 8, true, 0, 0, 0);
    empty->onRemoveItem(0, nullptr);
    EXPECT_EQ(events(), "size 0; ");
    EXPECT_EQ(empty->getSize(), 0);
}

// A removal with the item sliding in from the next page adds that item at the page's end first;
// the whole operation shrinks the size by one.
TEST_F(Containers, ARemovalTakesTheNextPagesItemAtTheEnd)
{
    const ContainerPtr depot = open(0, 8, true, 30, 0, 8);
    depot->onRemoveItem(5, tagged("last"));
    EXPECT_EQ(events(), "size 31; add 7 last; size 29; remove 5 i5; ");
    EXPECT_EQ(depot->getSize(), 29);
    EXPECT_EQ(page(*depot), "i0 i1 i2 i3 i4 i6 i7 last");

    // Without one the page just closes up.
    depot->onRemoveItem(0, nullptr);
    EXPECT_EQ(events(), "size 28; remove 0 i0; ");
    EXPECT_EQ(page(*depot), "i1 i2 i3 i4 i6 i7 last");
}

// An update replaces the item in place: the new one takes the slot position, the size stays.
TEST_F(Containers, AnUpdateReplacesTheItemInItsSlot)
{
    const ContainerPtr bag = open(2, 20, false, 5, 10, 5);
    const ItemPtr replacement = tagged("n");
    bag->onUpdateItem(13, replacement);
    EXPECT_EQ(events(), "update 3 n i3; ");
    EXPECT_EQ(page(*bag), "i0 i1 i2 n i4");
    EXPECT_EQ(replacement->getPosition(), Position(65535, 66, 3));
    EXPECT_EQ(replacement->getZPattern(), 1);
    EXPECT_EQ(bag->getSize(), 5);
}

// Slots outside the page log "slot not found" through the trace form and change nothing; so does
// an add past the page's last item (other than on a later page), which would leave a gap.
TEST_F(Containers, SlotsOutsideThePageAreRefused)
{
    struct Case
    {
        std::string name;
        bool hasPages;
        void (*act)(Container&);
    };
    const std::vector<Case> cases = {
        {"remove below the first index", false, [](Container& c) { c.onRemoveItem(9, nullptr); }},
        {"remove past the last item", false, [](Container& c) { c.onRemoveItem(15, nullptr); }},
        {"paged remove below the first index", true, [](Container& c) { c.onRemoveItem(9, nullptr); }},
        {"update below the first index", false, [](Container& c) { c.onUpdateItem(9, tagged("n")); }},
        {"update just past the last item", false, [](Container& c) { c.onUpdateItem(15, tagged("n")); }},
        {"paged update past the last item", true, [](Container& c) { c.onUpdateItem(15, tagged("n")); }},
        {"add below the first index", false, [](Container& c) { c.onAddItem(tagged("n"), 9); }},
        {"add past the last item", false, [](Container& c) { c.onAddItem(tagged("n"), 16); }},
        {"paged add past the last item", true, [](Container& c) { c.onAddItem(tagged("n"), 16); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ContainerPtr bag = open(2, 8, test.hasPages, 12, 10, 5);
        LogCapture log;
        test.act(*bag);
        const std::string lines = log.take();
        EXPECT_EQ(lines.substr(0, lines.find('\n')), "ERROR: slot not found");
        EXPECT_EQ(events(), "");
        EXPECT_EQ(page(*bag), "i0 i1 i2 i3 i4");
        EXPECT_EQ(bag->getSize(), 12);
    }

    // A full unpaged page has no room past its end either.
    const ContainerPtr full = open(2, 2, false, 2, 0, 2);
    LogCapture log;
    full->onAddItem(tagged("n"), 2);
    const std::string lines = log.take();
    EXPECT_EQ(lines.substr(0, lines.find('\n')), "ERROR: slot not found");
    EXPECT_EQ(events(), "");
    EXPECT_EQ(page(*full), "i0 i1");
    EXPECT_EQ(full->getSize(), 2);
}

// Items answer the container's slot positions: page index 3 of container 2 is 65535, 66, 3 with
// stack position 3; page indexes outside the page give no item.
TEST_F(Containers, ItemsSitAtTheContainersSlotPositions)
{
    const ContainerPtr bag = open(2, 20, true, 100, 40, 5);
    EXPECT_EQ(bag->getItem(3)->getPosition(), Position(65535, 66, 3));
    EXPECT_EQ(bag->getItem(3)->getStackPos(), 3);
    EXPECT_EQ(bag->getSlotPosition(300), Position(65535, 66, 44));
    EXPECT_EQ(bag->getItem(-1), nullptr);
    EXPECT_EQ(bag->getItem(bag->getItemsCount()), nullptr);
    EXPECT_EQ(bag->getItems().size(), 5u);

    const auto made = std::make_shared<Container>(7, 36, "locker", nullptr, true, false, true, 50, 36);
    EXPECT_EQ(made->getId(), 7);
    EXPECT_EQ(made->getCapacity(), 36);
    EXPECT_EQ(made->getName(), "locker");
    EXPECT_TRUE(made->hasParent());
    EXPECT_FALSE(made->isUnlocked());
    EXPECT_TRUE(made->hasPages());
    EXPECT_EQ(made->getSize(), 50);
    EXPECT_EQ(made->getFirstIndex(), 36);
    EXPECT_FALSE(made->isClosed());
}

TEST_F(Containers, OpenNamesThePreviousContainerAndCloseMarksTheWindow)
{
    const ContainerPtr bag = open(2, 20, false, 0, 0, 0);
    const auto previous = std::make_shared<Container>(2, 8, "old", nullptr, false, true, false, 0, 0);
    tag(*previous, "old");
    bag->onOpen(previous);
    bag->onOpen(nullptr);
    EXPECT_EQ(events(), "open old; open nil; ");
    bag->onClose();
    EXPECT_TRUE(bag->isClosed());
    EXPECT_EQ(events(), "close; ");
}

} // namespace
