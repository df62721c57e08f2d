// The bestiary's server messages: the creature classes, the creatures of one class, the details of
// one creature, the charms and the tracker of chosen creatures. Each message is read whole into
// local lists and raised to the scripts as one event of "g_game"; nothing is kept.
#include "game/session/ProtocolGame.h"

#include "game/assets/AssetLuaValues.h"
#include "game/assets/RecordPush.h"
#include "game/session/Game.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using luatable::setField;
using luatable::setNumber;
using luatable::setText;

// Turns bestiary packets into script events. The parse methods read fields strictly in wire order,
// and the client version and values already read decide which fields are present; one read too
// many or too few shifts everything after it. Bytes with no use here are therefore still read and
// dropped. Plain records list their script keys in RecordFields, from which pushRecord builds a
// table, while the creature page builds its table by hand because its keys depend on the level. A
// count of zero still raises the event, with an empty list.
constexpr const char* ScriptTable = "g_game";
// Above this client version the tracker names its kind.
constexpr uint16_t LastUnnamedTrackerVersion = 1319;
// Above this client version the overview and the monster data carry the animus mastery values.
constexpr uint16_t LastPlainBestiaryVersion = 1339;
// Up to this client version the charms carry their texts and prices and the monster data its
// trailing flag block; later ones send a charm by id and tier.
constexpr uint16_t LastDescribedCharmsVersion = 1409;

// Sets `key` to an array of the list's elements, each pushed as one value.
template<typename T> void setList(std::string_view key, const std::vector<T>& list)
{
    // The list goes on top of the Lua stack first; setField then stores it in the table just
    // below, so the caller must have that table on top.
    push_luavalue(list);
    g_lua.setField(key);
}

struct BestiaryRace
{
    uint8_t race = 0;
    std::string bestClass;
    uint16_t count = 0;
    uint16_t unlockedCount = 0;
};

} // namespace

// An explicit specialization cannot be declared inside the unnamed namespace when its primary
// template lives outside, so that namespace is closed around this one and reopened after it. It
// must also come before the pushRecord call that uses it.
template<> struct RecordFields<BestiaryRace>
{
    static constexpr auto list =
        std::tuple{field("race", &BestiaryRace::race), field("bestClass", &BestiaryRace::bestClass),
                   field("count", &BestiaryRace::count), field("unlockedCount", &BestiaryRace::unlockedCount)};
};

namespace {

int push_luavalue(const BestiaryRace& record)
{
    return pushRecord(record);
}

// Fields that are not on the wire keep their zero: occurrence at level 0, and the mastery bonus up
// to version 1339.
struct BestiaryOverviewMonster
{
    uint16_t id = 0;
    uint8_t currentLevel = 0;
    uint8_t occurrence = 0;
    uint16_t creatureAnimusMasteryBonus = 0;
};

} // namespace

template<> struct RecordFields<BestiaryOverviewMonster>
{
    static constexpr auto list = std::tuple{
        field("id", &BestiaryOverviewMonster::id), field("currentLevel", &BestiaryOverviewMonster::currentLevel),
        field("occurrence", &BestiaryOverviewMonster::occurrence),
        field("creatureAnimusMasteryBonus", &BestiaryOverviewMonster::creatureAnimusMasteryBonus)};
};

namespace {

int push_luavalue(const BestiaryOverviewMonster& record)
{
    return pushRecord(record);
}

// With an itemId of 0 the name stays empty and the amount 0, as neither is sent.
struct BestiaryLootEntry
{
    uint16_t itemId = 0;
    uint8_t difficulty = 0;
    uint8_t specialEvent = 0;
    std::string name;
    uint8_t amount = 0;
};

} // namespace

template<> struct RecordFields<BestiaryLootEntry>
{
    // The strings are the keys scripts index by. Note "diffculty", which differs from the member's
    // spelling; a script has to use the key exactly as written here.
    static constexpr auto list =
        std::tuple{field("itemId", &BestiaryLootEntry::itemId), field("diffculty", &BestiaryLootEntry::difficulty),
                   field("specialEvent", &BestiaryLootEntry::specialEvent), field("name", &BestiaryLootEntry::name),
                   field("amount", &BestiaryLootEntry::amount)};
};

namespace {

int push_luavalue(const BestiaryLootEntry& record)
{
    return pushRecord(record);
}

// One creature's page. The groups of fields beyond the first are on the wire, and reach the
// scripts, only from the current level named beside them.
struct BestiaryMonsterData
{
    uint16_t id = 0;
    std::string bestClass;
    uint8_t currentLevel = 0;
    uint16_t animusMasteryBonus = 0;
    uint16_t animusMasteryPoints = 0;
    uint32_t killCounter = 0;
    uint16_t thirdDifficulty = 0;
    uint16_t secondUnlock = 0;
    uint16_t lastProgressKillCount = 0;
    uint8_t difficulty = 0;
    uint8_t occurrence = 0;
    std::vector<BestiaryLootEntry> loot;
    // Level 2 and above.
    uint16_t charmValue = 0;
    uint8_t attackMode = 0;
    uint32_t maxHealth = 0;
    uint32_t experience = 0;
    uint16_t speed = 0;
    uint16_t armor = 0;
    double mitigation = 0;
    // Level 3 and above; a key sent twice keeps its later value.
    std::map<uint8_t, uint16_t> combat;
    std::string location;
};

int push_luavalue(const BestiaryMonsterData& data)
{
    // 21 is the number of keys at the highest detail: 12 that are set at any level, 7 more from
    // level 2 and 2 more from level 3.
    g_lua.createTable(0, 21);
    setField("id", data.id);
    setText("class", data.bestClass);
    setField("currentLevel", data.currentLevel);
    setField("AnimusMasteryPoints", data.animusMasteryPoints);
    setField("AnimusMasteryBonus", data.animusMasteryBonus);
    setField("killCounter", data.killCounter);
    setField("thirdDifficulty", data.thirdDifficulty);
    setField("secondUnlock", data.secondUnlock);
    setField("lastProgressKillCount", data.lastProgressKillCount);
    setField("difficulty", data.difficulty);
    // The key here is "ocorrence", while the overview's records use "occurrence", so a script
    // cannot share one key between the two events.
    setField("ocorrence", data.occurrence);
    setList("loot", data.loot);
    // Below level 2 these keys are left out rather than set to 0, so a script reads nil and can
    // tell unknown from zero. The conditions match those in parseBestiaryMonsterData and have to
    // change together with them.
    if (data.currentLevel > 1) {
        setField("charmValue", data.charmValue);
        setField("attackMode", data.attackMode);
        setField("maxHealth", data.maxHealth);
        setField("experience", data.experience);
        setField("speed", data.speed);
        setField("armor", data.armor);
        setNumber("mitigation", data.mitigation);
    }
    if (data.currentLevel > 2) {
        // The scripts index the combat values from 1: wire key 0 is their element 1.
        g_lua.createTable(0, static_cast<int>(data.combat.size()));
        for (const auto& [key, value] : data.combat) {
            g_lua.pushInteger(value);
            // The sum is an int, so key 255 becomes element 256 without wrapping. Keys that were
            // not sent leave gaps: keys 0 and 2 fill elements 1 and 3, and element 2 is nil.
            g_lua.rawSeti(key + 1);
        }
        g_lua.setField("combat");
        setText("location", data.location);
    }
    return 1;
}

// Shared by both charm layouts, which fill different parts. Name, description and unlockPrice come
// only from the described layout and otherwise stay empty or 0; the tier is read from the tiered
// layout and derived for the described one.
struct BestiaryCharm
{
    uint8_t id = 0;
    std::string name;
    std::string description;
    uint16_t unlockPrice = 0;
    bool unlocked = false;
    bool assignedStatus = false;
    uint16_t raceId = 0;
    uint32_t removeRuneCost = 0;
    // No layout carries it.
    uint8_t availableCharmSlots = 0;
    uint8_t tier = 0;
};

} // namespace

template<> struct RecordFields<BestiaryCharm>
{
    // Scripts find assignedStatus under the key "asignedStatus".
    static constexpr auto list = std::tuple{field("id", &BestiaryCharm::id),
                                            field("name", &BestiaryCharm::name),
                                            field("description", &BestiaryCharm::description),
                                            field("unlockPrice", &BestiaryCharm::unlockPrice),
                                            field("unlocked", &BestiaryCharm::unlocked),
                                            field("asignedStatus", &BestiaryCharm::assignedStatus),
                                            field("raceId", &BestiaryCharm::raceId),
                                            field("removeRuneCost", &BestiaryCharm::removeRuneCost),
                                            field("availableCharmSlots", &BestiaryCharm::availableCharmSlots),
                                            field("tier", &BestiaryCharm::tier)};
};

namespace {

// Points are filled only from the described layout; for later clients they stay 0.
struct BestiaryCharms
{
    uint32_t points = 0;
    std::vector<BestiaryCharm> charms;
    std::vector<uint16_t> finishedMonsters;
};

} // namespace

template<> struct RecordFields<BestiaryCharms>
{
    static constexpr auto list =
        std::tuple{field("points", &BestiaryCharms::points), field("charms", &BestiaryCharms::charms),
                   field("finishedMonsters", &BestiaryCharms::finishedMonsters)};
};

namespace {

int push_luavalue(const BestiaryCharms& record)
{
    return pushRecord(record);
}

// Reads one charm of the layout used up to version 1409. Its length varies: after the unlocked
// flag comes one more byte, and for an unlocked charm with that byte nonzero another six bytes,
// the race id and the rune removal cost.
BestiaryCharm readDescribedCharm(InputMessage& msg)
{
    BestiaryCharm charm;
    charm.id = msg.getU8();
    charm.name = msg.getString();
    charm.description = msg.getString();
    msg.getU8();
    charm.unlockPrice = msg.getU16();
    charm.unlocked = msg.getU8() == 1;
    // This layout sends no tier, so an unlocked charm counts as tier 1 and a locked one as tier 0.
    charm.tier = charm.unlocked ? 1 : 0;
    if (charm.unlocked) {
        if (msg.getU8() != 0) {
            charm.assignedStatus = true;
            charm.raceId = msg.getU16();
            charm.removeRuneCost = msg.getU32();
        }
    } else {
        // A locked charm still has a byte where the assigned flag would be; leaving it unread
        // would make it the next charm's id.
        msg.getU8();
    }
    return charm;
}

// Reads one charm of the layout used above version 1409. Only the value 1 counts as unlocked, and
// any other value means no race id or cost follows.
BestiaryCharm readTieredCharm(InputMessage& msg)
{
    BestiaryCharm charm;
    charm.id = msg.getU8();
    charm.tier = msg.getU8();
    charm.unlocked = msg.getU8() == 1;
    if (charm.unlocked) {
        // There is no separate assigned flag here: the race id and cost directly follow an
        // unlocked charm, so it is marked assigned even if the race id is 0.
        charm.assignedStatus = true;
        charm.raceId = msg.getU16();
        charm.removeRuneCost = msg.getU32();
    }
    return charm;
}

} // namespace

void ProtocolGame::parseBestiaryRaces(const InputMessagePtr& msg)
{
    std::vector<BestiaryRace> races;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BestiaryRace race;
        // The race number is not sent; it is the entry's position in the list, so the first class
        // is 0 and the third is 2.
        race.race = static_cast<uint8_t>(i);
        race.bestClass = msg->getString();
        race.count = msg->getU16();
        race.unlockedCount = msg->getU16();
        races.push_back(std::move(race));
    }
    g_lua.callGlobalField(ScriptTable, "onParseBestiaryRaces", races);
}

void ProtocolGame::parseBestiaryOverview(const InputMessagePtr& msg)
{
    // Decides two things below: two extra bytes per creature and a two-byte total after the list.
    // Both must follow the same flag or the reads lose their place.
    const bool mastery = g_game.getClientVersion() > LastPlainBestiaryVersion;
    const std::string className = msg->getString();
    std::vector<BestiaryOverviewMonster> monsters;
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        BestiaryOverviewMonster monster;
        monster.id = msg->getU16();
        monster.currentLevel = msg->getU8();
        // The occurrence byte is absent at level 0. For version 1340 an entry is thus 5 bytes at
        // level 0 and 6 from level 1; for version 1339 it is 3 and 4.
        if (monster.currentLevel != 0)
            monster.occurrence = msg->getU8();
        if (mastery)
            monster.creatureAnimusMasteryBonus = msg->getU16();
        monsters.push_back(monster);
    }
    // Older clients have no total on the wire, and scripts receive 0 as the third argument.
    const uint16_t masteryTotal = mastery ? msg->getU16() : 0;
    g_lua.callGlobalField(ScriptTable, "onParseBestiaryOverview", className, monsters, masteryTotal);
}

// Reads one creature's page. The level read near the start opens later blocks cumulatively: level
// 3 reads both the level 2 and level 3 blocks, and level 1 stops after the loot.
void ProtocolGame::parseBestiaryMonsterData(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    BestiaryMonsterData data;
    data.id = msg->getU16();
    data.bestClass = msg->getString();
    data.currentLevel = msg->getU8();
    // On the wire the bonus comes before the points. Both stay 0 for older clients, yet their keys
    // are still set for scripts.
    if (clientVersion > LastPlainBestiaryVersion) {
        data.animusMasteryBonus = msg->getU16();
        data.animusMasteryPoints = msg->getU16();
    }
    data.killCounter = msg->getU32();
    data.thirdDifficulty = msg->getU16();
    data.secondUnlock = msg->getU16();
    data.lastProgressKillCount = msg->getU16();
    data.difficulty = msg->getU8();
    data.occurrence = msg->getU8();

    const uint8_t lootCount = msg->getU8();
    for (int i = 0; i < lootCount; ++i) {
        BestiaryLootEntry loot;
        loot.itemId = msg->getU16();
        loot.difficulty = msg->getU8();
        loot.specialEvent = msg->getU8();
        // An entry still hidden from the player is its id, difficulty and event alone.
        if (loot.itemId != 0) {
            loot.name = msg->getString();
            loot.amount = msg->getU8();
        }
        data.loot.push_back(std::move(loot));
    }

    if (data.currentLevel > 1) {
        data.charmValue = msg->getU16();
        data.attackMode = msg->getU8();
        // An unused byte between the attack mode and the health; it has to be read to keep the
        // health aligned.
        msg->getU8();
        data.maxHealth = msg->getU32();
        data.experience = msg->getU32();
        data.speed = msg->getU16();
        data.armor = msg->getU16();
        data.mitigation = msg->getDouble();
    }
    if (data.currentLevel > 2) {
        const uint8_t combatCount = msg->getU8();
        for (int i = 0; i < combatCount; ++i) {
            const uint8_t key = msg->getU8();
            data.combat[key] = msg->getU16();
        }
        // Two unused bytes stand between the combat values and the location text.
        msg->getU16();
        data.location = msg->getString();
    }
    if (clientVersion <= LastDescribedCharmsVersion && data.currentLevel > 3) {
        // The flag picks the length of the trailing block: nonzero is followed by five bytes, zero
        // by one. Nothing of it reaches the scripts, but reading it leaves the packet at the end
        // of this message.
        if (msg->getU8() != 0) {
            msg->getU8();
            msg->getU32();
        } else {
            msg->getU8();
        }
    }
    g_lua.callGlobalField(ScriptTable, "onUpdateBestiaryMonsterData", data);
}

void ProtocolGame::parseBestiaryCharmsData(const InputMessagePtr& msg)
{
    const bool described = g_game.getClientVersion() <= LastDescribedCharmsVersion;
    BestiaryCharms data;
    // The two layouts open with different widths, four bytes against eight. The eight-byte value
    // is dropped, and points keeps its 0.
    if (described)
        data.points = msg->getU32();
    else
        msg->getU64();

    const uint8_t charmCount = msg->getU8();
    for (int i = 0; i < charmCount; ++i)
        data.charms.push_back(described ? readDescribedCharm(*msg) : readTieredCharm(*msg));
    // One unused byte separates the charms from the finished creatures.
    msg->getU8();

    const uint16_t finishedCount = msg->getU16();
    for (int i = 0; i < finishedCount; ++i) {
        // The later layout sends a race id in four bytes; the list keeps race ids of two.
        const uint16_t raceId = described ? msg->getU16() : static_cast<uint16_t>(msg->getU32());
        // In the later layout only the low 16 bits remain, so an id sent as 300 in four bytes is
        // stored as 300.
        data.finishedMonsters.push_back(raceId);
    }
    g_lua.callGlobalField(ScriptTable, "onUpdateBestiaryCharmsData", data);
}

void ProtocolGame::parseBestiaryTracker(const InputMessagePtr& msg)
{
    // Up to version 1319 no kind is sent and 0 stands for it, so scripts receive the same two
    // arguments in either case.
    const uint8_t kind = g_game.getClientVersion() > LastUnnamedTrackerVersion ? msg->getU8() : 0;
    std::vector<std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>> entries;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // The values are read into locals one statement at a time because C++ leaves the
        // evaluation order of function arguments open; reading inside emplace_back could mix up
        // the fields. An entry is 13 bytes.
        const uint16_t raceId = msg->getU16();
        const uint32_t kills = msg->getU32();
        const uint16_t first = msg->getU16();
        const uint16_t second = msg->getU16();
        const uint16_t third = msg->getU16();
        const uint8_t last = msg->getU8();
        entries.emplace_back(raceId, kills, first, second, third, last);
    }
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaTracker", kind, entries);
}
