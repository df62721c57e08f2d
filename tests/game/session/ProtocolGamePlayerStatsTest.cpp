// The player's statistics, skills, information, blessings, modes, cooldowns, passive data, resting
// area and unjustified points through the dispatch: the bytes of each layout, the values stored on
// the local player and in the session, and the events of both, in order.
#include "game/world/LocalPlayer.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using gameserver::Bytes;
using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGamePlayerStats : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        m_player = g_game.getLocalPlayer();
        for (const char* field :
             {"onExperienceRateChange", "onMagicLevelChange", "onBaseMagicLevelChange", "onHealthChange",
              "onFreeCapacityChange", "onTotalCapacityChange", "onExperienceChange", "onLevelChange", "onManaChange",
              "onManaShieldChange", "onStaminaChange", "onSoulChange", "onBaseSpeedChange", "onRegenerationChange",
              "onOfflineTrainingChange", "onSkillChange", "onBaseSkillChange", "onFlatDamageHealingChange",
              "onAttackInfoChange", "onConvertedDamageChange", "onImbuementsChange", "onDefenseInfoChange",
              "onForgeBonusesChange", "onPremiumChange", "onVocationChange", "onSpellsChange", "onBlessingsChange"})
            m_spy->watchObject(m_player, field);
        // The absorb table's keys are element numbers: shown as "element=value" in key order.
        m_spy->setObjectFunction(m_player, "onCombatAbsorbValuesChange",
                                 "local t = ... local keys = {} for k in pairs(t) do keys[#keys + 1] = k end "
                                 "table.sort(keys) local parts = {} "
                                 "for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. t[k] end "
                                 "__scriptSpy.record('onCombatAbsorbValuesChange', table.concat(parts, ' '))");
        watch({"onBlessingsChange", "onFightModeChange", "onChaseModeChange", "onSafeFightChange", "onPVPModeChange",
               "onSpellCooldown", "onSpellGroupCooldown", "onMultiUseCooldown", "onPassiveData",
               "onRestingAreaState"});
        ASSERT_EQ(run("g_game.onUnjustifiedPointsChange = function(p) __scriptSpy.record('onUnjustifiedPointsChange', "
                      "p.killsDay, p.killsDayRemaining, p.killsWeek, p.killsWeekRemaining, p.killsMonth, "
                      "p.killsMonthRemaining, p.skullTime) end",
                      0),
                  0);
        events();
    }

    void goOnline()
    {
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x0F), 0x0F));
        ASSERT_TRUE(g_game.isOnline());
        g_dispatcher.poll();
        events();
    }

    // The statistics at 1096 with every feature of the old layout: the rate as a double.
    static MsgBuilder oldStats(uint32_t health, double rate, uint8_t magicLevel)
    {
        MsgBuilder b;
        b.u8(0xA0).u32(health).u32(200).u32(12345).u32(50000).u64(10000000000ull).u16(300).u8(45);
        b.number(2, rate);
        b.u32(80).u32(90).u8(magicLevel).u8(10).u8(33).u8(100).u16(2520).u16(220).u16(60).u16(720);
        return b;
    }
    static std::vector<Feature> oldStatsFeatures()
    {
        return {Feature::HealthManaU32,       Feature::FreeCapacityU32,       Feature::TotalCapacityInStats,
                Feature::ExperienceU64,       Feature::LevelU16,              Feature::ExperienceRatesInStats,
                Feature::BaseSkillValues,     Feature::SoulInStats,           Feature::StaminaInStats,
                Feature::RegenerationInStats, Feature::OfflineTrainingInStats};
    }

    // The statistics above 1280 without features: no total capacity, no magic level, the shield.
    static MsgBuilder newStats(uint16_t manaShield, uint16_t maxManaShield)
    {
        return MsgBuilder().u8(0xA0).u16(1).u16(2).u16(3).u32(4).u8(5).u8(6).u16(7).u16(8).u16(0).u8(0).u16(
            manaShield).u16(maxManaShield);
    }

    // The skills above 1280 with ExtraSkills and CombatStatsInSkills: magic level 20 (base 18) at
    // 9999 hundredths, basic skills 10 + n at 9999 hundredths, extras 13-15, the two capacity
    // pairs, then the combat block with `absorb` entries.
    static MsgBuilder newSkills(uint32_t firstCapacity, uint32_t secondCapacity,
                                const std::vector<std::pair<uint8_t, double>>& absorb)
    {
        MsgBuilder b;
        b.u8(0xA1).u16(20).u16(18).u16(0).u16(9999);
        for (uint8_t n = 0; n < 7; ++n)
            b.u8(static_cast<uint8_t>(10 + n)).u16(0).u16(9999);
        for (uint16_t n = 13; n <= 15; ++n)
            b.u16(n).u16(static_cast<uint16_t>(n + 100));
        b.u32(firstCapacity).u32(0);
        b.u32(secondCapacity).u32(0);
        b.u16(4).u16(50).u8(2).number(2, 1.25).u8(3);
        for (int i = 1; i <= 5; ++i)
            b.number(1, i / 2.0);
        b.u16(7).u16(8).number(2, 0.5).number(2, 0.75).u16(9);
        b.u8(static_cast<uint8_t>(absorb.size()));
        for (const auto& [element, value] : absorb)
            b.u8(element).number(2, value);
        b.number(1, 0.5).number(1, 1.5).number(1, 2.5);
        return b;
    }

    LocalPlayerPtr m_player;
};

// The whole old layout: rates and magic fields apply while read, then the rest in order; the
// capacities are divided in hundredths and truncated.
TEST_F(ProtocolGamePlayerStats, OldStatisticsApplyInOrder)
{
    useVersion(1096);
    features(oldStatsFeatures());
    ASSERT_TRUE(dispatchExact(oldStats(150, 1.5, 12), 0xA0));
    EXPECT_EQ(events(), (Lines{"onExperienceRateChange(0, 150)", "onMagicLevelChange(12, 33, 0, 0)",
                               "onBaseMagicLevelChange(10, 0)", "onHealthChange(150, 200, 0, 0)",
                               "onFreeCapacityChange(123, 0)", "onTotalCapacityChange(500, 0)",
                               "onExperienceChange(10000000000, 0)", "onLevelChange(300, 45, 0, 0)",
                               "onManaChange(80, 90, 0, 0)", "onStaminaChange(2520, 0)", "onSoulChange(100, 0)",
                               "onBaseSpeedChange(220, 0)", "onRegenerationChange(60, 0)",
                               "onOfflineTrainingChange(720, 0)"}));
    EXPECT_EQ(m_player->getExperienceRate(Qmr::ExperienceRate_t::Rate0), 150);

    // Cut short, only the rate and the magic fields apply.
    Bytes cut = oldStats(160, 2.0, 13).build();
    cut.pop_back();
    const Lines lines = dispatch(cut);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(isEofFailure(lines[0]));
    EXPECT_EQ(events(), (Lines{"onExperienceRateChange(0, 200)", "onMagicLevelChange(13, 33, 12, 33)"}));
    EXPECT_EQ(m_player->getHealth(), 150u);

    // Without BaseSkillValues the base magic level is the magic level and the base speed 0; 99
    // hundredths of capacity are 0.
    useVersion(1098);
    features({});
    MsgBuilder plain;
    plain.u8(0xA0).u16(150).u16(200).u16(99).u32(5).u8(6).u8(7).u16(8).u16(9).u8(14).u8(50).u16(30).u8(0);
    ASSERT_TRUE(dispatchExact(plain, 0xA0));
    EXPECT_EQ(m_player->getFreeCapacity(), 0u);
    EXPECT_EQ(m_player->getTotalCapacity(), 0u);
    EXPECT_EQ(m_player->getBaseMagicLevel(), 14);
    EXPECT_EQ(m_player->getBaseSpeed(), 0);
    EXPECT_EQ(m_player->getStoreExpBoostTime(), 30);
}

// Five u16 rates up to 1280; four above, Rate1 kept.
TEST_F(ProtocolGamePlayerStats, ExperienceRatesByVersion)
{
    const auto rates = [this] {
        std::string text;
        for (uint8_t rate = 0; rate <= 4; ++rate)
            text += std::to_string(m_player->getExperienceRate(Qmr::ExperienceRate_t(rate))) + " ";
        return text;
    };
    useVersion(1100);
    features({Feature::ExperienceRatesInStats});
    MsgBuilder b;
    b.u8(0xA0).u16(1).u16(1).u16(0).u32(0).u8(0).u8(0).u16(10).u16(11).u16(12).u16(13).u16(14);
    b.u16(0).u16(0).u8(0).u8(0).u16(0).u8(0);
    ASSERT_TRUE(dispatchExact(b, 0xA0));
    EXPECT_EQ(rates(), "10 11 12 13 14 ");

    useVersion(1300);
    features({Feature::ExperienceRatesInStats});
    MsgBuilder c;
    c.u8(0xA0).u16(1).u16(1).u16(0).u32(0).u8(0).u8(0).u16(20).u16(22).u16(23).u16(24);
    c.u16(0).u16(0).u16(0).u8(0).u16(0).u16(0);
    ASSERT_TRUE(dispatchExact(c, 0xA0));
    EXPECT_EQ(rates(), "20 11 22 23 24 ");
}

// The old layout's rate: a NaN or a product no 64-bit integer holds gives 0, never an undefined
// conversion; in range the truncated product is cut to 16 bits.
TEST_F(ProtocolGamePlayerStats, ExperienceRateConversionIsRangeChecked)
{
    struct Case
    {
        double rate;
        uint16_t expected;
    };
    const std::vector<Case> cases = {{1.5, 150},
                                     {0.019, 1},
                                     {-0.015, 65535},
                                     {655.37, 1},
                                     {std::numeric_limits<double>::quiet_NaN(), 0},
                                     {1e300, 0},
                                     {-1e300, 0},
                                     {std::numeric_limits<double>::infinity(), 0},
                                     {9.3e16, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(ProtocolGame::experienceRateFromDouble(c.rate), c.expected);
    }
}

// Above 1280 the statistics set total capacity to 0 and carry the mana shield; at 1280 the shield
// resets to 0/0. The skills then set the magic level and twice the total capacity.
TEST_F(ProtocolGamePlayerStats, StatisticsAndSkillsShareTheirValuesAbove1280)
{
    m_player->setTotalCapacity(500);
    m_player->setMagicLevel(3, 4);
    useVersion(1281);
    events();
    ASSERT_TRUE(dispatchExact(newStats(5, 6), 0xA0));
    Lines recorded = events();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "onTotalCapacityChange(0, 500)"), recorded.end());
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "onManaShieldChange(5, 6, 0, 0)"), recorded.end());
    EXPECT_EQ(m_player->getMagicLevel(), 3);

    features({Feature::ExtraSkills, Feature::CombatStatsInSkills});
    ASSERT_TRUE(dispatchExact(newSkills(700, 800, {}), 0xA1));
    recorded = events();
    const Lines capacity = [&] {
        Lines found;
        for (const std::string& line : recorded)
            if (line.starts_with("onTotalCapacityChange"))
                found.push_back(line);
        return found;
    }();
    EXPECT_EQ(capacity, (Lines{"onTotalCapacityChange(700, 0)", "onTotalCapacityChange(800, 700)"}));
    EXPECT_EQ(m_player->getMagicLevel(), 20);
    EXPECT_EQ(m_player->getMagicLevelPercent(), 99);
    EXPECT_EQ(m_player->getBaseMagicLevel(), 18);
    for (uint8_t n = 0; n < 7; ++n) {
        EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill(n)), 10 + n);
        EXPECT_EQ(m_player->getSkillBaseLevel(Qmr::Skill(n)), 10 + n);
        EXPECT_EQ(m_player->getSkillLevelPercent(Qmr::Skill(n)), 99);
    }
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Extra15), 15);
    EXPECT_EQ(m_player->getSkillBaseLevel(Qmr::Skill::Extra15), 115);
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Extra16), 0);

    useVersion(1280);
    ASSERT_TRUE(dispatchExact(
        MsgBuilder().u8(0xA0).u16(1).u16(2).u16(3).u32(4).u8(5).u8(6).u16(7).u16(8).u8(1).u8(2).u16(0).u8(0), 0xA0));
    recorded = events();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "onManaShieldChange(0, 0, 5, 6)"), recorded.end());
    EXPECT_EQ(m_player->getManaShield(), 0u);
}

// The combat figures: one event per changed group, none when a message repeats them; the absorb
// list keeps the last value of a repeated element, and an empty list empties the table.
TEST_F(ProtocolGamePlayerStats, CombatFiguresChangeAndNotify)
{
    useVersion(1281);
    features({Feature::ExtraSkills, Feature::CombatStatsInSkills});
    ASSERT_TRUE(dispatchExact(newSkills(700, 800, {{3, 1.5}, {1, 0.25}, {3, 2.5}}), 0xA1));
    Lines recorded = events();
    const Lines combat(recorded.end() - 7, recorded.end());
    EXPECT_EQ(combat, (Lines{"onFlatDamageHealingChange(4)", "onAttackInfoChange(50, 2)",
                             "onConvertedDamageChange(1.25, 3)", "onImbuementsChange(0.5, 1, 1.5, 2, 2.5)",
                             "onDefenseInfoChange(7, 8, 0.5, 0.75, 9)", "onCombatAbsorbValuesChange(1=0.25 3=2.5)",
                             "onForgeBonusesChange(0.5, 1.5, 2.5)"}));

    ASSERT_TRUE(dispatchExact(newSkills(700, 800, {{1, 0.25}, {3, 2.5}}), 0xA1));
    EXPECT_EQ(events(), (Lines{"onTotalCapacityChange(700, 800)", "onTotalCapacityChange(800, 700)"}));

    ASSERT_TRUE(dispatchExact(newSkills(700, 800, {}), 0xA1));
    recorded = events();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "onCombatAbsorbValuesChange()"), recorded.end());
    EXPECT_TRUE(m_player->getCombatAbsorbValues().empty());
    ASSERT_TRUE(dispatchExact(newSkills(700, 800, {}), 0xA1));
    recorded = events();
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const std::string& line) { return line.starts_with("onCombatAbsorb"); }),
              0);

    // A NaN never equals what is stored, itself included.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_player->setConvertedDamage(nan, 3);
    m_player->setConvertedDamage(nan, 3);
    EXPECT_EQ(events().size(), 2u);
}

// The old skills layout: u8 levels and percents, base levels with BaseSkillValues, the special
// skills (10 and 12 only with AllSpecialSkills) and the extra byte.
TEST_F(ProtocolGamePlayerStats, OldSkillsLayouts)
{
    features({Feature::SkillLevelU16, Feature::BaseSkillValues, Feature::SpecialSkills, Feature::SkillsExtraByte});
    MsgBuilder b;
    b.u8(0xA1);
    for (uint8_t n = 0; n < 7; ++n)
        b.u16(static_cast<uint16_t>(300 + n)).u8(static_cast<uint8_t>(n)).u8(static_cast<uint8_t>(50 + n));
    for (uint16_t skill : {7, 8, 9, 11})
        b.u16(skill).u16(static_cast<uint16_t>(skill * 2));
    b.u8(0);
    ASSERT_TRUE(dispatchExact(b, 0xA1));
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Basic6), 306);
    EXPECT_EQ(m_player->getSkillBaseLevel(Qmr::Skill::Basic6), 6);
    EXPECT_EQ(m_player->getSkillLevelPercent(Qmr::Skill::Basic6), 56);
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Special11), 11);
    EXPECT_EQ(m_player->getSkillBaseLevel(Qmr::Skill::Special11), 22);
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Special10), 0);

    features({Feature::SpecialSkills, Feature::AllSpecialSkills});
    MsgBuilder c;
    c.u8(0xA1);
    for (uint8_t n = 0; n < 7; ++n)
        c.u8(1).u8(2);
    for (uint16_t skill = 7; skill <= 12; ++skill)
        c.u16(skill).u16(skill);
    ASSERT_TRUE(dispatchExact(c, 0xA1));
    EXPECT_EQ(m_player->getSkillBaseLevel(Qmr::Skill::Basic6), 1);
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Special12), 12);

    // Above 1331 the extra skills carry skill 16.
    useVersion(1332);
    features({Feature::ExtraSkills});
    MsgBuilder d;
    d.u8(0xA1).u16(1).u16(1).u16(0).u16(0);
    for (uint8_t n = 0; n < 7; ++n)
        d.u8(1).u16(0).u16(0);
    for (uint16_t skill = 13; skill <= 16; ++skill)
        d.u16(skill).u16(skill);
    d.u32(1).u32(0);
    ASSERT_TRUE(dispatchExact(d, 0xA1));
    EXPECT_EQ(m_player->getSkillLevel(Qmr::Skill::Extra16), 16);
}

// The player information: premium (new value only), vocation, and the spell list, which raises
// its event for any change of order and none for the same list.
TEST_F(ProtocolGamePlayerStats, PlayerInformationAndSpells)
{
    const auto info = [](std::vector<uint16_t> spells) {
        MsgBuilder b;
        b.u8(0x9F).u8(1).u32(99).u8(4).u8(0).u16(static_cast<uint16_t>(spells.size()));
        for (uint16_t spell : spells)
            b.u16(spell);
        return b;
    };
    features({Feature::PremiumExpiryField, Feature::PlayerInfoExtraByte, Feature::SpellIdU16});
    ASSERT_TRUE(dispatchExact(info({300, 2}), 0x9F));
    EXPECT_EQ(events(), (Lines{"onPremiumChange(true)", "onVocationChange(4, 0)", "onSpellsChange({300, 2}, {})"}));
    ASSERT_TRUE(dispatchExact(info({300, 2}), 0x9F));
    EXPECT_EQ(events(), Lines{});
    ASSERT_TRUE(dispatchExact(info({2, 300}), 0x9F));
    EXPECT_EQ(events(), Lines{"onSpellsChange({2, 300}, {300, 2})"});

    // Without features: no expiry, no extra byte, u8 ids; above 1280 a dropped byte at the end.
    useVersion(1281);
    features({});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x9F).u8(0).u8(4).u16(1).u8(7).u8(0), 0x9F));
    EXPECT_EQ(events(), (Lines{"onPremiumChange(false)", "onSpellsChange({7}, {2, 300})"}));
}

// Blessings: the player's event on a change only, the session's on every message with the extra
// byte from 1200 on.
TEST_F(ProtocolGamePlayerStats, BlessingsLocalOnChangeGlobalAlways)
{
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x9C).u16(3), 0x9C));
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x9C).u16(3), 0x9C));
    EXPECT_EQ(events(), (Lines{"onBlessingsChange(3, 0)", "onBlessingsChange(3, 0)", "onBlessingsChange(3, 0)"}));
    useVersion(1200);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0x9C).u16(3).u8(9), 0x9C));
    EXPECT_EQ(events(), Lines{"onBlessingsChange(3, 9)"});
    EXPECT_EQ(m_player->getBlessings(), 3);
}

// The four mode events on every message; without PvpModeByte the PvP mode is 0.
TEST_F(ProtocolGamePlayerStats, ModesAlwaysRaiseAllFourEvents)
{
    features({Feature::PvpModeByte});
    const Lines expected{"onFightModeChange(1)", "onChaseModeChange(1)", "onSafeFightChange(false)",
                         "onPVPModeChange(2)"};
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xA7).u8(1).u8(1).u8(0).u8(2), 0xA7));
    EXPECT_EQ(events(), expected);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xA7).u8(1).u8(1).u8(0).u8(2), 0xA7));
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(g_game.getFightMode(), Qmr::FightModes::Offensive);
    EXPECT_EQ(g_game.getChaseMode(), Qmr::ChaseModes::Chase);
    EXPECT_FALSE(g_game.isSafeFight());
    EXPECT_EQ(g_game.getPVPMode(), Qmr::PVPModes::Pvp2);

    features({});
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xA7).u8(3).u8(0).u8(1), 0xA7));
    EXPECT_EQ(events(), (Lines{"onFightModeChange(3)", "onChaseModeChange(0)", "onSafeFightChange(true)",
                               "onPVPModeChange(0)"}));
    EXPECT_EQ(g_game.getPVPMode(), Qmr::PVPModes::Pvp0);
}

// Cooldowns, passive data and the resting area pass their values on; a passive kind other than 0
// and 1 reads nothing more.
TEST_F(ProtocolGamePlayerStats, CooldownsPassiveDataAndRestingArea)
{
    struct Case
    {
        std::vector<Feature> features;
        MsgBuilder message;
        Lines events;
    };
    const std::vector<Case> cases = {
        {{}, MsgBuilder().u8(0xA4).u8(5).u32(1000), {"onSpellCooldown(5, 1000)"}},
        {{Feature::SpellIdU16}, MsgBuilder().u8(0xA4).u16(300).u32(4000000000u), {"onSpellCooldown(300, 4000000000)"}},
        {{}, MsgBuilder().u8(0xA5).u8(2).u32(1500), {"onSpellGroupCooldown(2, 1500)"}},
        {{}, MsgBuilder().u8(0xA6).u32(900), {"onMultiUseCooldown(900)"}},
        {{}, MsgBuilder().u8(0x5E).u8(9).u8(0).u32(1).u32(2).u8(1), {"onPassiveData(1, 2, true)"}},
        {{}, MsgBuilder().u8(0x5E).u8(9).u8(1).u8(1).u8(2), {}},
        {{}, MsgBuilder().u8(0x5E).u8(9).u8(2), {}},
        {{}, MsgBuilder().u8(0xA9).u8(1).u8(0).string("rest"), {"onRestingAreaState(1, 0, rest)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.build().front());
        features(c.features);
        ASSERT_TRUE(dispatchExact(c.message, c.message.build().front()));
        EXPECT_EQ(events(), c.events);
    }
}

// The counters are read always and applied only online with UnjustifiedStatsApplied, and only when
// one differs; the script value carries them.
TEST_F(ProtocolGamePlayerStats, UnjustifiedPointsOnlyOnlineWithTheFeature)
{
    const MsgBuilder points = MsgBuilder().u8(0xB7).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7);
    features({Feature::UnjustifiedStatsApplied});
    ASSERT_TRUE(dispatchExact(points, 0xB7));
    EXPECT_EQ(g_game.getUnjustifiedPoints(), UnjustifiedPoints{});
    goOnline();
    features({});
    ASSERT_TRUE(dispatchExact(points, 0xB7));
    EXPECT_EQ(g_game.getUnjustifiedPoints(), UnjustifiedPoints{});
    features({Feature::UnjustifiedStatsApplied});
    ASSERT_TRUE(dispatchExact(points, 0xB7));
    ASSERT_TRUE(dispatchExact(points, 0xB7));
    EXPECT_EQ(events(), Lines{"onUnjustifiedPointsChange(1, 2, 3, 4, 5, 6, 7)"});
    EXPECT_EQ(eval("g_game.getUnjustifiedPoints().skullTime .. ' ' .. g_game.getUnjustifiedPoints().killsWeek"),
              "7 3");
}
