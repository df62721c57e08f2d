// The server's picture of the player's own character: statistics, skills and combat figures,
// premium, vocation and spells, blessings, the fight modes, cooldowns, passive data, the resting
// area and the unjustified-kill counters. Values go to the protocol's local player, whose setters
// raise its change events; the session's own values go to Game.
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"
#include "game/session/SessionLuaValues.h"
#include "game/world/LocalPlayer.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;

constexpr std::string_view ScriptTable = "g_game";

// The capacities travel in hundredths; the division is done in single precision.
uint32_t capacityFromWire(uint32_t value)
{
    // The fraction is cut off, so 12345 gives 123. A float holds whole numbers exactly only up to
    // 16777216, so larger values may be rounded before the division.
    return static_cast<uint32_t>(static_cast<float>(value) / 100.0f);
}

} // namespace

// Turns a rate into whole hundredths: 1.5 becomes 150.
uint16_t ProtocolGame::experienceRateFromDouble(double rate)
{
    const double scaled = rate * 100.0;
    // -2^63 <= scaled < 2^63, which a NaN never satisfies.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double outside the int64 range is undefined behaviour, so such values,
    // infinities and NaN become 0 first. The test is written as a negated "inside" so that a NaN
    // fails it.
    if (!(scaled >= -limit && scaled < limit))
        return 0;
    // Going through int64 keeps the low 16 bits of what does not fit: a rate of 700 gives 70000
    // and ends as 4464, and -1 ends as 65436.
    return static_cast<uint16_t>(static_cast<int64_t>(scaled));
}

// Reads the whole message in wire order whether or not there is a player, since each field's
// presence and width depend on the version and features, and a field left unread would shift all
// that follow.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool wideHealthMana = g_game.getFeature(Feature::HealthManaU32);
    // One switch sets the width for health, mana and mana shield alike, so these fields change
    // size together.
    const auto readHealthMana = [&] { return wideHealthMana ? msg->getU32() : msg->getU16(); };

    const uint32_t health = readHealthMana();
    const uint32_t maxHealth = readHealthMana();
    const uint32_t freeCapacity =
        capacityFromWire(g_game.getFeature(Feature::FreeCapacityU32) ? msg->getU32() : msg->getU16());
    uint32_t totalCapacity = 0;
    // Later clients do not have this field here; the skills message can bring a total capacity of
    // its own.
    if (clientVersion <= 1280 && g_game.getFeature(Feature::TotalCapacityInStats))
        totalCapacity = capacityFromWire(msg->getU32());
    const uint64_t experience = g_game.getFeature(Feature::ExperienceU64) ? msg->getU64() : msg->getU32();
    const uint16_t level = g_game.getFeature(Feature::LevelU16) ? msg->getU16() : msg->getU8();
    const uint8_t levelPercent = msg->getU8();

    if (g_game.getFeature(Feature::ExperienceRatesInStats)) {
        if (clientVersion > 1096) {
            const auto readRate = [&](Qmr::ExperienceRate_t rate) {
                // Read before the player is checked, so that the value leaves the message even
                // when nobody takes it.
                const uint16_t value = msg->getU16();
                if (m_localPlayer)
                    m_localPlayer->setExperienceRate(rate, value);
            };
            readRate(Qmr::ExperienceRate_t::Rate0);
            // Clients up to 1280 send five rates and later ones four, without Rate1.
            if (clientVersion <= 1280)
                readRate(Qmr::ExperienceRate_t::Rate1);
            readRate(Qmr::ExperienceRate_t::Rate2);
            readRate(Qmr::ExperienceRate_t::Rate3);
            readRate(Qmr::ExperienceRate_t::Rate4);
        } else {
            // Up to client 1096 a single double stands in place of the list and sets Rate0 alone.
            const uint16_t rate = experienceRateFromDouble(msg->getDouble());
            if (m_localPlayer)
                m_localPlayer->setExperienceRate(Qmr::ExperienceRate_t::Rate0, rate);
        }
    }

    const uint32_t mana = readHealthMana();
    const uint32_t maxMana = readHealthMana();

    // Clients after 1280 get the magic level at the start of the skills message instead.
    if (clientVersion <= 1280) {
        const uint8_t magicLevel = msg->getU8();
        // Without base values on the wire, the level serves as its own base.
        const uint8_t baseMagicLevel = g_game.getFeature(Feature::BaseSkillValues) ? msg->getU8() : magicLevel;
        const uint8_t magicLevelPercent = msg->getU8();
        if (m_localPlayer) {
            m_localPlayer->setMagicLevel(magicLevel, magicLevelPercent);
            m_localPlayer->setBaseMagicLevel(baseMagicLevel);
        }
    }

    // Each of these fields is 0 when its feature is off, and that 0 still goes to the setter
    // below.
    const uint8_t soul = g_game.getFeature(Feature::SoulInStats) ? msg->getU8() : 0;
    const uint16_t stamina = g_game.getFeature(Feature::StaminaInStats) ? msg->getU16() : 0;
    const uint16_t baseSpeed = g_game.getFeature(Feature::BaseSkillValues) ? msg->getU16() : 0;
    const uint16_t regeneration = g_game.getFeature(Feature::RegenerationInStats) ? msg->getU16() : 0;
    const uint16_t offlineTraining = g_game.getFeature(Feature::OfflineTrainingInStats) ? msg->getU16() : 0;
    if (clientVersion > 1096) {
        const uint16_t boostTime = msg->getU16();
        if (m_localPlayer)
            m_localPlayer->setStoreExpBoostTime(boostTime);
        msg->getU8();
    }
    uint32_t manaShield = 0;
    uint32_t maxManaShield = 0;
    // Older clients have no such fields, and the player is given 0 for both.
    if (clientVersion > 1280) {
        manaShield = readHealthMana();
        maxManaShield = readHealthMana();
    }

    // This check comes after the last read, so the message is used up either way. The rates, the
    // magic level and the boost time were applied as they were read; the values below are set only
    // when the whole message could be read.
    if (!m_localPlayer)
        return;
    m_localPlayer->setHealth(health, maxHealth);
    m_localPlayer->setFreeCapacity(freeCapacity);
    m_localPlayer->setTotalCapacity(totalCapacity);
    m_localPlayer->setExperience(experience);
    m_localPlayer->setLevel(level, levelPercent);
    m_localPlayer->setMana(mana, maxMana);
    m_localPlayer->setManaShield(manaShield, maxManaShield);
    m_localPlayer->setStamina(stamina);
    m_localPlayer->setSoul(soul);
    m_localPlayer->setBaseSpeed(baseSpeed);
    m_localPlayer->setRegenerationTime(regeneration);
    m_localPlayer->setOfflineTrainingTime(offlineTraining);
}

void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool newLayout = clientVersion > 1280;

    if (newLayout) {
        const uint16_t magicLevel = msg->getU16();
        const uint16_t baseMagicLevel = msg->getU16();
        msg->getU16();
        // The percentage comes in hundredths here: 4550 is stored as 45.
        const uint16_t hundredths = msg->getU16();
        if (m_localPlayer) {
            m_localPlayer->setMagicLevel(magicLevel, static_cast<uint8_t>(hundredths / 100));
            m_localPlayer->setBaseMagicLevel(baseMagicLevel);
        }
    }

    // Three separate switches shape each skill: the width of the level, whether a base level
    // follows, and the width of that base level. The two widths need not agree.
    const bool wideLevel = g_game.getFeature(Feature::SkillLevelU16);
    const bool baseValues = g_game.getFeature(Feature::BaseSkillValues);
    const bool wideBase = g_game.getFeature(Feature::SkillBaseU16);
    // The loop depends on the numeric order of the enumerators matching the order on the wire;
    // renumbering them would give levels to the wrong skills.
    for (uint8_t number = uint8_t(Qmr::Skill::Basic0); number <= uint8_t(Qmr::Skill::Basic6); ++number) {
        const uint16_t level = wideLevel ? msg->getU16() : msg->getU8();
        // Stays equal to the level when the server sends no base values.
        uint16_t baseLevel = level;
        if (baseValues)
            baseLevel = wideBase ? msg->getU16() : msg->getU8();
        uint16_t percent = 0;
        // The newer layout has a u16 that is not used and then the percentage in hundredths, 9999
        // becoming 99; the older one has whole percent in one byte.
        if (newLayout) {
            msg->getU16();
            percent = msg->getU16() / 100;
        } else {
            percent = msg->getU8();
        }
        if (m_localPlayer) {
            m_localPlayer->setSkill(Qmr::Skill(number), level, percent);
            m_localPlayer->setBaseSkill(Qmr::Skill(number), baseLevel);
        }
    }

    // The special and extra skills: a level and a base level each, no percent.
    const auto readLevelSkill = [&](Qmr::Skill skill) {
        const uint16_t level = msg->getU16();
        const uint16_t baseLevel = msg->getU16();
        if (m_localPlayer) {
            m_localPlayer->setSkill(skill, level, 0);
            m_localPlayer->setBaseSkill(skill, baseLevel);
        }
    };
    if (g_game.getFeature(Feature::SpecialSkills)) {
        const bool all = g_game.getFeature(Feature::AllSpecialSkills);
        for (uint8_t number = uint8_t(Qmr::Skill::Special7); number <= uint8_t(Qmr::Skill::Special12); ++number) {
            const auto skill = Qmr::Skill(number);
            // Without AllSpecialSkills these two have no bytes in the message, so the loop must
            // pass over them without reading.
            if ((skill == Qmr::Skill::Special10 || skill == Qmr::Skill::Special12) && !all)
                continue;
            readLevelSkill(skill);
        }
    }

    if (g_game.getFeature(Feature::SkillsExtraByte))
        msg->getU8();

    const auto readTotalCapacity = [&] {
        // The second u32 is read only to get past it. With both ExtraSkills and
        // CombatStatsInSkills on, the pair comes twice, and the later total capacity replaces the
        // earlier one.
        const uint32_t totalCapacity = msg->getU32();
        msg->getU32();
        if (m_localPlayer)
            m_localPlayer->setTotalCapacity(totalCapacity);
    };
    if (g_game.getFeature(Feature::ExtraSkills)) {
        // Extra16 is on the wire only for clients after 1331; asking for it earlier would take the
        // bytes of the capacity that follows.
        const uint8_t last = clientVersion > 1331 ? uint8_t(Qmr::Skill::Extra16) : uint8_t(Qmr::Skill::Extra15);
        for (uint8_t number = uint8_t(Qmr::Skill::Extra13); number <= last; ++number)
            readLevelSkill(Qmr::Skill(number));
        readTotalCapacity();
    }

    if (g_game.getFeature(Feature::CombatStatsInSkills)) {
        readTotalCapacity();
        // The combat figures are the end of this same message, so the reading goes on from where
        // the capacity stopped.
        parseCombatStats(msg);
    }
}

// Reads the closing block of the skills message. As each group is applied at once, a read that
// fails half-way leaves the groups before it changed and those after it as they were.
void ProtocolGame::parseCombatStats(const InputMessagePtr& msg)
{
    // Each figure applies once read; a protocol without a player reads them all the same.
    const LocalPlayerPtr& player = m_localPlayer;

    const uint16_t flatDamageHealing = msg->getU16();
    if (player)
        player->setFlatDamageHealing(flatDamageHealing);

    const uint16_t attackValue = msg->getU16();
    const uint8_t attackElement = msg->getU8();
    if (player)
        player->setAttackInfo(attackValue, attackElement);

    const double convertedDamage = msg->getDouble();
    const uint8_t convertedElement = msg->getU8();
    if (player)
        player->setConvertedDamage(convertedDamage, convertedElement);

    // No count is sent: the size of the array is the number of doubles read, so changing it
    // changes the wire format.
    std::array<double, 5> imbuements{};
    for (double& value : imbuements)
        value = msg->getDouble();
    if (player)
        player->setImbuements(imbuements);

    const uint16_t defense0 = msg->getU16();
    const uint16_t defense1 = msg->getU16();
    const double defense2 = msg->getDouble();
    const double defense3 = msg->getDouble();
    const uint16_t defense4 = msg->getU16();
    if (player)
        player->setDefenseInfo(defense0, defense1, defense2, defense3, defense4);

    // A count of 0 still hands over an empty map, and an element that comes twice keeps its last
    // value.
    std::map<uint8_t, double> absorbValues;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        // Read in a statement of its own, because an assignment evaluates its right side first:
        // with both reads on one line, the double would be taken before the element.
        const uint8_t element = msg->getU8();
        absorbValues[element] = msg->getDouble();
    }
    if (player)
        player->setCombatAbsorbValues(absorbValues);

    // As with the imbuements, the array size fixes how many doubles are read, here three.
    std::array<double, 3> forgeBonuses{};
    for (double& value : forgeBonuses)
        value = msg->getDouble();
    if (player)
        player->setForgeBonuses(forgeBonuses);
}

void ProtocolGame::parsePlayerInfo(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    // The expiry is read only to keep the place in the message; its value is not used.
    if (g_game.getFeature(Feature::PremiumExpiryField))
        msg->getU32();
    const uint8_t vocation = msg->getU8();
    if (g_game.getFeature(Feature::PlayerInfoExtraByte))
        msg->getU8();
    const uint16_t count = msg->getU16();
    // The same feature sets the width of the id in parseSpellCooldown, so ids from both messages
    // can be compared.
    const bool wideIds = g_game.getFeature(Feature::SpellIdU16);
    std::vector<uint16_t> spells;
    for (uint16_t i = 0; i < count; ++i)
        spells.push_back(wideIds ? msg->getU16() : msg->getU8());
    if (g_game.getClientVersion() > 1280)
        msg->getU8();

    // Nothing is applied before the whole message is read, so a failed read leaves premium,
    // vocation and spells as they were.
    if (!m_localPlayer)
        return;
    m_localPlayer->setPremium(premium);
    m_localPlayer->setVocation(vocation);
    m_localPlayer->setSpells(spells);
}

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    // The additional byte exists from client 1200 on and goes to the scripts alone; the player
    // keeps only the blessings.
    const uint8_t extra = g_game.getClientVersion() >= 1200 ? msg->getU8() : 0;
    if (m_localPlayer)
        m_localPlayer->setBlessings(blessings);
    // Raised even without a player, unlike the setter above.
    g_lua.callGlobalField(ScriptTable, "onBlessingsChange", blessings, extra);
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    const uint8_t fightMode = msg->getU8();
    const uint8_t chaseMode = msg->getU8();
    const bool safeFight = msg->getU8() != 0;
    // Without the byte the mode is 0, which is still passed to Game and to the scripts.
    const uint8_t pvpMode = g_game.getFeature(Feature::PvpModeByte) ? msg->getU8() : 0;
    // The bytes become enum values without a range check, so an unknown number passes through.
    // Game is given all four modes before the first event, and the events are raised on each
    // message, changed or not.
    g_game.setPlayerModes(Qmr::FightModes(fightMode), Qmr::ChaseModes(chaseMode), safeFight, Qmr::PVPModes(pvpMode));
    g_lua.callGlobalField(ScriptTable, "onFightModeChange", fightMode);
    g_lua.callGlobalField(ScriptTable, "onChaseModeChange", chaseMode);
    g_lua.callGlobalField(ScriptTable, "onSafeFightChange", safeFight);
    g_lua.callGlobalField(ScriptTable, "onPVPModeChange", pvpMode);
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const uint16_t spellId = g_game.getFeature(Feature::SpellIdU16) ? msg->getU16() : msg->getU8();
    const uint32_t time = msg->getU32();
    g_lua.callGlobalField(ScriptTable, "onSpellCooldown", spellId, time);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const uint8_t group = msg->getU8();
    const uint32_t time = msg->getU32();
    g_lua.callGlobalField(ScriptTable, "onSpellGroupCooldown", group, time);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    const uint32_t time = msg->getU32();
    g_lua.callGlobalField(ScriptTable, "onMultiUseCooldown", time);
}

void ProtocolGame::parsePassiveCooldown(const InputMessagePtr& msg)
{
    // This byte is not used, but the kind comes after it.
    msg->getU8();
    const uint8_t kind = msg->getU8();
    // Kind 0 makes a message of 11 bytes and kind 1 one of 4, read without effect; with another
    // kind nothing is read past the kind, 2 bytes in all.
    if (kind == 0) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        const bool flag = msg->getU8() != 0;
        g_lua.callGlobalField(ScriptTable, "onPassiveData", first, second, flag);
    } else if (kind == 1) {
        msg->getU8();
        msg->getU8();
    }
}

void ProtocolGame::parseRestingAreaState(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    const uint8_t second = msg->getU8();
    const std::string text = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onRestingAreaState", first, second, text);
}

void ProtocolGame::parseUnjustifiedStats(const InputMessagePtr& msg)
{
    // All seven counters are read before any test, so that the message is used up even when its
    // values are then dropped.
    UnjustifiedPoints points;
    points.killsDay = msg->getU8();
    points.killsDayRemaining = msg->getU8();
    points.killsWeek = msg->getU8();
    points.killsWeekRemaining = msg->getU8();
    points.killsMonth = msg->getU8();
    points.killsMonthRemaining = msg->getU8();
    points.skullTime = msg->getU8();
    // Counters equal to those Game already holds stop here, so a repeated message raises no event.
    if (!g_game.canPerformGameAction() || !g_game.getFeature(Feature::UnjustifiedStatsApplied) ||
        points == g_game.getUnjustifiedPoints())
        return;
    // Stored before the event, so Game is given the new counters before a script hears of them.
    g_game.setUnjustifiedPoints(points);
    g_lua.callGlobalField(ScriptTable, "onUnjustifiedPointsChange", points);
}
