// The cyclopedia's server messages: every tab of the character information window, the detail
// lines of one item and the house list. Records live only while their message is handled; the
// scripts receive tables, built here or by the Game steps.
#include "game/session/ProtocolGame.h"

#include "game/base/GameConst.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/session/SessionLuaValues.h"
#include "game/world/Item.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;
using InfoType = Qmr::CyclopediaCharacterInfoType_t;

// The script callbacks raised directly by these readers are looked up by name as fields of this
// global Lua table, so renaming one means changing the scripts too.
constexpr const char* ScriptTable = "g_game";
// parseCyclopediaCharacterInfo turns away any higher type before its switch. A new tab needs this
// bound raised along with its own case, or the case is never reached.
constexpr uint8_t LastInfoType = 15;
// Above this client version the extra skills run to 16.
constexpr uint16_t LastThreeExtraSkillsVersion = 1331;

bool feature(Feature f)
{
    return g_game.getFeature(f);
}

// Nothing is kept and no script is called; the reads only move past the fields in wire order. The
// message is taken as a shared pointer, unlike in the other readers, because getOutfit needs it in
// that form.
void readBaseInformation(const InputMessagePtr& msg)
{
    msg->getString();
    msg->getString();
    msg->getU16();
    ProtocolGame::getOutfit(msg, false);
    msg->getU8();
    // The extra byte is on the wire only with this feature. Skipping the check would make the
    // following string start one byte off.
    if (feature(Feature::ExtraCoinBalance))
        msg->getU8();
    msg->getString();
}

// The statements follow the wire, not the record: a read without a destination steps over a field
// that isn't kept. Moving or removing one shifts all the fields after it.
void readGeneralStats(InputMessage& msg)
{
    CyclopediaCharacterGeneralStats stats;
    stats.experience = msg.getU64();
    stats.level = msg.getU16();
    stats.levelPercent = msg.getU8();
    stats.baseExpGain = msg.getU16();
    // With ExtraCoinBalance four more bytes stand between the base gain and the low-level bonus.
    // They are consumed and dropped.
    if (feature(Feature::ExtraCoinBalance))
        msg.getU32();
    stats.lowLevelExpBonus = msg.getU16();
    stats.xpBoostPercent = msg.getU16();
    stats.staminaExpBonus = msg.getU16();
    stats.xpBoostBonusRemainingTime = msg.getU16();
    stats.canBuyXpBoost = msg.getU8();
    stats.health = msg.getU32();
    stats.maxHealth = msg.getU32();
    stats.mana = msg.getU32();
    stats.maxMana = msg.getU32();
    stats.soul = msg.getU8();
    stats.staminaMinutes = msg.getU16();
    stats.regenerationCondition = msg.getU16();
    stats.offlineTrainingTime = msg.getU16();
    stats.speed = msg.getU16();
    stats.baseSpeed = msg.getU16();
    stats.capacity = msg.getU32();
    stats.baseCapacity = msg.getU32();
    stats.freeCapacity = msg.getU32();
    msg.getU8();
    msg.getU8();
    stats.magicLevel = msg.getU16();
    stats.baseMagicLevel = msg.getU16();
    stats.loyaltyMagicLevel = msg.getU16();
    stats.magicLevelPercent = msg.getU16();

    // Seven records without a count on the wire, nine bytes each. The first byte and the third
    // word are dropped, and the last word is divided by 100 as an integer, so 4550 becomes 45 and
    // anything below 100 becomes 0.
    std::vector<std::vector<uint16_t>> entries;
    for (int i = 0; i < 7; ++i) {
        msg.getU8();
        const uint16_t a = msg.getU16();
        const uint16_t b = msg.getU16();
        msg.getU16();
        const uint16_t c = msg.getU16();
        entries.push_back({a, b, static_cast<uint16_t>(c / 100)});
    }
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<uint8_t, uint16_t>> pairs;
    for (int i = 0; i < count; ++i) {
        // The first half is read in its own statement because C++ leaves the order of evaluating
        // function arguments open. Two reads inside one emplace_back call could swap the fields.
        const uint8_t x = msg.getU8();
        pairs.emplace_back(x, msg.getU16());
    }
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaCharacterGeneralStats", stats, entries, pairs);
}

// The pairs [skill number, value] of `first` to `last`, each with a base value nobody shows.
void readSkills(InputMessage& msg, int first, int last, bool (*onWire)(int), std::vector<std::vector<uint16_t>>& skills)
{
    // Both bounds are included. A skill that onWire rejects has no bytes in the message, so the
    // loop skips it without reading; one that it accepts takes four bytes, of which the first two
    // are kept.
    for (int skill = first; skill <= last; ++skill) {
        if (!onWire(skill))
            continue;
        const uint16_t value = msg.getU16();
        msg.getU16();
        skills.push_back({static_cast<uint16_t>(skill), value});
    }
}

// Reads the tab in wire order and hands the pieces to Game, which takes the place of the direct
// script call in readGeneralStats. Which skill blocks are present depends on the features, so the
// client's feature set must match the server's for the later fields to line up.
void readCombatStats(InputMessage& msg)
{
    // Stays empty when the feature is off, and is passed on all the same.
    std::vector<std::vector<uint16_t>> specialSkills;
    if (feature(Feature::SpecialSkills)) {
        // The plus signs turn the lambdas into plain function pointers, which gives both branches
        // of the conditional one type and fits the parameter of readSkills. Without
        // AllSpecialSkills numbers 10 and 12 are missing from the wire, so 7, 8, 9 and 11 are
        // read: 16 bytes instead of 24.
        const auto onWire = feature(Feature::AllSpecialSkills) ? +[](int) { return true; }
                                                               : +[](int skill) { return skill != 10 && skill != 12; };
        readSkills(msg, 7, 12, onWire, specialSkills);
    }
    std::vector<std::vector<uint16_t>> extraSkills;
    if (feature(Feature::ExtraSkills)) {
        // The range starts at 13, so client 1331 reads three skills and 1332 four.
        const int last = g_game.getClientVersion() > LastThreeExtraSkillsVersion ? 16 : 15;
        readSkills(
            msg, 13, last, +[](int) { return true; }, extraSkills);
    }
    // Nine words in a row: the first three are dropped, the next five kept as values, and the last
    // one dropped.
    for (int i = 0; i < 3; ++i)
        msg.getU16();
    std::vector<uint16_t> values;
    for (int i = 0; i < 5; ++i)
        values.push_back(msg.getU16());
    msg.getU16();

    CyclopediaCharacterCombatStats stats;
    stats.haveBlessings = msg.getU8();
    msg.getU8();
    stats.weaponMaxHitChance = msg.getU16();
    stats.weaponElement = msg.getU8();
    stats.weaponElementDamage = msg.getU8();
    stats.weaponElementType = msg.getU8();
    stats.armor = msg.getU16();
    stats.defense = msg.getU16();
    // The mitigation is no field of the stats record and travels to Game as an argument of its
    // own.
    const double mitigation = msg.getDouble();

    // Two lists in a row, each behind a one-byte count. They differ in the width of the first
    // half: an entry takes three bytes here and four in the word list below.
    const uint8_t byteCount = msg.getU8();
    std::vector<std::tuple<uint8_t, uint16_t>> bytePairs;
    for (int i = 0; i < byteCount; ++i) {
        const uint8_t first = msg.getU8();
        bytePairs.emplace_back(first, msg.getU16());
    }
    const uint8_t wordCount = msg.getU8();
    std::vector<std::tuple<uint16_t, uint16_t>> wordPairs;
    for (int i = 0; i < wordCount; ++i) {
        const uint16_t first = msg.getU16();
        wordPairs.emplace_back(first, msg.getU16());
    }
    // The two skill lists have the same type, so exchanging them would compile and show each under
    // the wrong heading.
    g_game.processCyclopediaCharacterCombatStats(stats, mitigation, specialSkills, extraSkills, values, bytePairs,
                                                 wordPairs);
}

// The leading doubles are spread over the record by a table of pointers, and the fields after them
// are read one by one. The record is local, so its lists start empty with each message.
void readOffenceStats(InputMessage& msg)
{
    CyclopediaCharacterOffenceStats stats;
    // The destinations of the 25 leading doubles by position; null ones are dropped.
    double* const doubles[25] = {&stats.critChance,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 &stats.critDamage,
                                 &stats.critDamageBase,
                                 &stats.critDamageImbuement,
                                 &stats.critDamageWheel,
                                 nullptr,
                                 &stats.lifeLeech,
                                 &stats.lifeLeechBase,
                                 &stats.lifeLeechImbuement,
                                 &stats.lifeLeechWheel,
                                 nullptr,
                                 &stats.manaLeech,
                                 &stats.manaLeechBase,
                                 &stats.manaLeechImbuement,
                                 &stats.manaLeechWheel,
                                 nullptr,
                                 &stats.onslaught,
                                 &stats.onslaughtBase,
                                 &stats.onslaughtBonus,
                                 nullptr,
                                 &stats.cleavePercent};
    // The read happens before the null test, so a dropped position still uses up its double.
    // Position 9, for instance, is read and thrown away between critDamageWheel at 8 and lifeLeech
    // at 10. A field added to the record must go in at its wire position.
    for (double* destination : doubles) {
        const double value = msg.getDouble();
        if (destination)
            *destination = value;
    }
    // This list has a fixed length of five and no count in the message.
    for (int i = 0; i < 5; ++i)
        stats.perfectShotDamage.push_back(msg.getU16());
    stats.flatDamage = msg.getU16();
    stats.flatDamageBase = msg.getU16();
    // An unused word between the flat damage and the weapon values; it has to be read for
    // weaponAttack to start in the right place.
    msg.getU16();
    stats.weaponAttack = msg.getU16();
    stats.weaponFlatModifier = msg.getU16();
    stats.weaponDamage = msg.getU16();
    stats.weaponSkillType = msg.getU8();
    stats.weaponSkillLevel = msg.getU16();
    stats.weaponSkillModifier = msg.getU16();
    stats.weaponElement = msg.getU8();
    // A double here, though readCombatStats reads a field of the same name as a single byte. The
    // two tabs have different layouts.
    stats.weaponElementDamage = msg.getDouble();
    stats.weaponElementType = msg.getU8();
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        // Each entry begins with a byte that is dropped, so an accuracy is known to the scripts by
        // its place in the list alone.
        msg.getU8();
        stats.weaponAccuracy.push_back(msg.getDouble());
    }
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterOffenceStats", stats);
}

// Fields of two, four and eight-byte kinds alternate here, so the type of each read matters as
// much as its place. The double after dodgeBonus and the word after defenseWheel are dropped.
void readDefenceStats(InputMessage& msg)
{
    CyclopediaCharacterDefenceStats stats;
    stats.dodgeTotal = msg.getDouble();
    stats.dodgeBase = msg.getDouble();
    stats.dodgeBonus = msg.getDouble();
    msg.getDouble();
    stats.dodgeWheel = msg.getDouble();
    stats.magicShieldCapacity = msg.getU32();
    stats.magicShieldCapacityFlat = msg.getU16();
    stats.magicShieldCapacityPercent = msg.getDouble();
    stats.reflectPhysical = msg.getU16();
    stats.armor = msg.getU16();
    stats.defense = msg.getU16();
    stats.defenseEquipment = msg.getU16();
    stats.defenseSkillType = msg.getU8();
    stats.shieldingSkill = msg.getU16();
    stats.defenseWheel = msg.getU16();
    msg.getU16();
    stats.mitigation = msg.getDouble();
    stats.mitigationBase = msg.getDouble();
    stats.mitigationEquipment = msg.getDouble();
    stats.mitigationShield = msg.getDouble();
    stats.mitigationWheel = msg.getDouble();
    stats.mitigationCombatTactics = msg.getDouble();
    // This counts entries, not resistances: with a count of 3 and the kinds 4, 1, 4 the list ends
    // up with two resistances.
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        // Only an entry of kind 4 carries a resistance; any other is its kind byte alone.
        if (msg.getU8() != 4)
            continue;
        CyclopediaCharacterDefenceStats::Resistance resistance;
        resistance.element = msg.getU8();
        resistance.value = msg.getDouble();
        stats.resistances.push_back(resistance);
    }
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterDefenceStats", stats);
}

// Uses the same pointer table as readOffenceStats, here with twelve doubles of which only position
// 4, between the momentum and the dodge values, is dropped.
void readMiscStats(InputMessage& msg)
{
    CyclopediaCharacterMiscStats stats;
    double* const doubles[12] = {&stats.momentumTotal,
                                 &stats.momentumBase,
                                 &stats.momentumBonus,
                                 &stats.momentumWheel,
                                 nullptr,
                                 &stats.dodgeTotal,
                                 &stats.dodgeBase,
                                 &stats.dodgeBonus,
                                 &stats.dodgeWheel,
                                 &stats.damageReflectionTotal,
                                 &stats.damageReflectionBase,
                                 &stats.damageReflectionBonus};
    for (double* destination : doubles) {
        const double value = msg.getDouble();
        if (destination)
            *destination = value;
    }
    stats.haveBlesses = msg.getU8();
    stats.totalBlesses = msg.getU8();
    // Each concoction takes eight bytes: the id, two that are dropped, and the duration.
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        CyclopediaCharacterMiscStats::Concoction concoction;
        concoction.id = msg.getU16();
        msg.getU8();
        msg.getU8();
        concoction.duration = msg.getU32();
        stats.concoctions.push_back(concoction);
    }
    msg.getU8();
    g_game.processCyclopediaCharacterMiscStats(stats);
}

// The two leading words are dropped, so Game receives the entries without them. The count has 16
// bits here, where the stats tabs use one byte.
void readRecentDeaths(InputMessage& msg)
{
    msg.getU16();
    msg.getU16();
    CyclopediaCharacterRecentDeaths deaths;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i) {
        RecentDeathEntry entry;
        entry.timestamp = msg.getU32();
        entry.cause = msg.getString();
        deaths.entries.push_back(std::move(entry));
    }
    g_game.processCyclopediaCharacterRecentDeaths(deaths);
}

// Laid out like the deaths, with one more status byte at the end of each entry.
void readRecentPvpKills(InputMessage& msg)
{
    msg.getU16();
    msg.getU16();
    CyclopediaCharacterRecentPvPKills kills;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i) {
        RecentPvPKillEntry entry;
        entry.timestamp = msg.getU32();
        entry.description = msg.getString();
        entry.status = msg.getU8();
        kills.entries.push_back(std::move(entry));
    }
    g_game.processCyclopediaCharacterRecentPvpKills(kills);
}

// Says where readItemSummaryList looks up an item's classification: on an Item created for the
// purpose, or on the item's type record.
enum class TierSource
{
    Item,
    ThingType
};

// An entry carries its tier byte only when its item type has a classification.
std::vector<ItemSummary> readItemSummaryList(InputMessage& msg, TierSource source)
{
    // The message doesn't say whether a tier follows, so the client's item data decides. An entry
    // takes six bytes without a tier and seven with one, and a classification that differs from
    // the server's would misplace every later entry and list.
    std::vector<ItemSummary> list;
    const uint16_t count = msg.getU16();
    for (int i = 0; i < count; ++i) {
        ItemSummary entry;
        entry.itemId = msg.getU16();
        const uint16_t classification =
            source == TierSource::Item ? Item::create(entry.itemId)->getClassification()
                                       : g_things.getThingType(entry.itemId, ThingCategory::Item)->getClassification();
        if (classification != 0)
            entry.tier = msg.getU8();
        entry.amount = msg.getU32();
        list.push_back(entry);
    }
    return list;
}

// Five lists with the same layout follow each other with nothing to name them, so only the order
// of these calls tells them apart. The stash alone takes its classifications from the type
// records.
void readItemSummary(InputMessage& msg)
{
    CyclopediaCharacterItemSummary summary;
    summary.inventory = readItemSummaryList(msg, TierSource::Item);
    summary.store = readItemSummaryList(msg, TierSource::Item);
    summary.stash = readItemSummaryList(msg, TierSource::ThingType);
    summary.depot = readItemSummaryList(msg, TierSource::Item);
    summary.inbox = readItemSummaryList(msg, TierSource::Item);
    g_game.processCyclopediaCharacterItemSummary(summary);
}

// Three lists of outfits, mounts and familiars, each with its own 16-bit count. The colours are
// not repeated per entry but stand once behind a list, gathered in one record for outfits and
// mounts together.
void readAppearances(InputMessage& msg)
{
    OutfitColorStruct colors;
    std::vector<CharacterInfoOutfits> outfits;
    const uint16_t outfitCount = msg.getU16();
    for (int i = 0; i < outfitCount; ++i) {
        CharacterInfoOutfits outfit;
        outfit.lookType = msg.getU16();
        outfit.name = msg.getString();
        outfit.addons = msg.getU8();
        outfit.type = msg.getU8();
        // The current marker takes four bytes on the wire, here and in the two lists below,
        // although its name suggests a flag.
        outfit.isCurrent = msg.getU32();
        outfits.push_back(std::move(outfit));
    }
    // The four colour bytes are sent only behind a list that has entries. Reading them after an
    // empty one would eat into the mount count; without them the colours keep their initial
    // values.
    if (outfitCount != 0) {
        colors.lookHead = msg.getU8();
        colors.lookBody = msg.getU8();
        colors.lookLegs = msg.getU8();
        colors.lookFeet = msg.getU8();
    }
    std::vector<CharacterInfoMounts> mounts;
    const uint16_t mountCount = msg.getU16();
    for (int i = 0; i < mountCount; ++i) {
        CharacterInfoMounts mount;
        mount.mountId = msg.getU16();
        mount.name = msg.getString();
        mount.type = msg.getU8();
        mount.isCurrent = msg.getU32();
        mounts.push_back(std::move(mount));
    }
    // Same rule as for the outfits, applied to the mount count. The familiars further down have no
    // colours at all.
    if (mountCount != 0) {
        colors.lookMountHead = msg.getU8();
        colors.lookMountBody = msg.getU8();
        colors.lookMountLegs = msg.getU8();
        colors.lookMountFeet = msg.getU8();
    }
    std::vector<CharacterInfoFamiliar> familiars;
    const uint16_t familiarCount = msg.getU16();
    for (int i = 0; i < familiarCount; ++i) {
        CharacterInfoFamiliar familiar;
        familiar.lookType = msg.getU16();
        familiar.name = msg.getString();
        familiar.type = msg.getU8();
        familiar.isCurrent = msg.getU32();
        familiars.push_back(std::move(familiar));
    }
    g_game.processCyclopediaCharacterAppearances(colors, outfits, mounts, familiars);
}

// Collects the whole tab in local values and passes them to the script as ten separate arguments,
// so their order is part of the contract with the script.
void readStoreSummary(InputMessage& msg)
{
    const uint32_t a = msg.getU32();
    const uint32_t b = msg.getU32();
    const uint8_t pairCount = msg.getU8();
    std::vector<std::tuple<std::string, uint8_t>> pairs;
    for (int i = 0; i < pairCount; ++i) {
        // Read in its own statement to fix the order: the string comes before its byte on the
        // wire, and a single call with both reads wouldn't guarantee that.
        std::string text = msg.getString();
        pairs.emplace_back(std::move(text), msg.getU8());
    }
    const uint8_t c1 = msg.getU8();
    const uint8_t c2 = msg.getU8();
    const uint8_t c3 = msg.getU8();
    const bool c4 = msg.getU8() != 0;
    const uint8_t c5 = msg.getU8();
    // Each value arrives as one byte and is handed on with 1000 added, so a 5 becomes 1005. The
    // largest possible result, 1255, fits the 16-bit type.
    const uint8_t valueCount = msg.getU8();
    std::vector<uint16_t> values;
    for (int i = 0; i < valueCount; ++i)
        values.push_back(static_cast<uint16_t>(1000 + msg.getU8()));
    msg.getU8();
    const uint16_t tripleCount = msg.getU16();
    std::vector<std::tuple<uint16_t, std::string, uint8_t>> triples;
    for (int i = 0; i < tripleCount; ++i) {
        const uint16_t id = msg.getU16();
        std::string name = msg.getString();
        triples.emplace_back(id, std::move(name), msg.getU8());
    }
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaStoreSummary", a, b, pairs, c1, c2, c3, c4, c5, values,
                          triples);
}

// The three leading bytes and the text go to the script unchanged, followed by the list of badge
// ids with their names.
void readBadges(InputMessage& msg)
{
    const uint8_t a = msg.getU8();
    const uint8_t b = msg.getU8();
    const uint8_t c = msg.getU8();
    const std::string text = msg.getString();
    const uint8_t count = msg.getU8();
    std::vector<std::tuple<uint32_t, std::string>> badges;
    for (int i = 0; i < count; ++i) {
        const uint32_t id = msg.getU32();
        badges.emplace_back(id, msg.getString());
    }
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaCharacterBadges", a, b, c, text, badges);
}

// The tab is read to its end and dropped: two strings and two bytes per entry, with no record
// filled and no script called.
void readStringPairList11(InputMessage& msg)
{
    msg.getU8();
    const uint8_t count = msg.getU8();
    for (int i = 0; i < count; ++i) {
        msg.getString();
        msg.getString();
        msg.getU8();
        msg.getU8();
    }
}

} // namespace

// The type and error bytes head each of these messages. A nonzero error or a type above the bound
// ends the work before any tab is read; otherwise the type picks one reader, which consumes the
// body and reports it.
void ProtocolGame::parseCyclopediaCharacterInfo(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const uint8_t error = msg->getU8();
    if (error != 0 || type > LastInfoType)
        return;
    switch (static_cast<InfoType>(type)) {
    case InfoType::BaseInformation:
        // Gets the pointer itself, while the other readers take a reference to the message.
        readBaseInformation(msg);
        break;
    case InfoType::GeneralStats:
        readGeneralStats(*msg);
        break;
    case InfoType::CombatStats:
        readCombatStats(*msg);
        break;
    case InfoType::RecentDeaths:
        readRecentDeaths(*msg);
        break;
    case InfoType::RecentPvpKills:
        readRecentPvpKills(*msg);
        break;
    case InfoType::ItemSummary:
        readItemSummary(*msg);
        break;
    case InfoType::Appearances:
        readAppearances(*msg);
        break;
    case InfoType::StoreSummary:
        readStoreSummary(*msg);
        break;
    case InfoType::Badges:
        readBadges(*msg);
        break;
    case InfoType::StringPairList11:
        readStringPairList11(*msg);
        break;
    case InfoType::OffenceStats:
        readOffenceStats(*msg);
        break;
    case InfoType::DefenceStats:
        readDefenceStats(*msg);
        break;
    case InfoType::MiscStats:
        readMiscStats(*msg);
        break;
    default:
        // 5, 9 and 12 have no layout.
        break;
    }
}

void ProtocolGame::parseCyclopediaItemDetail(const InputMessagePtr& msg)
{
    msg->getU8();
    msg->getU8();
    msg->getU32();
    msg->getU8();
    msg->getString();
    // The item has its own layout, which getItem consumes in place, so this call has to stay
    // between the string and the byte after it. Its id is what identifies the details to the
    // script.
    const ItemPtr item = getItem(msg);
    msg->getU8();
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<std::string, std::string>> details;
    for (int i = 0; i < count; ++i) {
        std::string first = msg->getString();
        details.emplace_back(std::move(first), msg->getString());
    }
    g_lua.callGlobalField(ScriptTable, "onParseItemDetail", item->getId(), details);
}

// Read whole and dropped: each entry's state byte decides the rest of its layout.
void ProtocolGame::parseCyclopediaHouseList(const InputMessagePtr& msg)
{
    // A flag byte with two more bytes behind it when it isn't zero: one byte or three in all.
    // States 2 and 3 both contain such a group.
    const auto flagPair = [&msg] {
        if (msg->getU8() != 0) {
            msg->getU8();
            msg->getU8();
        }
    };
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        msg->getU32();
        msg->getU8();
        // Comes after a fixed head of four bytes and one. A state without a case of its own has
        // nothing further to read, so the loop goes straight to the next house.
        const uint8_t state = msg->getU8();
        switch (state) {
        case 0: {
            const std::string text = msg->getString();
            const uint8_t bid = msg->getU8();
            msg->getU8();
            // An empty text ends the entry here. Otherwise twelve more bytes follow, or twenty
            // when the bid byte is set. That byte is read before the test because it is present in
            // both cases.
            if (!text.empty()) {
                msg->getU32();
                msg->getU64();
                if (bid != 0)
                    msg->getU64();
            }
            break;
        }
        case 2:
            msg->getString();
            msg->getU32();
            flagPair();
            break;
        case 3: {
            msg->getString();
            msg->getU32();
            // Kept in a variable because it is needed twice: it announces two bytes right here and
            // one more at the very end of the entry, after the flag pair.
            const bool transfer = msg->getU8() != 0;
            if (transfer) {
                msg->getU8();
                msg->getU8();
            }
            msg->getU32();
            msg->getString();
            msg->getU8();
            msg->getU64();
            flagPair();
            if (transfer)
                msg->getU8();
            break;
        }
        case 4:
            msg->getString();
            msg->getU32();
            // Both branches contain a 32-bit field, but the first wraps it in three single bytes:
            // seven bytes with the flag set, four without.
            if (msg->getU8() != 0) {
                msg->getU8();
                msg->getU8();
                msg->getU32();
                msg->getU8();
            } else {
                msg->getU32();
            }
            break;
        default:
            break;
        }
    }
}
