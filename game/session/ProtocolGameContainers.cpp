/*
 * Decodes the server's messages on containers, equipment slots, item descriptions and inventory
 * counts, and applies them to the session state or hands them to the scripts. An opened container
 * is registered in g_game under its u8 id, and the later close, add, update and remove messages
 * find it again by that id. Those messages are read to their end before the lookup, so one for an
 * id that is not open changes nothing and leaves the next message readable. Equipment and counts
 * go to the local player, when there is one.
 */
#include "game/session/ProtocolGame.h"

#include "game/base/GameConst.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/session/Game.h"
#include "game/world/Container.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;

bool feature(Feature f)
{
    return g_game.getFeature(f);
}

// Equipment slots sit outside the map at (65535, slot, 0).
constexpr uint16_t SlotX = 65535;
// An inventory-count entry: u16 item id, u8 tier, u16 count.
constexpr int InventoryEntryBytes = 5;
// The top of the uint16_t that holds a count; sums in parsePlayerInventory stop here instead of
// wrapping.
constexpr uint16_t MaxInventoryCount = 65535;

} // namespace

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    const ItemPtr containerItem = getItem(msg);
    const std::string name = msg->getString();
    const uint8_t capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    const uint16_t clientVersion = g_game.getClientVersion();
    if (clientVersion > 1280)
        msg->getU8();

    // Without ContainerPages the container is taken as unlocked, with no pages, size 0 and first
    // index 0.
    bool unlocked = true;
    bool hasPages = false;
    uint16_t size = 0;
    uint16_t firstIndex = 0;
    if (feature(Feature::ContainerPages)) {
        unlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        size = msg->getU16();
        firstIndex = msg->getU16();
    }

    const uint8_t itemCount = msg->getU8();
    // Items wait here until the whole message is read. A read that throws part way then leaves the
    // containers in g_game as they were.
    std::vector<ItemPtr> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i)
        items.push_back(getItem(msg));

    // The categories are stepped over: one byte, a count, then a byte and a string for each
    // category.
    if (feature(Feature::ContainerCategories)) {
        msg->getU8();
        const uint8_t categories = msg->getU8();
        for (int i = 0; i < categories; ++i) {
            msg->getU8();
            msg->getString();
        }
    }
    if (clientVersion > 1339) {
        msg->getU8();
        msg->getU8();
    }

    const auto container =
        std::make_shared<Container>(id, capacity, name, containerItem, hasParent, unlocked, hasPages, size, firstIndex);
    // Registering the new container hands back the one held under the same id, which is kept so
    // that it can be closed once the new one is open.
    const ContainerPtr previous = g_game.setContainer(id, container);
    // Filling comes before updateItemsPositions, which needs the final list, and both come before
    // onOpen, so the window opens with its items in place.
    for (const ItemPtr& item : items)
        container->appendItem(item);
    container->updateItemsPositions();
    // The scripts see the new window before the one it replaces goes.
    container->onOpen(previous);
    if (previous)
        previous->onClose();
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    if (const ContainerPtr container = g_game.removeContainer(id))
        container->onClose();
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // Without ContainerPages this message holds no slot at all, so nothing is read and slot 0 is
    // passed on.
    const uint16_t slot = feature(Feature::ContainerPages) ? msg->getU16() : 0;
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(id))
        container->onAddItem(item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // Unlike in parseContainerAddItem, a slot is always sent here; ContainerPages only widens it
    // from u8 to u16.
    const uint16_t slot = feature(Feature::ContainerPages) ? msg->getU16() : msg->getU8();
    const ItemPtr item = getItem(msg);
    if (const ContainerPtr container = g_game.getContainer(id))
        container->onUpdateItem(slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const uint8_t id = msg->getU8();
    // The last item stays null without ContainerPages or when the id sent is 0, and onRemoveItem
    // is then given that null.
    uint16_t slot = 0;
    ItemPtr lastItem;
    if (feature(Feature::ContainerPages)) {
        // The item id after the slot is already consumed by the test for 0, so it is handed to
        // getItem instead of being read there again.
        slot = msg->getU16();
        // The item that moves up into the page's last slot, when there is one.
        if (const uint16_t itemId = msg->getU16(); itemId != 0)
            lastItem = getItem(msg, itemId);
    } else {
        slot = msg->getU8();
    }
    if (const ContainerPtr container = g_game.getContainer(id))
        container->onRemoveItem(slot, lastItem);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    // Slot 3, for example, gives the position (65535, 3, 0). The position is set before the player
    // takes the item over.
    item->setPosition(Position(SlotX, slot, 0));
    if (const LocalPlayerPtr player = g_game.getLocalPlayer())
        player->setInventoryItem(static_cast<Qmr::InventorySlot>(slot), item);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string>> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16());
        // The width of the count depends on ItemCountU16; reading the wrong one would shift the
        // description and all entries after it.
        item->setCount(feature(Feature::ItemCountU16) ? msg->getU16() : msg->getU8());
        std::string description = msg->getString();
        entries.emplace_back(item, std::move(description));
    }
    g_lua.callGlobalField("g_game", "onItemInfo", entries);
}

void ProtocolGame::parsePlayerInventory(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    if (count > MaxInventoryEntries) {
        g_logger.traceError(fmt::format(fmt::runtime(InventoryTooLarge), count, MaxInventoryEntries));
        // The refused entries are stepped over so that the packet's next message is read in step.
        const int entryBytes = count * InventoryEntryBytes;
        // The product is an int because 20,000 entries already mean 100,000 bytes, more than a
        // uint16_t holds. The check comes before the narrowing cast, and a count that claims more
        // than is left throws before anything is skipped.
        if (entryBytes > msg->getUnreadSize())
            throw stdext::exception(InputMessage::EofReached);
        msg->skipBytes(static_cast<uint16_t>(entryBytes));
        return;
    }

    LocalPlayer::InventoryCounts counts;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        uint8_t tier = msg->getU8();
        const uint16_t amount = msg->getU16();
        // Tiers only tell apart items of a classified type.
        const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategory::Item);
        // With the tier cleared, entries of an unclassified or unknown type that differ only in
        // tier fall under one key and are added up.
        if (!type || type->getClassification() == 0)
            tier = 0;
        // A new key starts at 0, and a repeated one adds to what is there. The sum is made in int,
        // so 65000 + 1000 gives 66000 and is stored as 65535.
        uint16_t& stored = counts[{itemId, tier}];
        stored = static_cast<uint16_t>(std::min<int>(stored + amount, MaxInventoryCount));
    }

    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if (!player)
        return;
    // The event carries no data, so the counts must be with the player before it is raised.
    player->setInventoryCounts(std::move(counts));
    g_lua.callGlobalField("g_game", "updateInventoryItems");
}
