/*
 * Checks the state a local player keeps and the script events its setters raise. Most tests hook
 * Lua handlers onto the player, call setters and compare the text that events() hands back, which
 * holds what was raised since the last read; the balance test collects its own string, because
 * that event goes to the g_game table. The rest cover refused indices, item counting, sight, and
 * how death or a state change acts on a walk in progress. The fixture builds a new player at (100,
 * 100, 7) for each test, but the calls within a test build on each other, so their order matters.
 */
#include "game/world/LocalPlayer.h"

#include "tests/game/world/LocalPlayerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class LocalPlayerState : public LocalPlayerTest
{
};

TEST_F(LocalPlayerState, SettersRaiseOnceOnAChangeWithTheNewValuesFirst)
{
    // The recorded text lists an event's arguments in call order, so the expected strings below
    // pin both the values and their positions.
    record(player, {"onHealthChange", "onManaChange", "onManaShieldChange", "onFreeCapacityChange",
                    "onTotalCapacityChange", "onExperienceChange", "onLevelChange", "onMagicLevelChange",
                    "onBaseMagicLevelChange", "onSoulChange", "onStaminaChange", "onRegenerationChange",
                    "onOfflineTrainingChange", "onBlessingsChange", "onPremiumChange", "onVocationChange",
                    "onSkillChange", "onBaseSkillChange", "onStatesChange", "onExperienceRateChange",
                    "onFlatDamageHealingChange", "onAttackInfoChange", "onConvertedDamageChange",
                    "onImbuementsChange", "onDefenseInfoChange", "onForgeBonusesChange"});
    const struct
    {
        const char* name;
        std::function<void()> set;
        // The text expected after the setter ran twice. Empty means that none of the recorded
        // events was raised.
        std::string event;
    } cases[] = {
        {"health", [&] { player->setHealth(100, 200); }, "onHealthChange(100,200,0,0)"},
        {"mana", [&] { player->setMana(5, 9); }, "onManaChange(5,9,0,0)"},
        {"mana shield", [&] { player->setManaShield(0, 9); }, "onManaShieldChange(0,9,0,0)"},
        {"free capacity", [&] { player->setFreeCapacity(70); }, "onFreeCapacityChange(70,0)"},
        {"total capacity", [&] { player->setTotalCapacity(80); }, "onTotalCapacityChange(80,0)"},
        {"experience", [&] { player->setExperience(5000000000ull); }, "onExperienceChange(5000000000,0)"},
        {"level", [&] { player->setLevel(5, 30); }, "onLevelChange(5,30,0,0)"},
        {"level percent", [&] { player->setLevel(5, 40); }, "onLevelChange(5,40,5,30)"},
        {"magic level", [&] { player->setMagicLevel(3, 12); }, "onMagicLevelChange(3,12,0,0)"},
        {"base magic level", [&] { player->setBaseMagicLevel(2); }, "onBaseMagicLevelChange(2,0)"},
        {"soul", [&] { player->setSoul(100); }, "onSoulChange(100,0)"},
        {"stamina", [&] { player->setStamina(2520); }, "onStaminaChange(2520,0)"},
        {"regeneration", [&] { player->setRegenerationTime(30); }, "onRegenerationChange(30,0)"},
        {"offline training", [&] { player->setOfflineTrainingTime(60); }, "onOfflineTrainingChange(60,0)"},
        {"store boost", [&] { player->setStoreExpBoostTime(10); }, ""},
        {"blessings", [&] { player->setBlessings(3); }, "onBlessingsChange(3,0)"},
        {"premium", [&] { player->setPremium(true); }, "onPremiumChange(true)"},
        {"vocation", [&] { player->setVocation(4); }, "onVocationChange(4,0)"},
        {"skill", [&] { player->setSkill(Qmr::Skill::Extra16, 10, 50); }, "onSkillChange(16,10,50,0,0)"},
        {"base skill", [&] { player->setBaseSkill(Qmr::Skill::Basic0, 12); }, "onBaseSkillChange(0,12,0)"},
        {"states", [&] { player->setStates(3); }, "onStatesChange(3,0)"},
        {"experience rate", [&] { player->setExperienceRate(Qmr::ExperienceRate_t::Rate2, 150); },
         "onExperienceRateChange(2,150)"},
        {"flat damage", [&] { player->setFlatDamageHealing(7); }, "onFlatDamageHealingChange(7)"},
        {"attack element", [&] { player->setAttackInfo(0, 3); }, "onAttackInfoChange(0,3)"},
        {"converted damage", [&] { player->setConvertedDamage(0.5, 0); }, "onConvertedDamageChange(0.5,0)"},
        {"imbuements", [&] { player->setImbuements({0, 0, 0, 0, 0.25}); }, "onImbuementsChange(0,0,0,0,0.25)"},
        {"defense", [&] { player->setDefenseInfo(1, 2, 0.5, 0.25, 3); }, "onDefenseInfoChange(1,2,0.5,0.25,3)"},
        {"forge", [&] { player->setForgeBonuses({0, 1.5, 0}); }, "onForgeBonusesChange(0,1.5,0)"},
    };
    // The cases share one player and run in order: "level percent" expects the old values 5,30
    // that "level" left behind, so moving or dropping a case can change what a later one sees.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // The second call passes equal values and must stay silent. The events are read only after
        // both calls, so a repeated raise would show up as a second entry and fail the comparison.
        c.set();
        EXPECT_EQ(events(), c.event);
    }
    // A type without a rate reads 0: setting 0 is no change.
    player->setExperienceRate(Qmr::ExperienceRate_t::Rate0, 0);
    EXPECT_EQ(events(), "");
    EXPECT_EQ(player->getHealth(), 100u);
    EXPECT_EQ(player->getLevelPercent(), 40);
    EXPECT_EQ(player->getSkillLevelPercent(Qmr::Skill::Extra16), 50);
    // The store boost raised no recorded event, so reading it back is what shows that the value
    // was stored.
    EXPECT_EQ(player->getStoreExpBoostTime(), 10);
}

TEST_F(LocalPlayerState, ListsAndTablesAreComparedWhole)
{
    setGlobal("recorded", player);
    // The handlers append to the global events table that events() reads. They log the spell
    // lists' lengths and the absorb value under key 3 instead of whole tables.
    run("events = {}\n"
        "function recorded:onSpellsChange(new, old) events[#events + 1] = #new .. '/' .. #old end\n"
        "function recorded:onCombatAbsorbValuesChange(t) events[#events + 1] = 'absorb' .. t[3] end");
    player->setSpells({1, 2});
    player->setSpells({1, 2});
    // Same length and same spells in another order still counts as a change, which gives the
    // second entry, 2/2.
    player->setSpells({2, 1});
    player->setCombatAbsorbValues({{3, 0.5}});
    player->setCombatAbsorbValues({{3, 0.5}});
    // The key stays 3 and only its value moves from 0.5 to 0.75, so comparing keys or sizes alone
    // would miss this change.
    player->setCombatAbsorbValues({{3, 0.75}});
    EXPECT_EQ(events(), "2/0 2/2 absorb0.5 absorb0.75");
}

TEST_F(LocalPlayerState, InventorySlotsCompareByIdentity)
{
    setGlobal("recorded", player);
    run("events = {}\n"
        "function recorded:onInventoryChange(slot, item, old)\n"
        "  events[#events + 1] = slot .. ':' .. (item and item:getId() or 'nil') .. ':' .. (old and old:getId() or "
        "'nil')\n"
        "end");
    const ItemPtr first = item(1);
    player->setInventoryItem(Qmr::InventorySlot::Slot3, first);
    player->setInventoryItem(Qmr::InventorySlot::Slot3, first);
    // A different object with the same id and count still raises, giving 3:1:1, whereas setting
    // the same pointer again above did not.
    player->setInventoryItem(Qmr::InventorySlot::Slot3, item(1));
    player->setInventoryItem(Qmr::InventorySlot::Slot3, nullptr);
    EXPECT_EQ(events(), "3:1:nil 3:1:1 3:nil:1");
}

// The getters refuse what the setters refuse instead of reading past the records.
TEST_F(LocalPlayerState, SkillsAndSlotsOutsideTheTablesLogAndChangeNothing)
{
    record(player, {"onSkillChange", "onBaseSkillChange", "onInventoryChange"});
    LogCapture log;
    // Skill 16 is accepted in the first test, so 17 is the first number past it.
    player->setSkill(Qmr::Skill(17), 1, 1);
    player->setBaseSkill(Qmr::Skill(200), 1);
    player->setInventoryItem(Qmr::InventorySlot(16), item(1));
    EXPECT_EQ(player->getSkillLevel(Qmr::Skill(17)), 0);
    EXPECT_EQ(player->getSkillBaseLevel(Qmr::Skill(17)), 0);
    EXPECT_EQ(player->getSkillLevelPercent(Qmr::Skill(17)), 0);
    EXPECT_EQ(player->getInventoryItem(Qmr::InventorySlot(16)), nullptr);
    const std::string text = log.take();
    // Five skill errors: the two setters and the three getters each log once. The two slot errors
    // come from one setter and one getter.
    EXPECT_EQ(countOccurrences(text, "ERROR: invalid skill"), 5u) << text;
    EXPECT_EQ(countOccurrences(text, "ERROR: invalid slot"), 2u) << text;
    EXPECT_EQ(events(), "");
}

TEST_F(LocalPlayerState, InventoryCountPrefersTheServerThenCountsSlotsAndOpenContainers)
{
    EXPECT_EQ(player->getInventoryCount(2, 0), 0);
    player->setInventoryItem(Qmr::InventorySlot::Slot0, item(2, 100));
    player->setInventoryItem(Qmr::InventorySlot::Slot1, item(2, 100, 1)); // another tier
    auto container = std::make_shared<Container>(0, 8, "bag", item(1), false, true, false, 2, 0);
    container->onAddItem(item(3, 40), 0);
    container->onAddItem(item(2, 1), 0);
    g_map.setContainer(0, container);
    g_map.setContainer(1, nullptr);
    // 100 in slot 0 plus 1 in the open container. The 100 in slot 1 are of tier 1 and do not count
    // towards tier 0.
    EXPECT_EQ(player->getInventoryCount(2, 0), 101);
    EXPECT_EQ(player->getInventoryCount(3, 0), 1); // not stackable: one, whatever its count
    EXPECT_EQ(player->getInventoryCount(0, 0), 0);
    EXPECT_TRUE(player->hasEquippedItemId(2, 1));
    EXPECT_FALSE(player->hasEquippedItemId(3, 0)); // only in the container
    EXPECT_FALSE(player->hasEquippedItemId(0, 0));

    // The server's table wins, even with 0.
    player->setInventoryCounts({{{2, 0}, 7}, {{3, 0}, 0}});
    EXPECT_EQ(player->getInventoryCount(2, 0), 7);
    EXPECT_EQ(player->getInventoryCount(3, 0), 0);
    // The table has no entry for id 2 at tier 1, so this key falls back to counting and finds the
    // stack in slot 1.
    EXPECT_EQ(player->getInventoryCount(2, 1), 100);

    // Two full stacks saturate.
    player->setInventoryItem(Qmr::InventorySlot::Slot2, item(2, 65500, 1));
    // 100 + 65500 is 65600, which is past the 16-bit limit; wrapping around would give 64.
    EXPECT_EQ(player->getInventoryCount(2, 1), 65535);
}

TEST_F(LocalPlayerState, BalancesRaiseOnTheGameTableAndMoneyIsTypesZeroAndOne)
{
    run("g_game = {}\nbalances = ''\n"
        "function g_game.onResourcesBalanceChange(b, o, t) balances = balances .. b .. '/' .. o .. '/' .. t .. ' ' end");
    // A balance that was never set reads as 0, so setting 0 is no change and adds nothing to the
    // string.
    player->setResourceBalance(Qmr::ResourceTypes_t::Resource1, 0);
    player->setResourceBalance(Qmr::ResourceTypes_t::Resource0, 5);
    player->setResourceBalance(Qmr::ResourceTypes_t::Resource1, 7);
    player->setResourceBalance(Qmr::ResourceTypes_t::CoinBalance90, 100);
    player->setResourceBalance(Qmr::ResourceTypes_t::CoinBalance90, 100);
    player->setResourceBalance(Qmr::ResourceTypes_t::Resource0, 6);
    EXPECT_EQ(eval("balances"), "5/0/0 7/0/1 100/0/90 6/5/0 ");
    // 6 of type 0 plus 7 of type 1; the 100 of type 90 stay out of the sum.
    EXPECT_EQ(player->getTotalMoney(), 13u);
    EXPECT_EQ(player->getResourceBalance(Qmr::ResourceTypes_t::CoinBalance93), 0u);
}

TEST_F(LocalPlayerState, SightIsTheServerFloorWithinTheAwareRange)
{
    // The default range is 8 left, 6 top.
    g_map.resetAwareRange();
    const struct
    {
        Position position;
        // The edge of the range is already out of sight: from x 100, 107 is seen and 108 is not,
        // and y 94, six rows up, is not seen either. Other floors are refused even at the player's
        // own x and y.
        bool seen;
    } cases[] = {
        {{107, 100, 7}, true}, {{93, 105, 7}, true},  {{108, 100, 7}, false},
        {{100, 94, 7}, false}, {{100, 100, 6}, false}, {{100, 100, 8}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position.toString());
        EXPECT_EQ(player->hasSight(c.position), c.seen);
    }
    // A predicted step does not move the sight.
    player->setSpeed(750);
    player->preWalk(Qmr::Direction::West);
    // Measured from the predicted tile (99, 100, 7), x 107 would be 8 columns away and out of
    // sight.
    EXPECT_TRUE(player->hasSight(Position(107, 100, 7)));
}

TEST_F(LocalPlayerState, DeathWhilePreWalkingEndsTheStepAndLocksWalking)
{
    record(player, {"onWalkFinish", "onHealthChange"});
    player->setSpeed(750);
    player->setHealth(50, 100);
    player->preWalk(Qmr::Direction::East);
    ASSERT_TRUE(player->isWalking());
    // Discards the events of the setup, so that the next read holds only what the death raised.
    events();
    at(20);
    player->setHealthPercent(0);
    player->setHealth(0, 100);
    // The health event comes first and the end of the step follows it.
    EXPECT_EQ(events(), "onHealthChange(0,100,50,100) onWalkFinish()");
    EXPECT_FALSE(player->isWalking());
    // The death happens at 20 and the lock runs for 250 ms from there.
    EXPECT_EQ(player->getWalkLockExpiration(), 270);
    EXPECT_FALSE(player->canWalk(true)); // dead
    // The same values again run nothing.
    player->unlockWalk();
    // The lock was lifted just before, so a setter that handled death again on unchanged values
    // would lock walking once more.
    player->setHealth(0, 100);
    EXPECT_FALSE(player->isWalkLocked());
}

// The state moves the walk timer back by one step on every change while it is set.
TEST_F(LocalPlayerState, StateBit32MovesTheWalkTimerBackByAStep)
{
    player->setSpeed(750); // 200 ms steps
    player->walkTimer().restart();
    player->setStates(1);
    EXPECT_EQ(player->getWalkTicksElapsed(), 0);
    player->setStates(32);
    // The clock is not moved in this test, so the elapsed time comes from the shift alone: one
    // step of 200 ms.
    EXPECT_EQ(player->getWalkTicksElapsed(), 200);
    player->setStates(33);
    // 33 is 32 + 1: the state was already set, but the value changed, so the timer moves back by
    // another 200 ms. Repeating 33 is no change and leaves it at 400.
    EXPECT_EQ(player->getWalkTicksElapsed(), 400);
    player->setStates(33);
    EXPECT_EQ(player->getWalkTicksElapsed(), 400);
}

} // namespace
