#pragma once

#include "game/world/Player.h"

#include "engine/core/declarations.h"
#include "game/base/GameConst.h"
#include "game/base/Position.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The creature the user plays: the one player whose statistics, skills, states, inventory and
// balances the server reports in full, each setter raising its script event on a change, and the
// walking machinery that predicts the user's steps ahead of the server (the pre-walk queue, the walk
// lock, the timed drop of an unconfirmed prediction and the auto-walk along a found path). The game
// session owns the one instance and feeds it; logic thread only. Scheduled actions hold it by shared
// pointer.
class LocalPlayer : public Player
{
public:
    static constexpr std::string_view InvalidSkill = "invalid skill";
    static constexpr std::string_view InvalidSlot = "invalid slot";
    // Walking stays locked this long after a cancelled step, a fresh auto-walk and a death.
    static constexpr uint16_t WalkLockDuration = 250;
    // The most directions one auto-walk hands to the session.
    static constexpr size_t MaxAutoWalkSteps = 127;
    // Cancel-triggered auto-walk retries before the walk gives up.
    static constexpr uint8_t MaxAutoWalkRetries = 4;

    // One skill as the server reports it.
    struct SkillInfo
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };

    // Item counts the server reports, keyed by (item id, tier).
    using InventoryCounts = std::map<std::pair<uint16_t, uint8_t>, uint16_t>;

    LocalPlayer();
    ~LocalPlayer() override;

    bool isLocalPlayer() override { return true; }

    // State setters (LocalPlayer.cpp): each stores and raises its event only on a change, with the
    // new values first.
    // "onHealthChange"; a dead player then ends a predicted step and locks walking.
    void setHealth(uint32_t health, uint32_t maxHealth);
    void setMana(uint32_t mana, uint32_t maxMana);
    void setManaShield(uint32_t manaShield, uint32_t maxManaShield);
    void setFreeCapacity(uint32_t freeCapacity);
    void setTotalCapacity(uint32_t totalCapacity);
    void setExperience(uint64_t experience);
    void setLevel(uint16_t level, uint8_t levelPercent);
    void setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent);
    void setBaseMagicLevel(uint16_t baseMagicLevel);
    void setSoul(uint8_t soul);
    void setStamina(uint16_t stamina);
    void setRegenerationTime(uint16_t regenerationTime);
    void setOfflineTrainingTime(uint16_t offlineTrainingTime);
    // Stored without an event.
    void setStoreExpBoostTime(uint16_t storeExpBoostTime) { m_storeExpBoostTime = storeExpBoostTime; }
    void setBlessings(uint16_t blessings);
    void setPremium(bool premium);
    // Compared as a whole list.
    void setSpells(const std::vector<uint16_t>& spells);
    // A skill above 16 logs InvalidSkill and stores nothing.
    void setSkill(Qmr::Skill skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(Qmr::Skill skill, uint16_t baseLevel);
    // While bit 32 is set, the walk timer's start moves back by one step duration first.
    void setStates(uint64_t states);
    // Items compared by identity; a slot above 15 logs InvalidSlot and stores nothing.
    void setInventoryItem(Qmr::InventorySlot slot, const ItemPtr& item);
    // "onResourcesBalanceChange" of "g_game"(balance, oldBalance, type).
    void setResourceBalance(Qmr::ResourceTypes_t type, uint64_t balance);
    void setExperienceRate(Qmr::ExperienceRate_t type, uint16_t rate);
    void setKnown(bool known) { m_known = known; }
    // The player-inventory message replaces the whole table; no event here.
    void setInventoryCounts(InventoryCounts counts) { m_inventoryCounts = std::move(counts); }

    // Combat statistics, one event per group.
    void setFlatDamageHealing(uint16_t flatDamageHealing);
    void setAttackInfo(uint16_t attackValue, uint8_t attackElement);
    void setConvertedDamage(double convertedDamage, uint8_t convertedElement);
    void setImbuements(const std::array<double, 5>& imbuements);
    // In message order: two u16, two doubles, one u16.
    void setDefenseInfo(uint16_t defense0, uint16_t defense1, double defense2, double defense3, uint16_t defense4);
    void setCombatAbsorbValues(const std::map<uint8_t, double>& absorbValues);
    void setForgeBonuses(const std::array<double, 3>& forgeBonuses);

    // Accessors.
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    uint8_t getLevelPercent() const { return m_levelPercent; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint8_t getSoul() const { return m_soul; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    uint64_t getStates() const { return m_states; }
    uint16_t getBlessings() const { return m_blessings; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    // A skill above 16 logs InvalidSkill and answers 0.
    uint16_t getSkillLevel(Qmr::Skill skill) const;
    uint16_t getSkillBaseLevel(Qmr::Skill skill) const;
    uint16_t getSkillLevelPercent(Qmr::Skill skill) const;
    // Null when empty; a slot above 15 logs InvalidSlot and answers null.
    ItemPtr getInventoryItem(Qmr::InventorySlot slot) const;
    const InventoryCounts& getInventoryCounts() const { return m_inventoryCounts; }
    uint16_t getFlatDamageHealing() const { return m_flatDamageHealing; }
    uint16_t getAttackValue() const { return m_attackValue; }
    uint8_t getAttackElement() const { return m_attackElement; }
    double getConvertedDamage() const { return m_convertedDamage; }
    uint8_t getConvertedElement() const { return m_convertedDamageElement; }
    const std::array<double, 5>& getImbuements() const { return m_imbuements; }
    const std::map<uint8_t, double>& getCombatAbsorbValues() const { return m_combatAbsorbValues; }
    const std::array<double, 3>& getForgeBonuses() const { return m_forgeBonuses; }

    // Whether any slot holds an item of that id and tier; false for id 0.
    bool hasEquippedItemId(uint16_t itemId, uint8_t tier) const;
    // The server's count when it sent one, else the slots and the open containers, saturated at 65535.
    uint16_t getInventoryCount(uint16_t itemId, uint8_t tier) const;
    // 0 for a type without a balance.
    uint64_t getResourceBalance(Qmr::ResourceTypes_t type) const;
    // The balances of types 0 and 1.
    uint64_t getTotalMoney() const;
    // 0 for a type without a rate.
    uint16_t getExperienceRate(Qmr::ExperienceRate_t type) const;
    // The position is on the server position's floor and within the aware range around it.
    bool hasSight(const Position& position);

    // Walking (LocalPlayerWalk.cpp).
    // Whether a new step may start now.
    bool canWalk(bool ignoreLock = false);
    // Predicts and animates one step from the predicted position; checks nothing, sends nothing.
    void preWalk(Qmr::Direction direction);
    // The server moved the player one square: confirms the oldest prediction or replaces them all.
    void walk(const Position& oldPosition, const Position& newPosition) override;
    // The server refused a step: ends the prediction, locks walking, retries a running auto-walk
    // up to four times, else turns to `direction` (unless Invalid) and raises "onCancelWalk".
    void cancelWalk(Qmr::Direction direction = Qmr::Direction::Invalid);
    // Ends the step animation, clears server walking and raises "onWalkFinish".
    void terminateWalk() override;
    // Another creature on the last predicted square cancels the prediction.
    void onWalking() override;
    // A server position change outside a prediction: "onPositionChange", arrival of an auto-walk.
    void onPositionChange(const Position& newPosition, const Position& oldPosition) override;
    // (Re)schedules the drop of an unconfirmed prediction.
    void registerAdjustInvalidPosEvent() override;
    size_t getPreWalkStepCount() const override { return m_preWalks.size(); }

    void lockWalk(uint16_t milliseconds = WalkLockDuration);
    void unlockWalk() { m_walkLockExpiration = 0; }
    bool isWalkLocked() const;
    bool isPreWalking() const { return !m_preWalks.empty(); }
    bool isServerWalking() const { return m_serverWalking; }
    bool isAutoWalking() const { return m_autoWalkDestination != Position(); }
    // Searches a path from the server position and hands it to the session; always true.
    bool autoWalk(const Position& destination, bool retry = false);
    void stopAutoWalk();

    // The last predicted position while a prediction is pending, else the server position.
    Position getPosition() override;
    // The position the server last gave, whatever is predicted.
    const Position& getServerPosition() const { return m_position; }
    // The predicted positions, oldest first.
    const std::deque<Position>& getPreWalks() const { return m_preWalks; }
    // Drops the prediction (a map description placed the player).
    void clearPreWalks() { m_preWalks.clear(); }
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    uint8_t getAutoWalkRetries() const { return m_autoWalkRetries; }
    int64_t getWalkLockExpiration() const { return m_walkLockExpiration; }

    // The session's walking limits: how many steps may be predicted ahead of the server (0: one at
    // a time, each confirmed first) and the last round trip in ms (-1 before the first).
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }
    void setPing(int64_t ping) { m_ping = ping; }

private:
    // The skill's record; null, after logging InvalidSkill, for a skill above 16.
    const SkillInfo* findSkill(Qmr::Skill skill) const;
    // The player as a shared pointer, for the actions it schedules.
    LocalPlayerPtr selfPlayer();
    // The current step duration (rule 5 of canWalk); 0 at speed 0.
    uint16_t currentStepDuration();
    // Schedules autoWalk(destination, true) after `delay` ms.
    void scheduleAutoWalkRetry(int delay);
    void cancelAutoWalkRetry();
    void cancelAdjustInvalidPosEvent();
    // The path search's answer to the auto-walk.
    void onAutoWalkPath(const PathFindResult& result);

    Position m_autoWalkDestination;
    std::deque<Position> m_preWalks;
    ScheduledEventPtr m_adjustInvalidPosEvent;
    ScheduledEventPtr m_autoWalkRetryEvent;
    int64_t m_walkLockExpiration = 0;
    bool m_premium = false;
    bool m_known = false;
    bool m_serverWalking = false;
    std::array<ItemPtr, 16> m_inventory;
    std::array<SkillInfo, 17> m_skills;
    std::vector<uint16_t> m_spells;
    std::unordered_map<uint8_t, uint64_t> m_resourceBalances;
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::map<uint8_t, uint16_t> m_experienceRates;
    InventoryCounts m_inventoryCounts;
    uint8_t m_autoWalkRetries = 0;
    uint8_t m_walkMaxSteps = 1;
    int64_t m_ping = -1;
    uint64_t m_states = 0;
    uint16_t m_blessings = 0;
    uint32_t m_freeCapacity = 0;
    uint32_t m_totalCapacity = 0;
    uint32_t m_health = 0;
    uint32_t m_maxHealth = 0;
    uint64_t m_experience = 0;
    uint16_t m_level = 0;
    uint8_t m_levelPercent = 0;
    uint32_t m_mana = 0;
    uint32_t m_maxMana = 0;
    uint32_t m_manaShield = 0;
    uint32_t m_maxManaShield = 0;
    uint16_t m_magicLevel = 0;
    uint16_t m_magicLevelPercent = 0;
    uint16_t m_baseMagicLevel = 0;
    uint8_t m_soul = 0;
    uint16_t m_stamina = 0;
    uint16_t m_regenerationTime = 0;
    uint16_t m_offlineTrainingTime = 0;
    uint16_t m_storeExpBoostTime = 0;
    uint8_t m_attackElement = 0;
    uint8_t m_convertedDamageElement = 0;
    uint16_t m_flatDamageHealing = 0;
    uint16_t m_attackValue = 0;
    std::array<uint16_t, 3> m_defenseInfo{};
    double m_convertedDamage = 0.0;
    std::array<double, 5> m_imbuements{};
    std::array<double, 2> m_defenseInfoDoubles{};
    std::array<double, 3> m_forgeBonuses{};
};
