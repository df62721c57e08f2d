// The player's hunting equipment: the containers assigned to the quick-loot categories and the
// contents of the supply stash reach the scripts as one event of "g_game" each; the state of a
// hunting-task slot is read to its end and dropped. Nothing is stored.
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <tuple>
#include <vector>

namespace {

constexpr const char* ScriptTable = "g_game";

// From this client version a quick-loot entry carries a second item id.
constexpr uint16_t SecondLootItemVersion = 1332;
// Up to this protocol version the supply stash message ends with a u16.
constexpr uint16_t LastStashTrailerProtocol = 1409;

// The hunting-task slot states whose fields differ; 6 and above carry the final u32 alone.
enum class HuntingState : uint8_t
{
    Locked = 0,
    Inactive = 1,
    Selection = 2,
    ListSelection = 3,
    Active = 4,
    Completed = 5,
};

// n times (u16, u8), n read first as a u16; read entry by entry, so a count beyond the message ends
// at its end with the read error.
void skipRaceList(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        msg->getU16();
        msg->getU8();
    }
}

} // namespace

void ProtocolGame::parseLootContainers(const InputMessagePtr& msg)
{
    const bool flag = msg->getU8() != 0;
    const uint8_t count = msg->getU8();
    const bool secondItem = g_game.getClientVersion() >= SecondLootItemVersion;
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t>> containers;
    for (int i = 0; i < count; ++i) {
        const uint8_t category = msg->getU8();
        const uint16_t firstItem = msg->getU16();
        const uint16_t secondItemId = secondItem ? msg->getU16() : 0;
        containers.emplace_back(category, firstItem, secondItemId);
    }
    g_lua.callGlobalField(ScriptTable, "onQuickLootContainers", flag, containers);
}

void ProtocolGame::parseSupplyStash(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, uint32_t>> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        items.emplace_back(itemId, msg->getU32());
    }
    if (g_game.getProtocolVersion() <= LastStashTrailerProtocol)
        msg->getU16();
    g_lua.callGlobalField(ScriptTable, "onSupplyStashEnter", items);
}

void ProtocolGame::parseTaskHuntingData(const InputMessagePtr& msg)
{
    msg->getU8();
    switch (static_cast<HuntingState>(msg->getU8())) {
    case HuntingState::Locked:
        msg->getU8();
        break;
    case HuntingState::Inactive:
        break;
    case HuntingState::Selection:
    case HuntingState::ListSelection:
        skipRaceList(msg);
        break;
    case HuntingState::Active:
        msg->getU16();
        msg->getU8();
        msg->getU16();
        msg->getU16();
        msg->getU8();
        break;
    case HuntingState::Completed:
        msg->getU16();
        msg->getU8();
        msg->getU16();
        msg->getU16();
        break;
    default:
        break;
    }
    msg->getU32();
}
