// The hunting trackers and the party hunt analyzer: each message is read whole and handed to the
// scripts as one event of "g_game" (the experience tracker raises none). The party analyzer passes
// at most one message a second on; the only state kept is the time of the last one passed.
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/assets/Outfit.h"
#include "game/assets/RecordPush.h"
#include "game/session/Game.h"
#include "game/session/RecordRead.h"
#include "game/world/Item.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr const char* ScriptTable = "g_game";

// From this client version a tracked mission carries its first id and one more text.
constexpr uint16_t FirstMissionIdVersion = 1410;
// The party analyzer passes a message on only this long after the last one it passed.
constexpr int64_t PartyAnalyzerInterval = 1000;

constexpr uint8_t QuestTrackerMission = 0;
constexpr uint8_t QuestTrackerList = 1;
constexpr uint8_t ImpactWithByte = 1;
constexpr uint8_t ImpactWithByteAndText = 2;

using TrackedMission = std::tuple<uint16_t, uint16_t, std::string, std::string, std::string>;

// The first id comes only from FirstMissionIdVersion (else 0). A changed mission carries its first
// text from that version on too; an entry of the whole list always carries all three.
enum class FirstText
{
    ByVersion,
    Always
};

TrackedMission readTrackedMission(const InputMessagePtr& msg, FirstText firstText)
{
    const bool full = g_game.getClientVersion() >= FirstMissionIdVersion;
    const uint16_t firstId = full ? msg->getU16() : 0;
    const uint16_t secondId = msg->getU16();
    std::string first = full || firstText == FirstText::Always ? msg->getString() : std::string();
    std::string second = msg->getString();
    std::string third = msg->getString();
    return {firstId, secondId, std::move(first), std::move(second), std::move(third)};
}

struct PartyMember
{
    uint32_t id = 0;
    uint8_t highlight = 0;
    uint64_t loot = 0;
    uint64_t supply = 0;
    uint64_t damage = 0;
    uint64_t healing = 0;
};

struct PartyMemberName
{
    uint32_t id = 0;
    std::string name;
};

} // namespace

// 64-bit values go to the scripts as numbers: an integer push would turn those above 2^63 negative.
template<> struct RecordFields<PartyMember>
{
    static constexpr auto list =
        std::tuple{field("memberID", &PartyMember::id),         field("highlight", &PartyMember::highlight),
                   numberField("loot", &PartyMember::loot),     numberField("supply", &PartyMember::supply),
                   numberField("damage", &PartyMember::damage), numberField("healing", &PartyMember::healing)};
};

template<> struct RecordFields<PartyMemberName>
{
    static constexpr auto list =
        std::tuple{field("memberID", &PartyMemberName::id), field("memberName", &PartyMemberName::name)};
};

namespace {

int push_luavalue(const PartyMember& member)
{
    return pushRecord(member);
}

int push_luavalue(const PartyMemberName& name)
{
    return pushRecord(name);
}

} // namespace

void ProtocolGame::parseQuestTracker(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    if (kind == QuestTrackerMission) {
        const auto [firstId, secondId, first, second, third] = readTrackedMission(msg, FirstText::ByVersion);
        g_lua.callGlobalField(ScriptTable, "onUpdateQuestTracker", firstId, secondId, first, second, third);
    } else if (kind == QuestTrackerList) {
        const uint8_t value = msg->getU8();
        const uint8_t count = msg->getU8();
        std::vector<TrackedMission> missions;
        for (int i = 0; i < count; ++i)
            missions.push_back(readTrackedMission(msg, FirstText::Always));
        g_lua.callGlobalField(ScriptTable, "onQuestTracker", value, missions);
    }
}

void ProtocolGame::parseUpdateLootTracker(const InputMessagePtr& msg)
{
    const ItemPtr item = getItem(msg, 0);
    const std::string text = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onLootStats", item, text);
}

void ProtocolGame::parseKillTracker(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const Outfit outfit = ProtocolGame::getOutfit(msg, false);
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg, 0));
    g_lua.callGlobalField(ScriptTable, "onKillTracker", name, outfit, items);
}

void ProtocolGame::parseUpdateImpactTracker(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint32_t value = msg->getU32();
    uint8_t byte = 0;
    std::string text;
    if (kind == ImpactWithByte) {
        byte = msg->getU8();
    } else if (kind == ImpactWithByteAndText) {
        byte = msg->getU8();
        text = msg->getString();
    }
    g_lua.callGlobalField(ScriptTable, "onImpactTracker", kind, value, byte, text);
}

void ProtocolGame::parseExperienceTracker(const InputMessagePtr& msg)
{
    msg->getU64();
    msg->getU64();
}

void ProtocolGame::parsePartyAnalyzer(const InputMessagePtr& msg)
{
    const int64_t now = partyAnalyzerNow();
    const uint32_t valueA = msg->getU32();
    const uint32_t valueB = msg->getU32();
    const uint8_t byteC = msg->getU8();
    const uint8_t memberCount = msg->getU8();
    std::vector<PartyMember> members;
    for (int i = 0; i < memberCount; ++i)
        members.push_back(readRecord<PartyMember>(*msg));
    std::vector<PartyMemberName> names;
    if (msg->getU8() != 0) {
        const uint8_t nameCount = msg->getU8();
        for (int i = 0; i < nameCount; ++i)
            names.push_back(readRecord<PartyMemberName>(*msg));
    }
    // Read whole either way, so that the next message starts where it should. The gate counts from
    // the last message passed: the session's first one passes even when the clock has not yet run
    // a second since its start.
    if (isPartyAnalyzerPassed() && now - getLastPartyAnalyzerTime() < PartyAnalyzerInterval)
        return;
    setLastPartyAnalyzerTime(now);
    g_lua.callGlobalField(ScriptTable, "onPartyAnalyzer", valueA, valueB, byteC, members, names);
}

void ProtocolGame::parseSupplyTracker(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    g_lua.callGlobalField("g_game", "onSupplyTracker", itemId);
}
