// The local player's state: statistics, skills, states, inventory, balances and combat figures with
// their change events, and the questions asked of them.
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/script/LuaEvents.h"
#include "game/assets/AssetLuaValues.h"
#include "engine/script/LuaInterface.h"
#include "game/map/Map.h"
#include "game/world/Container.h"
#include "game/world/Item.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace {

// Bounds the index into m_skills: setSkill, setBaseSkill and findSkill refuse a skill at or above
// it.
constexpr size_t SkillCount = 17;
// Bounds the index into m_inventory in the same way for setInventoryItem and getInventoryItem.
constexpr size_t SlotCount = 16;

// What one matching item adds to a count: its stack size when stackable, else one.
uint64_t countOf(const ItemPtr& item, uint16_t itemId, uint8_t tier)
{
    // The tier must match exactly, so an item of tier 1 adds nothing to a count asked for tier 0.
    if (!item || item->getId() != itemId || item->getTier() != tier)
        return 0;
    return item->isStackable() ? item->getCountOrSubType() : 1;
}

// Stores a different value and raises `event`(value, oldValue) on the player.
template<typename T> void changeValue(LocalPlayer& player, std::string_view event, T& stored, T value)
{
    if (value == stored)
        return;
    // The new value is in place before the event, so a handler that reads the player sees it. Both
    // arguments are separate copies and stay right even if the handler sets the field again.
    const T oldValue = std::exchange(stored, value);
    player.callLuaField(event, value, oldValue);
}

// Stores a pair that differs in either part and raises `event`(first, second, oldFirst, oldSecond);
// true when it changed.
template<typename A, typename B>
bool changePair(LocalPlayer& player, std::string_view event, A& storedFirst, B& storedSecond, A first, B second)
{
    if (first == storedFirst && second == storedSecond)
        return false;
    // Both parts are stored before the event is raised, so a handler does not see a new first
    // value beside an old second one.
    const A oldFirst = std::exchange(storedFirst, first);
    const B oldSecond = std::exchange(storedSecond, second);
    player.callLuaField(event, first, second, oldFirst, oldSecond);
    return true;
}

} // namespace

LocalPlayer::LocalPlayer() = default;
LocalPlayer::~LocalPlayer() = default;

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    // Leaving on unchanged figures means that a repeated report of the same health neither ends a
    // walk nor renews the walk lock.
    if (!changePair(*this, "onHealthChange", m_health, m_maxHealth, health, maxHealth))
        return;

    // Checked after the event, so handlers of onHealthChange run before the walk is ended and
    // locked.
    if (isDead()) {
        if (isPreWalking() && m_walking)
            terminateWalk();
        lockWalk(WalkLockDuration);
    }
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    changePair(*this, "onManaChange", m_mana, m_maxMana, mana, maxMana);
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    changePair(*this, "onManaShieldChange", m_manaShield, m_maxManaShield, manaShield, maxManaShield);
}

void LocalPlayer::setFreeCapacity(uint32_t freeCapacity)
{
    changeValue(*this, "onFreeCapacityChange", m_freeCapacity, freeCapacity);
}

void LocalPlayer::setTotalCapacity(uint32_t totalCapacity)
{
    changeValue(*this, "onTotalCapacityChange", m_totalCapacity, totalCapacity);
}

void LocalPlayer::setExperience(uint64_t experience)
{
    changeValue(*this, "onExperienceChange", m_experience, experience);
}

void LocalPlayer::setLevel(uint16_t level, uint8_t levelPercent)
{
    // A change of the percentage alone is enough: going from level 20 at 35 to level 20 at 36
    // raises the event with 20, 36, 20, 35.
    changePair(*this, "onLevelChange", m_level, m_levelPercent, level, levelPercent);
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    changePair(*this, "onMagicLevelChange", m_magicLevel, m_magicLevelPercent, magicLevel, magicLevelPercent);
}

void LocalPlayer::setBaseMagicLevel(uint16_t baseMagicLevel)
{
    changeValue(*this, "onBaseMagicLevelChange", m_baseMagicLevel, baseMagicLevel);
}

void LocalPlayer::setSoul(uint8_t soul)
{
    changeValue(*this, "onSoulChange", m_soul, soul);
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    changeValue(*this, "onStaminaChange", m_stamina, stamina);
}

void LocalPlayer::setRegenerationTime(uint16_t regenerationTime)
{
    changeValue(*this, "onRegenerationChange", m_regenerationTime, regenerationTime);
}

void LocalPlayer::setOfflineTrainingTime(uint16_t offlineTrainingTime)
{
    changeValue(*this, "onOfflineTrainingChange", m_offlineTrainingTime, offlineTrainingTime);
}

void LocalPlayer::setBlessings(uint16_t blessings)
{
    changeValue(*this, "onBlessingsChange", m_blessings, blessings);
}

void LocalPlayer::setPremium(bool premium)
{
    // The event carries just the new value; since it is raised on a change alone, the old one is
    // its opposite.
    if (premium == m_premium)
        return;
    m_premium = premium;
    callLuaField("onPremiumChange", premium);
}

void LocalPlayer::setSpells(const std::vector<uint16_t>& spells)
{
    // The comparison includes the order, so the same spells in another sequence count as a change.
    if (spells == m_spells)
        return;
    // The old list is kept as a local until the event has been raised, because the member already
    // holds the new one.
    const std::vector<uint16_t> oldSpells = std::exchange(m_spells, spells);
    callLuaField("onSpellsChange", m_spells, oldSpells);
}

void LocalPlayer::setSkill(Qmr::Skill skill, uint16_t level, uint16_t levelPercent)
{
    // A refused skill is logged and changes nothing; without this check the index below would run
    // past the known skills.
    if (size_t(skill) >= SkillCount) {
        g_logger.traceError(InvalidSkill);
        return;
    }
    SkillInfo& info = m_skills[size_t(skill)];
    if (level == info.level && levelPercent == info.levelPercent)
        return;
    // Copied before the overwrite, because info refers to the stored entry and would give the new
    // values afterwards.
    const uint16_t oldLevel = info.level;
    const uint16_t oldLevelPercent = info.levelPercent;
    info.level = level;
    info.levelPercent = levelPercent;
    callLuaField("onSkillChange", skill, level, levelPercent, oldLevel, oldLevelPercent);
}

void LocalPlayer::setBaseSkill(Qmr::Skill skill, uint16_t baseLevel)
{
    if (size_t(skill) >= SkillCount) {
        g_logger.traceError(InvalidSkill);
        return;
    }
    SkillInfo& info = m_skills[size_t(skill)];
    // The base level has its own event and is left alone by setSkill, so the two setters can be
    // called in either order.
    if (baseLevel == info.baseLevel)
        return;
    const uint16_t oldBaseLevel = info.baseLevel;
    info.baseLevel = baseLevel;
    callLuaField("onBaseSkillChange", skill, baseLevel, oldBaseLevel);
}

void LocalPlayer::setStates(uint64_t states)
{
    // An equal mask must leave here, or each repeated report would move the walk timer back once
    // more.
    if (states == m_states)
        return;
    const uint64_t oldStates = m_states;
    m_states = states;
    // This state lets the next step start one step duration earlier.
    if ((states & 32) != 0)
        m_walkTimer.moveStartBack(currentStepDuration());
    callLuaField("onStatesChange", states, oldStates);
}

void LocalPlayer::setInventoryItem(Qmr::InventorySlot slot, const ItemPtr& item)
{
    if (size_t(slot) >= SlotCount) {
        g_logger.traceError(InvalidSlot);
        return;
    }
    ItemPtr& stored = m_inventory[size_t(slot)];
    // Compares pointers, not contents: another object with the same id and count raises the event,
    // while the same object with a changed count does not. A null item empties the slot.
    if (item == stored)
        return;
    // Holding the old item here keeps it alive for the handlers even when the slot was its last
    // owner.
    const ItemPtr oldItem = std::exchange(stored, item);
    callLuaField("onInventoryChange", slot, item, oldItem);
}

void LocalPlayer::setResourceBalance(Qmr::ResourceTypes_t type, uint64_t balance)
{
    // A type without an entry reads as 0, so a first balance of 0 stores nothing and raises no
    // event.
    const uint64_t oldBalance = getResourceBalance(type);
    if (balance == oldBalance)
        return;
    m_resourceBalances[uint8_t(type)] = balance;
    // Raised on g_game instead of the player, with the type last. The doubles are exact for whole
    // numbers up to 2^53; the stored balance keeps its full 64 bits.
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", double(balance), double(oldBalance), type);
}

void LocalPlayer::setExperienceRate(Qmr::ExperienceRate_t type, uint16_t rate)
{
    // A rate not yet stored reads as 0 here too, so a first rate of 0 raises no event.
    if (rate == getExperienceRate(type))
        return;
    m_experienceRates[uint8_t(type)] = rate;
    callLuaField("onExperienceRateChange", type, rate);
}

void LocalPlayer::setFlatDamageHealing(uint16_t flatDamageHealing)
{
    if (flatDamageHealing == m_flatDamageHealing)
        return;
    m_flatDamageHealing = flatDamageHealing;
    callLuaField("onFlatDamageHealingChange", flatDamageHealing);
}

void LocalPlayer::setAttackInfo(uint16_t attackValue, uint8_t attackElement)
{
    if (attackValue == m_attackValue && attackElement == m_attackElement)
        return;
    m_attackValue = attackValue;
    m_attackElement = attackElement;
    callLuaField("onAttackInfoChange", attackValue, attackElement);
}

void LocalPlayer::setConvertedDamage(double convertedDamage, uint8_t convertedElement)
{
    // The doubles are compared exactly, so the smallest difference raises the event, and a NaN
    // would count as a change on each call.
    if (convertedDamage == m_convertedDamage && convertedElement == m_convertedDamageElement)
        return;
    m_convertedDamage = convertedDamage;
    m_convertedDamageElement = convertedElement;
    callLuaField("onConvertedDamageChange", convertedDamage, convertedElement);
}

void LocalPlayer::setImbuements(const std::array<double, 5>& imbuements)
{
    if (imbuements == m_imbuements)
        return;
    m_imbuements = imbuements;
    // Handlers get five separate arguments in array order, not one table.
    callLuaField("onImbuementsChange", imbuements[0], imbuements[1], imbuements[2], imbuements[3], imbuements[4]);
}

void LocalPlayer::setDefenseInfo(uint16_t defense0, uint16_t defense1, double defense2, double defense3,
                                 uint16_t defense4)
{
    // The five figures are split by type for storage, so defense4 sits at index 2 of the whole
    // numbers; the event passes them in parameter order again.
    const std::array<uint16_t, 3> values{defense0, defense1, defense4};
    const std::array<double, 2> doubles{defense2, defense3};
    if (values == m_defenseInfo && doubles == m_defenseInfoDoubles)
        return;
    m_defenseInfo = values;
    m_defenseInfoDoubles = doubles;
    callLuaField("onDefenseInfoChange", defense0, defense1, defense2, defense3, defense4);
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& absorbValues)
{
    if (absorbValues == m_combatAbsorbValues)
        return;
    // The map is replaced as a whole, so an element missing from the new one loses its earlier
    // value.
    m_combatAbsorbValues = absorbValues;
    callLuaField("onCombatAbsorbValuesChange", m_combatAbsorbValues);
}

void LocalPlayer::setForgeBonuses(const std::array<double, 3>& forgeBonuses)
{
    if (forgeBonuses == m_forgeBonuses)
        return;
    m_forgeBonuses = forgeBonuses;
    callLuaField("onForgeBonusesChange", forgeBonuses[0], forgeBonuses[1], forgeBonuses[2]);
}

const LocalPlayer::SkillInfo* LocalPlayer::findSkill(Qmr::Skill skill) const
{
    // The one range check behind the three skill getters. They turn the null into 0, so a caller
    // cannot tell a refused skill from a stored 0 except by the logged error.
    if (size_t(skill) >= SkillCount) {
        g_logger.traceError(InvalidSkill);
        return nullptr;
    }
    return &m_skills[size_t(skill)];
}

uint16_t LocalPlayer::getSkillLevel(Qmr::Skill skill) const
{
    const SkillInfo* info = findSkill(skill);
    return info ? info->level : 0;
}

uint16_t LocalPlayer::getSkillBaseLevel(Qmr::Skill skill) const
{
    const SkillInfo* info = findSkill(skill);
    return info ? info->baseLevel : 0;
}

uint16_t LocalPlayer::getSkillLevelPercent(Qmr::Skill skill) const
{
    const SkillInfo* info = findSkill(skill);
    return info ? info->levelPercent : 0;
}

ItemPtr LocalPlayer::getInventoryItem(Qmr::InventorySlot slot) const
{
    // Null comes back both for a refused slot and for an empty one, but only the refused slot is
    // logged.
    if (size_t(slot) >= SlotCount) {
        g_logger.traceError(InvalidSlot);
        return nullptr;
    }
    return m_inventory[size_t(slot)];
}

bool LocalPlayer::hasEquippedItemId(uint16_t itemId, uint8_t tier) const
{
    // Item::setId gives id 0 to items outside the catalogue, so a search for 0 would match those.
    if (itemId == 0)
        return false;
    return std::any_of(m_inventory.begin(), m_inventory.end(), [&](const ItemPtr& item) {
        return item && item->getId() == itemId && item->getTier() == tier;
    });
}

uint16_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0)
        return 0;
    // A stored count wins over the search below, even when it is 0, and is returned without
    // looking at slots or containers.
    if (const auto it = m_inventoryCounts.find({itemId, tier}); it != m_inventoryCounts.end())
        return it->second;

    // Summed in 64 bits so that the total cannot wrap before it is limited at the end.
    uint64_t count = 0;
    // Equipped items count along with the contents of the containers the map lists.
    for (const ItemPtr& item : m_inventory)
        count += countOf(item, itemId, tier);
    // The table may hold an empty entry.
    for (const auto& [id, container] : g_map.getContainers()) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems())
            count += countOf(item, itemId, tier);
    }
    // 700 stacks of 100 make 70000 and are reported as 65535; the cast alone would give 4464.
    return uint16_t(std::min<uint64_t>(count, 65535));
}

uint64_t LocalPlayer::getResourceBalance(Qmr::ResourceTypes_t type) const
{
    // Searched with find because indexing would insert an entry for each type asked about, which a
    // const method cannot do.
    const auto it = m_resourceBalances.find(uint8_t(type));
    return it != m_resourceBalances.end() ? it->second : 0;
}

uint64_t LocalPlayer::getTotalMoney() const
{
    const uint64_t first = getResourceBalance(Qmr::ResourceTypes_t::Resource0);
    const uint64_t second = getResourceBalance(Qmr::ResourceTypes_t::Resource1);
    // Two balances near the top of the range saturate instead of wrapping round to a small sum.
    return first > std::numeric_limits<uint64_t>::max() - second ? std::numeric_limits<uint64_t>::max()
                                                                 : first + second;
}

uint16_t LocalPlayer::getExperienceRate(Qmr::ExperienceRate_t type) const
{
    const auto it = m_experienceRates.find(uint8_t(type));
    return it != m_experienceRates.end() ? it->second : 0;
}

bool LocalPlayer::hasSight(const Position& position)
{
    const Position& own = m_position;
    const AwareRange& range = g_map.getAwareRange();
    // The left and top ranges serve both directions, less one: with left 8 and top 6 a position up
    // to 7 columns and 5 rows away on the same floor is in sight. The 64-bit differences cannot
    // overflow for far-apart positions.
    return position.z == own.z && std::abs(int64_t(position.x) - own.x) <= int64_t(range.left) - 1 &&
           std::abs(int64_t(position.y) - own.y) <= int64_t(range.top) - 1;
}
