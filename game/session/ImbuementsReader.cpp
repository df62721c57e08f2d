// The imbuement window and the imbuement tracker. Their records live only while the message is
// handled; the scripts receive tables, and neither the session nor the world keeps anything.
#include "game/session/ProtocolGame.h"

#include "game/session/FeatureRecords.h"
#include "game/session/SessionLuaValues.h"
#include "game/world/Item.h"

#include "engine/core/Exception.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr const char* ScriptTable = "g_game";
// The window takes exactly this flag for a slot that holds an imbuement; the tracker any non-zero one.
constexpr uint8_t ActiveWindowSlot = 1;

// An item of a source or of the needed list: an id that names no item type gives an item of id 0.
ItemPtr readCountedItem(InputMessage& msg)
{
    const uint16_t id = msg.getU16();
    const uint16_t count = msg.getU16();
    ItemPtr item = Item::create(id);
    item->setCount(count);
    return item;
}

} // namespace

Imbuement ProtocolGame::getImbuementInfo(const InputMessagePtr& msg)
{
    Imbuement imbuement;
    imbuement.id = msg->getU32();
    imbuement.name = msg->getString();
    imbuement.description = msg->getString();
    imbuement.group = msg->getString();
    imbuement.imageId = msg->getU16();
    imbuement.duration = msg->getU32();
    imbuement.premiumOnly = msg->getU8() != 0;
    const uint8_t sourceCount = msg->getU8();
    for (int i = 0; i < sourceCount; ++i) {
        const uint16_t id = msg->getU16();
        std::string description = msg->getString();
        const uint16_t count = msg->getU16();
        ItemPtr item = Item::create(id);
        item->setCount(count);
        imbuement.sources.emplace_back(std::move(item), std::move(description));
    }
    imbuement.cost = msg->getU32();
    imbuement.successRate = msg->getU8();
    imbuement.protectionCost = msg->getU32();
    return imbuement;
}

void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const ItemPtr item = Item::create(itemId);
    if (!item || item->getId() == 0)
        throw stdext::exception(fmt::format(fmt::runtime(InvalidImbuementItem), itemId));
    if (item->getClassification() != 0)
        msg->getU8();

    const uint8_t slotCount = msg->getU8();
    std::unordered_map<int, std::tuple<Imbuement, uint32_t, uint32_t>> activeSlots;
    for (int i = 0; i < slotCount; ++i) {
        if (msg->getU8() != ActiveWindowSlot)
            continue;
        Imbuement imbuement = getImbuementInfo(msg);
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        activeSlots.emplace(i, std::make_tuple(std::move(imbuement), first, second));
    }

    const uint16_t availableCount = msg->getU16();
    std::vector<Imbuement> available;
    for (int i = 0; i < availableCount; ++i)
        available.push_back(getImbuementInfo(msg));

    // A u32 count: nothing is reserved for it, the entries end at the message's end.
    const uint32_t neededCount = msg->getU32();
    std::vector<ItemPtr> needed;
    for (uint32_t i = 0; i < neededCount; ++i)
        needed.push_back(readCountedItem(*msg));

    g_lua.callGlobalField(ScriptTable, "onImbuementWindow", itemId, slotCount, activeSlots, available, needed);
}

void ProtocolGame::parseImbuementDurations(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<ImbuementTrackerItem> items;
    for (int i = 0; i < count; ++i) {
        ImbuementTrackerItem tracked;
        tracked.slot = msg->getU8();
        tracked.item = getItem(msg, 0);
        tracked.totalSlots = msg->getU8();
        for (int index = 0; index < tracked.totalSlots; ++index) {
            if (msg->getU8() == 0)
                continue;
            ImbuementSlot slot;
            slot.id = static_cast<uint8_t>(index);
            slot.name = msg->getString();
            slot.iconId = msg->getU16();
            slot.duration = msg->getU32();
            slot.state = msg->getU8() != 0;
            tracked.slots.emplace(slot.id, std::move(slot));
        }
        items.push_back(std::move(tracked));
    }
    g_lua.callGlobalField(ScriptTable, "onUpdateImbuementTracker", items);
}

void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseImbuementWindow");
}
