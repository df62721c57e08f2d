// The cyclopedia's character information tabs, item details and house list through the dispatch of
// a logged-in protocol: each tab's layout by feature and version, the tables the scripts receive
// key by key, and the frames that end after two bytes.
#include "tests/game/session/ProtocolGameKeyedFixture.h"

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

// Each test builds a message by hand, dispatches it and compares the script calls, rendered as
// text, with a literal line. Filler such as 0xEE, 0xBEEF or 0xBA5E stands where the reader must
// take bytes and pass nothing on: it appears in no expected line, so a value read from the wrong
// place shows up at once. The other values mostly count upwards, so a number in the expected line
// leads back to its position in the message.
class ProtocolGameCyclopedia : public ProtocolGameKeyedFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameKeyedFixture::SetUp();
        // These twelve names are the callbacks spelled out in the expected lines below. Tabs 0 and
        // 11 and the house list have no entry here, because their tests expect no call at all.
        watch({"onParseCyclopediaCharacterGeneralStats", "onParseCyclopediaCharacterCombatStats",
               "onCyclopediaCharacterOffenceStats", "onCyclopediaCharacterDefenceStats",
               "onCyclopediaCharacterMiscStats", "onCyclopediaCharacterRecentDeaths",
               "onCyclopediaCharacterRecentKills", "onUpdateCyclopediaCharacterItemSummary",
               "onParseCyclopediaCharacterAppearances", "onParseCyclopediaStoreSummary",
               "onParseCyclopediaCharacterBadges", "onParseItemDetail"});
    }

    // Starts a 0xDA message with error 0, the value that lets the reader go on to the tab's
    // layout. It returns by value, so a test can keep the builder under a name or chain straight
    // on; the move hands over the temporary's contents before it dies at the end of the statement.
    static MsgBuilder tab(uint8_t type) { return std::move(MsgBuilder().u8(0xDA).u8(type).u8(0)); }

    // The item as the readers' catalogue of 1098 sends it: the id, and a count for the stackable one.
    void item(MsgBuilder& b, uint16_t id) const
    {
        b.u16(id);
        // The extra byte has to match what the reader expects for this id. With a byte too many or
        // too few, the fields after the item would be read from shifted positions.
        if (id == stackableItem())
            b.u8(1);
    }
};

// A non-zero error and the types without a layout end the message after its two bytes.
TEST_F(ProtocolGameCyclopedia, FrameEndsAfterTwoBytes)
{
    struct Case
    {
        uint8_t type;
        uint8_t error;
    };
    // Type 1 has a layout and is cut off by its error alone, and 13 with error 7 shows that the
    // error need not be 1. The five types with error 0 are cut off by having no layout.
    for (const Case c : {Case{1, 1}, Case{5, 0}, Case{9, 0}, Case{12, 0}, Case{16, 0}, Case{255, 0}, Case{13, 7}}) {
        SCOPED_TRACE(fmt::format("type {} error {}", c.type, c.error));
        // Nothing follows the error byte, so a reader that went on into a layout would ask for
        // bytes the frame does not hold.
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xDA).u8(c.type).u8(c.error), 0xDA));
        EXPECT_EQ(events(), Lines{});
    }
}

// Base information is read and dropped; ExtraCoinBalance adds one byte before the last text.
TEST_F(ProtocolGameCyclopedia, BaseInformationIsDropped)
{
    for (const bool extraCoin : {false, true}) {
        SCOPED_TRACE(extraCoin);
        // Both branches name the vector type because a bare braced list cannot be an operand of
        // the conditional operator. The features are set again on each pass, before the message is
        // built to match them.
        features(extraCoin ? std::vector<Feature>{Feature::ExtraCoinBalance} : std::vector<Feature>{});
        MsgBuilder b = tab(0);
        b.string("Ann").string("Knight").u16(80);
        b.u8(1).u8(10).u8(20).u8(30).u8(40); // the outfit at 1098: look type and four colours
        b.u8(1);
        if (extraCoin)
            b.u8(2);
        // The text comes directly after the optional byte. A reader that ignored the feature would
        // start the text one byte early and take the 2 as part of it.
        b.string("rest");
        ASSERT_TRUE(dispatchExact(b, 0xDA));
        EXPECT_EQ(events(), Lines{});
        // An empty log matters as much as the missing event: the tab has to be consumed without
        // complaint, not merely abandoned.
        EXPECT_EQ(m_log, Lines{});
    }
}

// The general statistics: four more bytes under ExtraCoinBalance, the seven entries with c / 100
// truncated, and the experience under "xperiencee" alone, exact at 2^53.
TEST_F(ProtocolGameCyclopedia, GeneralStats)
{
    for (const bool extraCoin : {false, true}) {
        SCOPED_TRACE(extraCoin);
        features(extraCoin ? std::vector<Feature>{Feature::ExtraCoinBalance} : std::vector<Feature>{});
        MsgBuilder b = tab(1);
        // 9007199254740992 is 2^53, the end of the range in which a double holds every integer
        // exactly, so it comes through unchanged even if the script side stores numbers as
        // doubles.
        b.u64(9007199254740992ull).u16(2).u8(3).u16(4);
        if (extraCoin)
            b.u32(0xFFFFFFFF);
        // Whether or not the four optional bytes came before, these values must land under the
        // same keys. The expected table is therefore shared by both passes and has no entry for
        // 0xFFFFFFFF.
        b.u16(5).u16(6).u16(7).u16(8).u8(9);
        b.u32(10).u32(11).u32(12).u32(13).u8(14);
        b.u16(15).u16(16).u16(17).u16(18).u16(19);
        // The three u32 are the capacities. The bytes 23 and 24 are read and dropped, which is why
        // the expected table goes from 22 straight to 25.
        b.u32(20).u32(21).u32(22).u8(23).u8(24);
        b.u16(25).u16(26).u16(27).u16(28);
        // The values sit around the truncation steps: 99 gives 0, 100 and 199 both give 1, 250
        // gives 2, and 65535, the largest u16, gives 655.
        const uint16_t thirds[7] = {250, 99, 9999, 0, 100, 199, 65535};
        // An entry is nine bytes: a dropped byte, the index, 10 + index, a dropped u16 and the
        // value to divide. The last one, with i = 6, arrives as {6, 16, 655}.
        for (int i = 0; i < 7; ++i)
            b.u8(0xEE).u16(static_cast<uint16_t>(i)).u16(static_cast<uint16_t>(10 + i)).u16(0xBEEF).u16(thirds[i]);
        // The leading 2 is the number of byte and u16 pairs that follow. The second pair holds the
        // maximum of both widths, so a narrower or signed read would change it.
        b.u8(2).u8(1).u16(300).u8(255).u16(65535);
        ASSERT_TRUE(dispatchExact(b, 0xDA));
        // The keys are compared as the scripts receive them, spelling included, so "xperiencee"
        // has to stay as it is for the test to match.
        const std::string table = keyed({{"xperiencee", "9007199254740992"},
                                         {"level", "2"},
                                         {"levelPercent", "3"},
                                         {"baseExpGain", "4"},
                                         {"lowLevelExpBonus", "5"},
                                         {"XpBoostPercent", "6"},
                                         {"staminaExpBonus", "7"},
                                         {"XpBoostBonusRemainingTime", "8"},
                                         {"canBuyXpBoost", "9"},
                                         {"health", "10"},
                                         {"maxHealth", "11"},
                                         {"mana", "12"},
                                         {"maxMana", "13"},
                                         {"soul", "14"},
                                         {"staminaMinutes", "15"},
                                         {"regenerationCondition", "16"},
                                         {"offlineTrainingTime", "17"},
                                         {"speed", "18"},
                                         {"baseSpeed", "19"},
                                         {"capacity", "20"},
                                         {"baseCapacity", "21"},
                                         {"freeCapacity", "22"},
                                         {"magicLevel", "25"},
                                         {"baseMagicLevel", "26"},
                                         {"loyaltyMagicLevel", "27"},
                                         {"magicLevelPercent", "28"}});
        EXPECT_EQ(events(), Lines{"onParseCyclopediaCharacterGeneralStats(" + table +
                                  ", {{0, 10, 2}, {1, 11, 0}, {2, 12, 99}, {3, 13, 0}, {4, 14, 1}, {5, 15, 1}, "
                                  "{6, 16, 655}}, {{1, 300}, {255, 65535}})"});
    }
}

// The combat statistics: the special skills by SpecialSkills and AllSpecialSkills, the extra skills
// to 15 at 1331 and to 16 above; the base values (0xBA5E) never reach the scripts.
TEST_F(ProtocolGameCyclopedia, CombatStatsSkillLists)
{
    // One row pairs a version and its features with the two skill lists expected from them. The
    // rest of the message is the same for all rows.
    struct Case
    {
        uint16_t version;
        std::vector<Feature> features;
        std::string special;
        std::string extra;
    };
    // SpecialSkills alone leaves out skills 10 and 12, and AllSpecialSkills brings them back. The
    // rows for 1331 and 1332 stand on either side of the version limit at which skill 16 joins the
    // extra skills.
    const std::vector<Case> cases = {
        {1098, {}, "{}", "{}"},
        {1098, {Feature::SpecialSkills}, "{{7, 107}, {8, 108}, {9, 109}, {11, 111}}", "{}"},
        {1098,
         {Feature::SpecialSkills, Feature::AllSpecialSkills},
         "{{7, 107}, {8, 108}, {9, 109}, {10, 110}, {11, 111}, {12, 112}}",
         "{}"},
        {1331, {Feature::ExtraSkills}, "{}", "{{13, 113}, {14, 114}, {15, 115}}"},
        {1332, {Feature::ExtraSkills}, "{}", "{{13, 113}, {14, 114}, {15, 115}, {16, 116}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.special + " " + c.extra + " " + std::to_string(c.version));
        // Version and features must be in place before the message is built, since the branches
        // below ask g_game which blocks to write.
        useVersion(c.version);
        features(c.features);
        MsgBuilder b = tab(2);
        if (g_game.getFeature(Feature::SpecialSkills)) {
            // A skill is sent as its value and its base, without an id, so the reader has to know
            // which skills come. The value is 100 + skill, so a skipped or shifted one shows:
            // skill 11 must arrive as {11, 111}, also when 10 was not sent. Four skills take 16
            // bytes, all six take 24.
            for (int skill = 7; skill <= 12; ++skill) {
                if (g_game.getFeature(Feature::AllSpecialSkills) || (skill != 10 && skill != 12))
                    b.u16(static_cast<uint16_t>(100 + skill)).u16(0xBA5E);
            }
        }
        if (g_game.getFeature(Feature::ExtraSkills)) {
            // The upper bound follows the version, not a feature: 1331 still ends at 15, and 1332
            // adds one more pair of four bytes.
            for (int skill = 13; skill <= (c.version > 1331 ? 16 : 15); ++skill)
                b.u16(static_cast<uint16_t>(100 + skill)).u16(0xBA5E);
        }
        // Three u16 are dropped ahead of the five that form {1, 2, 3, 4, 5}, and one more is
        // dropped after them.
        b.u16(0xBA5E).u16(0xBA5E).u16(0xBA5E);
        b.u16(1).u16(2).u16(3).u16(4).u16(5).u16(0xBA5E);
        // The first byte is haveBlessings and the second is dropped. From 50 on, the values follow
        // the order of the expected table, ending with armor 70 and defense 80.
        b.u8(1).u8(0xEE).u16(50).u8(2).u8(60).u8(3).u16(70).u16(80);
        // This number travels as an argument of its own, between the table and the skill lists.
        // 12.5 has an exact binary form, so its text carries no rounding.
        b.number(2, 12.5);
        b.u8(1).u8(9).u16(900);
        // Two pairs follow the count. 65535 as the first half of the second one shows that the u16
        // is taken unsigned.
        b.u8(2).u16(1).u16(2).u16(65535).u16(4);
        ASSERT_TRUE(dispatchExact(b, 0xDA));
        const std::string table = keyed({{"haveBlessings", "1"},
                                         {"weaponMaxHitChance", "50"},
                                         {"weaponElement", "2"},
                                         {"weaponElementDamage", "60"},
                                         {"weaponElementType", "3"},
                                         {"armor", "70"},
                                         {"defense", "80"}});
        EXPECT_EQ(events(), Lines{"onParseCyclopediaCharacterCombatStats(" + table + ", 12.5, " + c.special + ", " +
                                  c.extra + ", {1, 2, 3, 4, 5}, {{9, 900}}, {{1, 2}, {65535, 4}})"});
    }
}

// The offence statistics: the dropped positions of the 25 doubles, "weaponAccuracy" with one
// number per entry and not the byte before it.
TEST_F(ProtocolGameCyclopedia, OffenceStats)
{
    // Each double equals its position, so the gaps in the expected table name the dropped ones: 2
    // to 5, 10, 15, 20 and 24.
    MsgBuilder b = tab(13);
    for (int i = 1; i <= 25; ++i)
        b.number(0, i);
    // These five have no key each; they arrive together as the perfectShotDamage array.
    b.u16(31).u16(32).u16(33).u16(34).u16(35);
    // The third u16 is dropped, so weaponAttack is 43, from the fourth position, and not the value
    // right after flatDamageBase.
    b.u16(40).u16(41).u16(0xBA5E).u16(43).u16(44).u16(45);
    b.u8(6).u16(47).u16(48);
    b.u8(7).number(2, 0.25).u8(8);
    // Three entries of six bytes: a dropped byte and a number of five. The array keeps the order
    // of the message, with 6.5 in the middle to show that fractions survive.
    b.u8(3).u8(0xEE).number(0, 61).u8(0xEE).number(1, 6.5).u8(0xEE).number(0, 63);
    ASSERT_TRUE(dispatchExact(b, 0xDA));
    const std::string table = keyed({{"critChance", "1"},
                                     {"critDamage", "6"},
                                     {"critDamageBase", "7"},
                                     {"critDamageImbuement", "8"},
                                     {"critDamageWheel", "9"},
                                     {"lifeLeech", "11"},
                                     {"lifeLeechBase", "12"},
                                     {"lifeLeechImbuement", "13"},
                                     {"lifeLeechWheel", "14"},
                                     {"manaLeech", "16"},
                                     {"manaLeechBase", "17"},
                                     {"manaLeechImbuement", "18"},
                                     {"manaLeechWheel", "19"},
                                     {"onslaught", "21"},
                                     {"onslaughtBase", "22"},
                                     {"onslaughtBonus", "23"},
                                     {"cleavePercent", "25"},
                                     {"perfectShotDamage", "{31, 32, 33, 34, 35}"},
                                     {"flatDamage", "40"},
                                     {"flatDamageBase", "41"},
                                     {"weaponAttack", "43"},
                                     {"weaponFlatModifier", "44"},
                                     {"weaponDamage", "45"},
                                     {"weaponSkillType", "6"},
                                     {"weaponSkillLevel", "47"},
                                     {"weaponSkillModifier", "48"},
                                     {"weaponElement", "7"},
                                     {"weaponElementDamage", "0.25"},
                                     {"weaponElementType", "8"},
                                     {"weaponAccuracy", "{61, 6.5, 63}"}});
    EXPECT_EQ(events(), Lines{"onCyclopediaCharacterOffenceStats(" + table + ")"});
}

// The defence statistics: resistance kinds 4, 2, 4 take 7 + 1 + 7 bytes and give two tables.
TEST_F(ProtocolGameCyclopedia, DefenceStatsResistances)
{
    MsgBuilder b = tab(14);
    // The fourth double, 99, is dropped, and dodgeWheel comes from the fifth. A reader that took
    // four in a row would report 99 there.
    b.number(0, 1).number(0, 2).number(0, 3).number(0, 99).number(0, 4);
    b.u32(5).u16(6).number(0, 7);
    // Seven values reach the table, from reflectPhysical 8 to defenseWheel 14, with
    // defenseSkillType 12 as the single byte among them. The closing u16 is dropped.
    b.u16(8).u16(9).u16(10).u16(11).u8(12).u16(13).u16(14).u16(0xBA5E);
    for (int i = 15; i <= 20; ++i)
        b.number(0, i);
    // The count of 3 covers the entry of kind 2 as well, although it yields no table. That entry
    // is its kind byte alone; taking a payload for it would swallow the 4 and 9 that open the last
    // entry.
    b.u8(3).u8(4).u8(1).number(1, 2.5).u8(2).u8(4).u8(9).number(0, 30);
    ASSERT_TRUE(dispatchExact(b, 0xDA));
    const std::string table = keyed({{"dodgeTotal", "1"},
                                     {"dodgeBase", "2"},
                                     {"dodgeBonus", "3"},
                                     {"dodgeWheel", "4"},
                                     {"magicShieldCapacity", "5"},
                                     {"magicShieldCapacityFlat", "6"},
                                     {"magicShieldCapacityPercent", "7"},
                                     {"reflectPhysical", "8"},
                                     {"armor", "9"},
                                     {"defense", "10"},
                                     {"defenseEquipment", "11"},
                                     {"defenseSkillType", "12"},
                                     {"shieldingSkill", "13"},
                                     {"defenseWheel", "14"},
                                     {"mitigation", "15"},
                                     {"mitigationBase", "16"},
                                     {"mitigationEquipment", "17"},
                                     {"mitigationShield", "18"},
                                     {"mitigationWheel", "19"},
                                     {"mitigationCombatTactics", "20"},
                                     {"resistances", "{{element=1, value=2.5}, {element=9, value=30}}"}});
    EXPECT_EQ(events(), Lines{"onCyclopediaCharacterDefenceStats(" + table + ")"});
}

// The miscellaneous statistics with and without concoctions; the trailing byte is read either way.
TEST_F(ProtocolGameCyclopedia, MiscStats)
{
    for (const int count : {0, 2}) {
        SCOPED_TRACE(count);
        MsgBuilder b = tab(15);
        // The doubles equal their positions here too. The fifth is missing from the expected
        // table, so dodgeTotal is 6 and not 5.
        for (int i = 1; i <= 12; ++i)
            b.number(0, i);
        b.u8(13).u8(14).u8(static_cast<uint8_t>(count));
        // A concoction is eight bytes: id, two dropped bytes and a u32 duration. 4000000000 lies
        // above the signed 32-bit limit of 2147483647, so a signed read would turn it negative.
        for (int i = 0; i < count; ++i)
            b.u16(static_cast<uint16_t>(100 + i)).u8(0xEE).u8(0xEE).u32(4000000000u + i);
        // This byte comes after the list even when the count is 0; leaving it unread would leave
        // the frame unfinished.
        b.u8(0xEE);
        ASSERT_TRUE(dispatchExact(b, 0xDA));
        const std::string table = keyed(
            {{"momentumTotal", "1"},
             {"momentumBase", "2"},
             {"momentumBonus", "3"},
             {"momentumWheel", "4"},
             {"dodgeTotal", "6"},
             {"dodgeBase", "7"},
             {"dodgeBonus", "8"},
             {"dodgeWheel", "9"},
             {"damageReflectionTotal", "10"},
             {"damageReflectionBase", "11"},
             {"damageReflectionBonus", "12"},
             {"haveBlesses", "13"},
             {"totalBlesses", "14"},
             {"concoctions",
              count == 0 ? "{}" : "{{duration=4000000000, id=100}, {duration=4000000001, id=101}}"}});
        EXPECT_EQ(events(), Lines{"onCyclopediaCharacterMiscStats(" + table + ")"});
    }
}

// A tab cut short raises no partial event and reports the failed read.
TEST_F(ProtocolGameCyclopedia, ShortTabRaisesNothing)
{
    // One byte after the error is too short for each of these layouts, which open with a wider
    // field or need more bytes after the first. Type 11 is listed although it raises nothing even
    // when complete: for it, the log check carries the weight.
    for (const uint8_t type : {1, 2, 3, 4, 6, 7, 8, 10, 11, 13, 14, 15}) {
        SCOPED_TRACE(static_cast<int>(type));
        const Lines log = dispatch(MsgBuilder().u8(0xDA).u8(type).u8(0).u8(1).build());
        EXPECT_EQ(events(), Lines{});
        // This has to be an ASSERT, because front() on an empty vector is undefined.
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(isEofFailure(log.front())) << log.front();
    }
}

// Recent deaths and kills, with none and with entries.
TEST_F(ProtocolGameCyclopedia, RecentDeathsAndKills)
{
    // The first two u16 are read and dropped; the third is the number of entries. With 0 the
    // callback is still raised, with an empty array.
    ASSERT_TRUE(dispatchExact(tab(3).u16(1).u16(2).u16(0), 0xDA));
    EXPECT_EQ(events(), Lines{"onCyclopediaCharacterRecentDeaths({})"});
    // The second entry has an empty text, which is kept as an entry with an empty cause and not
    // skipped. The first timestamp is again beyond the signed 32-bit range.
    ASSERT_TRUE(dispatchExact(tab(3).u16(1).u16(2).u16(2).u32(4000000000u).string("a rat").u32(7).string(""), 0xDA));
    EXPECT_EQ(events(), Lines{"onCyclopediaCharacterRecentDeaths({{cause=a rat, timestamp=4000000000}, "
                              "{cause=, timestamp=7}})"});
    // A kill has the shape of a death plus a status byte after the text.
    ASSERT_TRUE(dispatchExact(tab(4).u16(1).u16(2).u16(1).u32(9).string("Killed Bob").u8(3), 0xDA));
    EXPECT_EQ(events(), Lines{"onCyclopediaCharacterRecentKills({{description=Killed Bob, status=3, timestamp=9}})"});
}

// The tier byte comes only for an item type with a classification: from an item for four lists,
// from the thing type for the stash; five empty lists are ten bytes.
TEST_F(ProtocolGameCyclopedia, ItemSummaryTierByClassification)
{
    ASSERT_TRUE(dispatchExact(tab(6).u16(0).u16(0).u16(0).u16(0).u16(0), 0xDA));
    EXPECT_EQ(events(), Lines{"onUpdateCyclopediaCharacterItemSummary({depot={}, inbox={}, inventory={}, "
                              "stash={}, store={}})"});

    // The classification is set only after the empty case, and before the message whose tier bytes
    // depend on it. The plain item stays without one and therefore gets tier 0 with no byte sent.
    classifyStackable();
    MsgBuilder b = tab(6);
    // The five lists share one shape but differ in their values: list number n has n as the plain
    // item's amount and n + 1 as the stackable item's tier. A swapped pair of lists would
    // therefore not match.
    for (int list = 0; list < 5; ++list) {
        b.u16(2).u16(plainItem()).u32(static_cast<uint32_t>(list));
        b.u16(stackableItem()).u8(static_cast<uint8_t>(list + 1)).u32(4000000000u);
    }
    ASSERT_TRUE(dispatchExact(b, 0xDA));
    std::string lists;
    int list = 0;
    for (const char* name : {"depot", "inbox", "inventory", "stash", "store"}) {
        // The wire order is inventory, store, stash, depot, inbox.
        const int position = std::string(name) == "inventory" ? 0
                             : std::string(name) == "store"   ? 1
                             : std::string(name) == "stash"   ? 2
                             : std::string(name) == "depot"   ? 3
                                                              : 4;
        if (list++ > 0)
            lists += ", ";
        // Doubled braces are fmt's escape for one literal brace, so four of them print as two.
        lists += fmt::format("{}={{{{amount={}, itemId={}, tier=0}}, {{amount=4000000000, itemId={}, tier={}}}}}",
                             name, position, plainItem(), stackableItem(), position + 1);
    }
    EXPECT_EQ(events(), Lines{"onUpdateCyclopediaCharacterItemSummary({" + lists + "})"});
}

// The colour bytes follow only a non-empty outfit or mount list; the others stay 0.
TEST_F(ProtocolGameCyclopedia, AppearancesColours)
{
    const std::string noColours = keyed({{"lookHead", "0"},
                                         {"lookBody", "0"},
                                         {"lookLegs", "0"},
                                         {"lookFeet", "0"},
                                         {"lookMountHead", "0"},
                                         {"lookMountBody", "0"},
                                         {"lookMountLegs", "0"},
                                         {"lookMountFeet", "0"}});
    // With all three counts at 0 no colour byte is sent, and the message ends after six bytes of
    // counts.
    ASSERT_TRUE(dispatchExact(tab(7).u16(0).u16(0).u16(0), 0xDA));
    EXPECT_EQ(events(), Lines{"onParseCyclopediaCharacterAppearances(" + noColours + ", {}, {}, {})"});

    MsgBuilder b = tab(7);
    // An entry holds the look type, name, addons, type and a u32 for isCurrent. The first outfit
    // has addons 3 and type 1, so swapping the two bytes would show.
    b.u16(2).u16(128).string("Outfit One").u8(3).u8(1).u32(1).u16(129).string("Outfit Two").u8(0).u8(2).u32(0);
    // The four colours come once, after the whole outfit list, not with each entry.
    b.u8(1).u8(2).u8(3).u8(4);
    b.u16(0);
    // The third list is not empty, yet no colours follow it. Its isCurrent is the largest u32 and
    // must arrive as that number, not as a boolean.
    b.u16(1).u16(900).string("Pet").u8(5).u32(4294967295u);
    ASSERT_TRUE(dispatchExact(b, 0xDA));
    const std::string colours = keyed({{"lookHead", "1"},
                                       {"lookBody", "2"},
                                       {"lookLegs", "3"},
                                       {"lookFeet", "4"},
                                       {"lookMountHead", "0"},
                                       {"lookMountBody", "0"},
                                       {"lookMountLegs", "0"},
                                       {"lookMountFeet", "0"}});
    EXPECT_EQ(events(), Lines{"onParseCyclopediaCharacterAppearances(" + colours +
                              ", {{addons=3, isCurrent=1, lookType=128, name=Outfit One, type=1}, "
                              "{addons=0, isCurrent=0, lookType=129, name=Outfit Two, type=2}}, {}, "
                              "{{isCurrent=4294967295, lookType=900, name=Pet, type=5}})"});

    MsgBuilder mounts = tab(7);
    // The mirrored case: no outfits, so no outfit colours before the mount count, then one mount
    // followed by its four colours. The values 5 to 8 must land under the mount keys and leave the
    // outfit keys at 0.
    mounts.u16(0).u16(1).u16(7).string("Horse").u8(1).u32(1).u8(5).u8(6).u8(7).u8(8).u16(0);
    ASSERT_TRUE(dispatchExact(mounts, 0xDA));
    const std::string mountColours = keyed({{"lookHead", "0"},
                                            {"lookBody", "0"},
                                            {"lookLegs", "0"},
                                            {"lookFeet", "0"},
                                            {"lookMountHead", "5"},
                                            {"lookMountBody", "6"},
                                            {"lookMountLegs", "7"},
                                            {"lookMountFeet", "8"}});
    EXPECT_EQ(events(), Lines{"onParseCyclopediaCharacterAppearances(" + mountColours +
                              ", {}, {{isCurrent=1, mountId=7, name=Horse, type=1}}, {})"});
}

// The store summary: 1000 + x for each value, c4 as a boolean.
TEST_F(ProtocolGameCyclopedia, StoreSummary)
{
    // 2 is used for the true case so that the conversion is tested for a non-zero value other than
    // 1.
    for (const uint8_t c4 : {0, 2}) {
        SCOPED_TRACE(static_cast<int>(c4));
        MsgBuilder b = tab(8);
        b.u32(4000000000u).u32(5).u8(1).string("xp boost").u8(9);
        b.u8(1).u8(2).u8(3).u8(c4).u8(5);
        // Three values follow the count: 0, 5 and 255 become 1000, 1005 and 1255. The last already
        // exceeds a byte, so the sum must not be cut to the width it was read in. The 0xEE after
        // them is dropped.
        b.u8(3).u8(0).u8(5).u8(255).u8(0xEE);
        // This list has a u16 count, unlike the two before it, whose counts are single bytes.
        b.u16(1).u16(77).string("Scroll").u8(4);
        ASSERT_TRUE(dispatchExact(b, 0xDA));
        // The argument is a bool, which fmt prints as true or false, the form the expected line
        // needs.
        EXPECT_EQ(events(), Lines{fmt::format("onParseCyclopediaStoreSummary(4000000000, 5, {{{{xp boost, 9}}}}, 1, 2, "
                                              "3, {}, 5, {{1000, 1005, 1255}}, {{{{77, Scroll, 4}}}})",
                                              c4 != 0)});
    }
}

// The badges carry a u32 id whole; tab 11 is read and dropped.
TEST_F(ProtocolGameCyclopedia, BadgesAndDroppedPairs)
{
    // 4294967295 is the largest u32, so a signed or narrower read would alter the id. The second
    // badge, with id 0 and an empty name, must still be passed on.
    ASSERT_TRUE(dispatchExact(tab(10).u8(1).u8(0).u8(255).string("Ann").u8(2).u32(4294967295u).string("First").u32(0).string(""),
                              0xDA));
    EXPECT_EQ(events(), Lines{"onParseCyclopediaCharacterBadges(1, 0, 255, Ann, {{4294967295, First}, {0, }})"});
    // Both texts and empty strings are sent, so the reader has to step over strings of differing
    // length to reach the end of the frame.
    ASSERT_TRUE(dispatchExact(tab(11).u8(1).u8(2).string("a").string("b").u8(1).u8(2).string("").string("").u8(0).u8(0),
                              0xDA));
    EXPECT_EQ(events(), Lines{});
}

// The item details: the item by the readers, then the text pairs; no pairs give an empty array.
TEST_F(ProtocolGameCyclopedia, ItemDetail)
{
    for (const int count : {0, 2}) {
        SCOPED_TRACE(count);
        MsgBuilder b;
        // None of these leading fields, the header text included, reaches the callback; its first
        // argument is the item's id.
        b.u8(0x76).u8(1).u8(2).u32(3).u8(4).string("header");
        // The stackable item is chosen because it brings its count byte, which the item reader has
        // to take before the dropped byte and the number of pairs.
        item(b, stackableItem());
        b.u8(0xEE).u8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i)
            b.string(fmt::format("key{}", i)).string(fmt::format("value{}", i));
        ASSERT_TRUE(dispatchExact(b, 0x76));
        // The braces of the second argument are not doubled, because fmt inserts an argument as it
        // is and resolves escapes only in the format string.
        EXPECT_EQ(events(), Lines{fmt::format("onParseItemDetail({}, {})", stackableItem(),
                                              count == 0 ? "{}" : "{{key0, value0}, {key1, value1}}")});
    }
}

// The house list is read whole by each entry's state and raises nothing.
TEST_F(ProtocolGameCyclopedia, HouseListStates)
{
    struct Case
    {
        std::string name;
        MsgBuilder entry;
    };
    // The head common to all entries is a u32, a byte and the state, which decides what follows.
    const auto head = [](uint8_t state) { return std::move(MsgBuilder().u32(1).u8(2).u8(state)); };
    std::vector<Case> cases;
    // With an empty text the entry ends after the two bytes, even though b is 1. With a text, a
    // u32 and a u64 follow, and b 1 adds a second u64.
    cases.push_back({"state 0, empty text, b 1", head(0).string("").u8(1).u8(0)});
    cases.push_back({"state 0, text, b 0", head(0).string("Ann").u8(0).u8(0).u32(1).u64(2)});
    cases.push_back({"state 0, text, b 1", head(0).string("Ann").u8(1).u8(0).u32(1).u64(2).u64(3)});
    cases.push_back({"state 1", head(1)});
    // Here f 1 adds two bytes to the entry, and f 0 ends it.
    cases.push_back({"state 2, f 0", head(2).string("x").u32(1).u8(0)});
    cases.push_back({"state 2, f 1", head(2).string("x").u32(1).u8(1).u8(2).u8(3)});
    // In state 3 two choices are independent: b 1 inserts two bytes before the u32, and f decides
    // whether one or two bytes close the entry. The two cases cross them, so both values of each
    // are covered.
    cases.push_back({"state 3, b 1, f 0",
                     head(3).string("x").u32(1).u8(1).u8(2).u8(3).u32(4).string("y").u8(5).u64(6).u8(0).u8(7)});
    cases.push_back(
        {"state 3, b 0, f 1", head(3).string("x").u32(1).u8(0).u32(4).string("y").u8(5).u64(6).u8(1).u8(2).u8(3)});
    cases.push_back({"state 4, f 0", head(4).string("x").u32(1).u8(0).u32(2)});
    // With f 1, two bytes come before the u32 and one after it; with f 0 the u32 ends the entry.
    cases.push_back({"state 4, f 1", head(4).string("x").u32(1).u8(1).u8(2).u8(3).u32(4).u8(5)});
    // A state outside 0 to 4 is read as the head alone, like state 1.
    cases.push_back({"state 255", head(255)});
    MsgBuilder all;
    all.u8(0xC7).u16(static_cast<uint16_t>(cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each entry first goes out alone, so a wrong length is tied to the case named in the
        // trace.
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xC7).u16(1).bytes(c.entry.build()), 0xC7));
        all.bytes(c.entry.build());
    }
    // The eleven entries then go out in one frame, where each must stop exactly where the next
    // begins. A byte too many or too few in one would shift the state byte of those after it.
    ASSERT_TRUE(dispatchExact(all, 0xC7));
    EXPECT_EQ(events(), Lines{});
    EXPECT_EQ(m_log, Lines{});
}
