// The bosstiary's server messages: the bosses with their kill counts, the three boss slots and the
// bosses' cooldowns. Each message is read whole and raised to the scripts as one event of
// "g_game"; nothing is kept.
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/assets/RecordPush.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/session/RecordRead.h"
#include "game/session/SessionLuaValues.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using luatable::setBoolean;
using luatable::setField;

// Turns three bosstiary packets into script events. The parse methods read fields in wire order
// into local records, then push the finished result with one call; the client version, slot flags
// and boss ids decide which fields are present. Simple records get their script keys from
// RecordFields, while the slots message flattens its three slots into one table by hand. A count
// of zero still raises the event with an empty list.
constexpr const char* ScriptTable = "g_game";
// Above this client version each boss entry ends with its tracker flag.
constexpr uint16_t LastUntrackedBossVersion = 1319;

struct BosstiaryEntry
{
    uint32_t raceId = 0;
    uint8_t category = 0;
    uint32_t kills = 0;
    uint8_t isTrackerActived = 0;
};

} // namespace

// Stands outside the unnamed namespace because an explicit specialization must be declared in a
// namespace that encloses its primary template, and before the pushRecord call that uses it.
template<> struct RecordFields<BosstiaryEntry>
{
    static constexpr auto list = std::tuple{
        field("raceId", &BosstiaryEntry::raceId), field("category", &BosstiaryEntry::category),
        field("kills", &BosstiaryEntry::kills), field("isTrackerActived", &BosstiaryEntry::isTrackerActived)};
};

namespace {

int push_luavalue(const BosstiaryEntry& record)
{
    return pushRecord(record);
}

// One boss slot; only an unlocked slot that names a boss carries its data.
struct BossSlot
{
    bool unlocked = false;
    uint32_t bossId = 0;
    bool hasData = false;
    BosstiarySlot data;
};

// Reads one slot, and is called once per slot in the order they are sent. A locked slot, or one
// with boss id 0, is just 5 bytes: the flag and the id.
BossSlot readBossSlot(InputMessage& msg)
{
    BossSlot slot;
    slot.unlocked = msg.getU8() != 0;
    slot.bossId = msg.getU32();
    // Both conditions are needed, because an unlocked slot may still be empty and then no record
    // follows. Reading one anyway would consume the next slot's bytes.
    if (slot.unlocked && slot.bossId != 0) {
        slot.hasData = true;
        slot.data = readRecord<BosstiarySlot>(msg);
    }
    return slot;
}

// Writes a slot's fields straight into the table on top of the Lua stack instead of nesting a
// table per slot, which is why the caller passes three key names.
void setBossSlot(const BossSlot& slot, std::string_view unlockedKey, std::string_view bossKey, std::string_view dataKey)
{
    setBoolean(unlockedKey, slot.unlocked);
    setField(bossKey, slot.bossId);
    // Without data the key is not set, so scripts read nil and can test for it.
    if (slot.hasData) {
        push_luavalue(slot.data);
        g_lua.setField(dataKey);
    }
}

struct UnlockedBoss
{
    uint32_t bossId = 0;
    uint8_t bossRace = 0;
};

} // namespace

template<> struct RecordFields<UnlockedBoss>
{
    static constexpr auto list =
        std::tuple{field("bossId", &UnlockedBoss::bossId), field("bossRace", &UnlockedBoss::bossRace)};
};

namespace {

struct BosstiarySlots
{
    uint32_t playerPoints = 0;
    uint32_t totalPointsNextBonus = 0;
    uint16_t currentBonus = 0;
    uint16_t nextBonus = 0;
    BossSlot slotOne;
    BossSlot slotTwo;
    // Its boss is the boosted boss of the day.
    BossSlot todaySlot;
    bool bossesUnlocked = false;
    std::vector<UnlockedBoss> unlockedBosses;
};

int push_luavalue(const BosstiarySlots& slots)
{
    // 15 keys at most: 4 numbers, 3 for each of the three slots, the unlocked flag and the list. A
    // slot without data uses only 2 of its 3.
    g_lua.createTable(0, 15);
    setField("playerPoints", slots.playerPoints);
    setField("totalPointsNextBonus", slots.totalPointsNextBonus);
    setField("currentBonus", slots.currentBonus);
    setField("nextBonus", slots.nextBonus);
    setBossSlot(slots.slotOne, "isSlotOneUnlocked", "bossIdSlotOne", "slotOneData");
    setBossSlot(slots.slotTwo, "isSlotTwoUnlocked", "bossIdSlotTwo", "slotTwoData");
    setBossSlot(slots.todaySlot, "isTodaySlotUnlocked", "boostedBossId", "todaySlotData");
    setBoolean("bossesUnlocked", slots.bossesUnlocked);
    // UnlockedBoss has a RecordFields list but no push_luavalue overload, so the vector is pushed
    // through this helper. The key is set even when the list is empty.
    recordpush_detail::pushValue(slots.unlockedBosses);
    g_lua.setField("bossesUnlockedData");
    return 1;
}

struct BossCooldown
{
    uint32_t bossRaceId = 0;
    uint64_t cooldownTime = 0;
};

} // namespace

template<> struct RecordFields<BossCooldown>
{
    static constexpr auto list = std::tuple{field("bossRaceId", &BossCooldown::bossRaceId),
                                            numberField("cooldownTime", &BossCooldown::cooldownTime)};
};

namespace {

int push_luavalue(const BossCooldown& record)
{
    return pushRecord(record);
}

} // namespace

void ProtocolGame::parseBosstiaryInfo(const InputMessagePtr& msg)
{
    // Read once, before the loop, since the flag byte is present for the whole list or not at all.
    // Entries are 11 bytes with it and 10 without.
    const bool tracked = g_game.getClientVersion() > LastUntrackedBossVersion;
    std::vector<BosstiaryEntry> entries;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BosstiaryEntry entry;
        entry.raceId = msg->getU32();
        entry.category = msg->getU8();
        entry.kills = msg->getU32();
        // An unused byte between the kills and the tracker flag; skipping this read would put it
        // into isTrackerActived.
        msg->getU8();
        if (tracked)
            entry.isTrackerActived = msg->getU8();
        entries.push_back(entry);
    }
    g_lua.callGlobalField(ScriptTable, "onParseSendBosstiary", entries);
}

void ProtocolGame::parseBosstiarySlots(const InputMessagePtr& msg)
{
    BosstiarySlots slots;
    slots.playerPoints = msg->getU32();
    slots.totalPointsNextBonus = msg->getU32();
    slots.currentBonus = msg->getU16();
    slots.nextBonus = msg->getU16();
    slots.slotOne = readBossSlot(*msg);
    slots.slotTwo = readBossSlot(*msg);
    slots.todaySlot = readBossSlot(*msg);
    slots.bossesUnlocked = msg->getU8() != 0;
    // The count itself is absent when the flag is 0, so it may only be read inside this branch.
    if (slots.bossesUnlocked) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            UnlockedBoss boss;
            boss.bossId = msg->getU32();
            boss.bossRace = msg->getU8();
            slots.unlockedBosses.push_back(boss);
        }
    }
    g_lua.callGlobalField(ScriptTable, "onParseBosstiarySlots", slots);
}

void ProtocolGame::parseBosstiaryCooldownTimer(const InputMessagePtr& msg)
{
    std::vector<BossCooldown> cooldowns;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BossCooldown cooldown;
        cooldown.bossRaceId = msg->getU32();
        // The time is eight bytes wide, making an entry 12 bytes with its four-byte id.
        cooldown.cooldownTime = msg->getU64();
        cooldowns.push_back(cooldown);
    }
    g_lua.callGlobalField(ScriptTable, "onBossCooldown", cooldowns);
}
