/*
 * Checks the Lua tables that the session's records turn into: which keys they carry, which kind
 * each value has and which members leave a key out. The record tests push a C++ record with
 * push_luavalue, keep its table in a Lua global and read it back through short Lua expressions
 * whose text is compared. The store page tests send the record as the argument of a g_game handler
 * instead, so the event call is covered along with the conversion. Some key sets depend on the
 * session's features or client version, so those tests set these before they push or raise.
 */
#include "game/session/SessionLuaValues.h"

#include "engine/core/Globals.h"
#include "engine/core/ThreadId.h"
#include "engine/script/LuaEvents.h"
#include "game/session/FeatureRecords.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Item.h"
#include "tests/game/session/GameFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qmr::GameFeature;

// Each test on a fresh script state with the game's script API and the real session.
class SessionLuaValues : public GameFixture
{
protected:
    // Adds one global Lua helper, keys(), on top of the base fixture's set-up. It walks the table
    // with pairs, so it also lists keys in tables with holes, and it turns number keys into text
    // before sorting them.
    void SetUp() override
    {
        GameFixture::SetUp();
        // The sorted keys of a table, blank-separated; nested tables are read through paths.
        run("function keys(t) local out = {} for k in pairs(t) do out[#out + 1] = tostring(k) end "
            "table.sort(out) return table.concat(out, ' ') end",
            0);
    }

    // Pushes the record and stores its table in the global "pushed".
    template<typename T> void push(const T& record)
    {
        // The reported count and the real stack height are checked separately: a converter that
        // left an extra value behind could still return 1. The check comes before setGlobal, which
        // takes the table off the stack again.
        const int before = g_lua.stackSize();
        EXPECT_EQ(push_luavalue(record), 1);
        EXPECT_EQ(g_lua.stackSize(), before + 1);
        g_lua.setGlobal("pushed");
    }

    // The readers' catalogue: items from 100 on and ten outfits.
    void loadCatalogue() { loadThingFixture(Version); }

    // The path is pasted into the Lua source, so an expression such as "page.offers[1]" works as
    // well as a plain name. It must lead to a table, since pairs fails on nil.
    std::string keysOf(const std::string& path) { return eval("keys(" + path + ")"); }

    // The names sorted as keys() sorts them, blank-separated.
    static std::string sortedList(std::vector<std::string> names)
    {
        // Plain byte order, so capitals come before small letters. The names are taken by value,
        // which leaves the caller's list unsorted.
        std::sort(names.begin(), names.end());
        std::string list;
        for (const std::string& name : names)
            list += (list.empty() ? "" : " ") + name;
        return list;
    }

    // Bytes allocated by the script state, with the collector stopped by the caller.
    static size_t scriptMemory()
    {
        lua_State* state = g_lua.getLuaState();
        // Lua reports its memory in two parts, whole kilobytes and the remaining bytes: 3 and 100
        // make 3 * 1024 + 100 = 3172. Both are needed for an exact comparison, as a small table
        // could stay within the same kilobyte.
        return static_cast<size_t>(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0);
    }
};

TEST_F(SessionLuaValues, UnjustifiedPointsHaveTheirSevenCounters)
{
    // Six different digits make a swapped pair visible in the joined text. They are read back as
    // day, week, month, while the sorted key list has month before week.
    push(UnjustifiedPoints{1, 2, 3, 4, 5, 6, 255});
    EXPECT_EQ(keysOf("pushed"),
              "killsDay killsDayRemaining killsMonth killsMonthRemaining killsWeek killsWeekRemaining skullTime");
    EXPECT_EQ(eval("pushed.killsDay .. pushed.killsDayRemaining .. pushed.killsWeek .. pushed.killsWeekRemaining .. "
                   "pushed.killsMonth .. pushed.killsMonthRemaining .. ' ' .. pushed.skullTime"),
              "123456 255");
    // The session's own counters, through its getter: all 0 after a reset.
    g_game.resetGameStates();
    // The function is called on the spot so that the whole check is one expression for eval, and
    // the getter runs once for all the values.
    EXPECT_EQ(eval("(function() local u = g_game.getUnjustifiedPoints() return keys(u) .. ' ' .. u.killsDay .. "
                   "u.killsDayRemaining .. u.killsWeek .. u.killsWeekRemaining .. u.killsMonth .. "
                   "u.killsMonthRemaining .. u.skullTime end)()"),
              "killsDay killsDayRemaining killsMonth killsMonthRemaining killsWeek killsWeekRemaining skullTime "
              "0000000");
}

// The outfit's feature keys follow the session's switches, both ways through a creature.
TEST_F(SessionLuaValues, OutfitKeysFollowTheSessionsFeatures)
{
    loadCatalogue();
    const GameFeature features[] = {GameFeature::OutfitAddonsByte, GameFeature::OutfitMount, GameFeature::Familiars,
                                    GameFeature::OutfitExtras};
    // The 16 masks cover each combination of the four switches. Mask 5 has bits 0 and 2 set, so
    // addons and familiar join the six fixed keys and the text after the bar is "3nil500".
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        for (int bit = 0; bit < 4; ++bit) {
            // Switches are turned off explicitly as well as on, because the session keeps its
            // features from one round to the next: going from mask 1 to mask 2 has to clear the
            // addons again.
            if (mask & (1 << bit))
                g_game.enableFeature(features[bit]);
            else
                g_game.disableFeature(features[bit]);
        }
        std::vector<std::string> names = {"auxType", "body", "feet", "head", "legs", "type"};
        if (mask & 1)
            names.push_back("addons");
        if (mask & 2)
            names.push_back("mount");
        if (mask & 4)
            names.push_back("familiar");
        // This one switch governs four keys together, unlike the other three with one key each.
        if (mask & 8)
            names.insert(names.end(), {"auras", "effects", "shaders", "wings"});
        // The names were appended in mask order, so they must be sorted before they can match what
        // keys() returns.
        const std::string expected = sortedList(names);

        // Every key is offered; only those the switches allow are read back and given again (the
        // creature checks the extras against its catalogue, so only their keys are compared).
        EXPECT_EQ(eval("(function() local c = Creature.create() c:setOutfit({type = 5, auxType = 0, addons = 3, "
                       "head = 1, body = 2, legs = 3, feet = 4, mount = 400, familiar = 500, wings = 6, effects = 7, "
                       "auras = 8, shaders = 'glow'}) local o = c:getOutfit() return keys(o) .. '|' .. "
                       "tostring(o.addons) .. tostring(o.mount) .. tostring(o.familiar) end)()"),
                  expected + "|" + ((mask & 1) ? "3" : "nil") + ((mask & 2) ? "400" : "nil") +
                      ((mask & 4) ? "500" : "nil"));
    }
}

TEST_F(SessionLuaValues, GeneralStatisticsKeepTheExperienceUnderItsOneKey)
{
    CyclopediaCharacterGeneralStats stats;
    // 2^53 is the end of the range in which a double holds every whole number exactly, so the
    // experience must arrive without losing a digit.
    stats.experience = (uint64_t{1} << 53);
    stats.level = 65535;
    stats.canBuyXpBoost = 1;
    // The largest unsigned 32-bit value. Passed through a signed 32-bit number it would come out
    // as -1.
    stats.capacity = 4294967295u;
    stats.magicLevelPercent = 99;
    push(stats);
    EXPECT_EQ(keysOf("pushed"),
              "XpBoostBonusRemainingTime XpBoostPercent baseCapacity baseExpGain baseMagicLevel baseSpeed canBuyXpBoost "
              "capacity freeCapacity health level levelPercent lowLevelExpBonus loyaltyMagicLevel magicLevel "
              "magicLevelPercent mana maxHealth maxMana offlineTrainingTime regenerationCondition soul speed "
              "staminaExpBonus staminaMinutes xperiencee");
    // The format prints all 16 digits. Lua's usual conversion of a double to text keeps fewer and
    // would switch to an exponent, which would hide an error in the last digits.
    EXPECT_EQ(eval("string.format('%.0f', pushed.xperiencee)"), "9007199254740992");
    // The plain name "experience" must stay absent, so a script finds the value under the odd key
    // only. The boost flag has to remain a number: in Lua 0 counts as true, so scripts that
    // compare it with 1 would break if its kind changed.
    EXPECT_EQ(eval("tostring(pushed.experience) .. type(pushed.canBuyXpBoost) .. pushed.capacity .. ' ' .. "
                   "pushed.level .. ' ' .. pushed.magicLevelPercent"),
              "nilnumber4294967295 65535 99");
}

// Every member of the general statistics holds its own value: a field list that binds a key to the
// wrong member, or one member twice, shows in the key-by-key comparison.
TEST_F(SessionLuaValues, EachFieldOfADescribedRecordGoesUnderItsOwnKey)
{
    // The values are given by position, so each number is the member's place in the struct: level
    // is the second member and must appear as "level=number2". Adding or reordering members shifts
    // these numbers and the expected text with them.
    CyclopediaCharacterGeneralStats stats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                          14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    push(stats);
    // Sorting whole "key=value" entries gives the same order as sorting the keys alone, since '='
    // comes before the letters: "level=" stands ahead of "levelPercent=".
    EXPECT_EQ(eval("(function() local out = {} for k, v in pairs(pushed) do out[#out + 1] = k .. '=' .. "
                   "type(v) .. v end table.sort(out) return table.concat(out, ' ') end)()"),
              "XpBoostBonusRemainingTime=number8 XpBoostPercent=number6 baseCapacity=number21 baseExpGain=number4 "
              "baseMagicLevel=number24 baseSpeed=number19 canBuyXpBoost=number9 capacity=number20 "
              "freeCapacity=number22 health=number10 level=number2 levelPercent=number3 lowLevelExpBonus=number5 "
              "loyaltyMagicLevel=number25 magicLevel=number23 magicLevelPercent=number26 mana=number12 "
              "maxHealth=number11 maxMana=number13 offlineTrainingTime=number17 regenerationCondition=number16 "
              "soul=number14 speed=number18 staminaExpBonus=number7 staminaMinutes=number15 xperiencee=number1");

    // Texts, booleans and nested records keep their kinds: a tracked slot and a banner.
    ImbuementTrackerItem item;
    // Slot 0 of the record is read as slots[1] in Lua.
    item.slots[0] = ImbuementSlot{4, "Imbuement One", 12, 3600, true};
    push(item);
    EXPECT_EQ(eval("(function() local s = pushed.slots[1] return keys(s) .. ' ' .. s.id .. type(s.name) .. s.name .. "
                   "s.iconId .. ' ' .. s.duration .. tostring(s.state) end)()"),
              "duration iconId id name state 4stringImbuement One12 3600true");
}

TEST_F(SessionLuaValues, OffenceAndDefenceListsAreTablesEmptyOrFull)
{
    // The same list is expected before and after the values are filled in, so a key must not
    // depend on its member being zero or its list being empty.
    const std::string offenceKeys =
        "cleavePercent critChance critDamage critDamageBase critDamageImbuement critDamageWheel flatDamage "
        "flatDamageBase lifeLeech lifeLeechBase lifeLeechImbuement lifeLeechWheel manaLeech manaLeechBase "
        "manaLeechImbuement manaLeechWheel onslaught onslaughtBase onslaughtBonus perfectShotDamage weaponAccuracy "
        "weaponAttack weaponDamage weaponElement weaponElementDamage weaponElementType weaponFlatModifier "
        "weaponSkillLevel weaponSkillModifier weaponSkillType";
    CyclopediaCharacterOffenceStats offence;
    push(offence);
    EXPECT_EQ(keysOf("pushed"), offenceKeys);
    // Taking the length of nil is an error in Lua, so "00" also proves that both empty lists
    // arrive as tables.
    EXPECT_EQ(eval("#pushed.perfectShotDamage .. #pushed.weaponAccuracy"), "00");

    // The fractions used here are sums of powers of two, so they survive as doubles exactly and
    // print without rounding noise. The whole number 1.0 prints as "1".
    offence.critChance = 0.25;
    offence.weaponElementDamage = 1.5;
    offence.perfectShotDamage = {10, 65535};
    offence.weaponAccuracy = {0.5, 0.75, 1.0};
    push(offence);
    EXPECT_EQ(keysOf("pushed"), offenceKeys);
    EXPECT_EQ(eval("pushed.critChance .. ' ' .. pushed.weaponElementDamage .. ' ' .. "
                   "table.concat(pushed.perfectShotDamage, ',') .. ' ' .. table.concat(pushed.weaponAccuracy, ',')"),
              "0.25 1.5 10,65535 0.5,0.75,1");

    const std::string defenceKeys =
        "armor defense defenseEquipment defenseSkillType defenseWheel dodgeBase dodgeBonus dodgeTotal dodgeWheel "
        "magicShieldCapacity magicShieldCapacityFlat magicShieldCapacityPercent mitigation mitigationBase "
        "mitigationCombatTactics mitigationEquipment mitigationShield mitigationWheel reflectPhysical resistances "
        "shieldingSkill";
    CyclopediaCharacterDefenceStats defence;
    push(defence);
    EXPECT_EQ(keysOf("pushed"), defenceKeys);
    EXPECT_EQ(eval("#pushed.resistances"), "0");
    defence.mitigation = 3.5;
    // Each pair becomes a table with the keys element and value. Joined without a blank, the first
    // reads "10.5", which is element 1 followed by 0.5, and the second "255-0.25".
    defence.resistances = {{1, 0.5}, {255, -0.25}};
    push(defence);
    EXPECT_EQ(eval("pushed.mitigation .. ' ' .. #pushed.resistances .. ' ' .. keys(pushed.resistances[1]) .. ' ' .. "
                   "pushed.resistances[1].element .. pushed.resistances[1].value .. ' ' .. "
                   "pushed.resistances[2].element .. pushed.resistances[2].value"),
              "3.5 2 element value 10.5 255-0.25");
}

TEST_F(SessionLuaValues, SmallRecordsKeepTheirKindsOfValue)
{
    // The id and the tier are joined without a blank below, so 3031 and 2 read as "30312".
    push(ItemSummary{3031, 2, 100000});
    EXPECT_EQ(eval("keys(pushed) .. ' ' .. pushed.itemId .. pushed.tier .. ' ' .. pushed.amount"),
              "amount itemId tier 30312 100000");

    push(BosstiarySlot{7, 1000, 25, 3, 1, 250000, 1});
    // The inactive flag goes over as the number 1 and not as a boolean, which the type name in
    // front of it pins down.
    EXPECT_EQ(eval("keys(pushed) .. ' ' .. type(pushed.inactive) .. pushed.inactive .. ' ' .. pushed.removePrice"),
              "bossRace bossRaceRepeat inactive killBonus killCount lootBonus removePrice number1 250000");

    DailyRewardDay day;
    day.redeemMode = 1;
    day.itemsToSelect = 2;
    push(day);
    // Lists that hold nothing must still be there as empty tables, so a script can loop over them
    // without testing for nil first.
    EXPECT_EQ(eval("keys(pushed) .. ' ' .. #pushed.selectableItems .. #pushed.bundleItems"),
              "bundleItems itemsToSelect redeemMode selectableItems 00");
    // The length 9 is passed because a string built from the literal alone would end at the zero
    // byte, after "pla". The name's length in Lua must be 9 too, so the text has to be pushed with
    // its length.
    day.selectableItems = {{3031, "gold", 10}, {3035, std::string("pla\0tinum", 9), 20}};
    day.bundleItems = {{1, 268, "mana potion", 5}};
    push(day);
    EXPECT_EQ(eval("keys(pushed.selectableItems[1]) .. ' ' .. #pushed.selectableItems[2].name .. ' ' .. "
                   "keys(pushed.bundleItems[1]) .. ' ' .. pushed.bundleItems[1].name .. pushed.bundleItems[1].count"),
              "itemId name weight 9 bundleType count itemId name mana potion5");
}

TEST_F(SessionLuaValues, ImbuementSourcesCarryTheirItemObjects)
{
    loadCatalogue();
    Imbuement imbuement;
    imbuement.id = 12;
    // Ten bytes with a zero byte in the middle. The check on #pushed.name would give 3 if the text
    // were cut there.
    imbuement.name = std::string("Vam\0pirism", 10);
    imbuement.premiumOnly = true;
    const ItemPtr item = Item::create(3031);
    // The second source has a null item. It must still take its place in the list, with a
    // description and no item key, so that the count stays 2.
    imbuement.sources = {{item, "vampire teeth"}, {nullptr, "no item"}};
    push(imbuement);
    EXPECT_EQ(keysOf("pushed"),
              "cost description duration group id imageId name premiumOnly protectionCost sources successRate");
    EXPECT_EQ(eval("type(pushed.premiumOnly) .. tostring(pushed.premiumOnly) .. ' ' .. #pushed.name .. ' ' .. "
                   "#pushed.sources .. ' ' .. keys(pushed.sources[1]) .. ' ' .. pushed.sources[1].item:getId() .. ' ' "
                   ".. keys(pushed.sources[2]) .. ' ' .. pushed.sources[2].description"),
              "booleantrue 10 2 description item 3031 description no item");
}

// The slots stand at their index + 1 with holes between, up to the last index a byte can name; a
// record without an item has no "item".
TEST_F(SessionLuaValues, TrackedImbuementSlotsKeepTheirIndices)
{
    loadCatalogue();
    ImbuementTrackerItem tracked;
    tracked.slot = 3;
    tracked.totalSlots = 255;
    tracked.item = Item::create(3031);
    // The duration does not fit a signed 32-bit number: 4000000000 would turn into -294967296 on
    // the way.
    tracked.slots[0] = ImbuementSlot{0, "first", 7, 4000000000u, true};
    // Index 255 becomes key 256, so the key must be computed in a type wider than a byte, where
    // 255 + 1 would wrap to 0.
    tracked.slots[255] = ImbuementSlot{255, "last", 8, 0, false};
    push(tracked);
    EXPECT_EQ(keysOf("pushed"), "item slot slots totalSlots");
    // The slots are listed through keys() and not with the length operator, whose result is not
    // fixed for a table with holes. Exactly the keys 1 and 256 must exist, with no fillers between
    // them.
    EXPECT_EQ(eval("pushed.item:getId() .. ' ' .. keys(pushed.slots) .. ' ' .. keys(pushed.slots[1]) .. ' ' .. "
                   "pushed.slots[1].name .. string.format(' %d ', pushed.slots[1].duration) .. "
                   "tostring(pushed.slots[1].state) .. ' ' .. pushed.slots[256].id .. ' ' .. "
                   "tostring(pushed.slots[256].state)"),
              "3031 1 256 duration iconId id name state first 4000000000 true 255 false");

    // An empty record still gives a slots table, so its key list is the empty text between the two
    // bars.
    push(ImbuementTrackerItem{});
    EXPECT_EQ(keysOf("pushed") + "|" + keysOf("pushed.slots") + "|", "slot slots totalSlots||");
}

TEST_F(SessionLuaValues, StoreCategoriesNestByTheirParent)
{
    StoreCategory top;
    top.name = "Mounts";
    top.state = 1;
    top.icons = {"mounts.png"};
    StoreCategory sub;
    sub.name = "Special";
    sub.parent = "Mounts";
    // A category with a parent lists nothing below it, whatever its record holds.
    sub.subCategories = {StoreCategory{"Deeper", {}, 0, {}, "Special"}};
    // The sub-category is copied in, so it has to be complete before this line.
    top.subCategories = {sub};
    push(top);
    // The top category has no parent key at all, while the nested one has it. The nested
    // subCategories must be an empty table and not nil, which the final "0table" shows.
    EXPECT_EQ(eval("keys(pushed) .. '|' .. pushed.icons[1] .. '|' .. #pushed.subCategories .. '|' .. "
                   "keys(pushed.subCategories[1]) .. '|' .. pushed.subCategories[1].parent .. '|' .. "
                   "#pushed.subCategories[1].subCategories .. type(pushed.subCategories[1].subCategories)"),
              "icons name state subCategories|mounts.png|1|icons name parent state subCategories|Mounts|0table");
    push(StoreCategory{"Empty", {}, 0, {}, ""});
    EXPECT_EQ(eval("#pushed.subCategories .. #pushed.icons"), "00");
}

// Adds the store page builders to the record tests. A page's keys are read from the argument a Lua
// handler received, so a test must raise a page before it looks at the global "page".
class StorePages : public SessionLuaValues
{
protected:
    // Makes an offer with one plain and one special sub-offer. The special one is both disabled
    // and in state 2, so the keys that go with either condition show up on it and can be compared
    // with the plain one.
    static StoreOffer offerOfType(uint8_t type, bool disabled)
    {
        StoreOffer offer;
        offer.name = "offer";
        offer.type = type;
        offer.disabled = disabled;
        offer.reasonIdDisable = "sold out";
        SubOffer plain;
        plain.id = 1;
        SubOffer special;
        special.id = 2;
        special.disabled = true;
        special.state = 2;
        offer.subOffers = {plain, special};
        return offer;
    }

    // Raises "onParseStoreCreateProducts" with the page and keeps its argument in "page".
    void raise(const StoreData& page)
    {
        // The handler is set again on each raise and overwrites "page", so the checks see the page
        // raised last.
        run("g_game.onParseStoreCreateProducts = function(p) page = p end", 0);
        g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
    }
};

TEST_F(StorePages, OfferKeysFollowTheClientVersion)
{
    StoreData page;
    page.categoryName = "Mounts";
    page.offers = {offerOfType(1, true)};
    const std::string pageKeys = "categoryName disableReasons menuFilter offers redirectId";
    const std::string tail = "collection popularityScore productsCapacity stateNewUntil tryOnType type";

    // 1309 and 1310 lie on either side of the change in layout. The page itself stays the same for
    // both raises, so a difference in keys can only come from the version.
    g_game.setClientVersion(1309);
    raise(page);
    EXPECT_EQ(keysOf("page"), pageKeys);
    EXPECT_EQ(keysOf("page.offers[1]"), "basePrice " + std::string("collection description disabled id mountId name "
                                                                     "popularityScore price productsCapacity "
                                                                     "reasonIdDisable state stateNewUntil subOffers "
                                                                     "tryOnType type"));
    // The offer's reason is a text, whereas the key of the same name on a sub-offer is a number,
    // as checked below. Scripts have to treat the two differently.
    EXPECT_EQ(eval("type(page.offers[1].reasonIdDisable) .. page.offers[1].reasonIdDisable"), "stringsold out");
    EXPECT_EQ(keysOf("page.offers[1].subOffers[1]"), "coinType count description disabled icons id name parent price "
                                                     "state");
    EXPECT_EQ(keysOf("page.offers[1].subOffers[2]"),
              "basePrice coinType count description disabled disabledReason icons id name parent price "
              "reasonIdDisable state validUntil");
    EXPECT_EQ(eval("type(page.offers[1].subOffers[2].reasonIdDisable)"), "number");

    g_game.setClientVersion(1310);
    raise(page);
    // From 1310 on, the offer has no disabled or reasonIdDisable key even though this one is
    // disabled; that state is found on its sub-offers. The sub-offers in turn lose their
    // description, icons, name and parent.
    EXPECT_EQ(keysOf("page.offers[1]"), "collection configurable mountId name popularityScore productsCapacity "
                                        "stateNewUntil subOffers tryOnType type");
    EXPECT_EQ(keysOf("page.offers[1].subOffers[1]"), "coinType count disabled id price state");
    EXPECT_EQ(keysOf("page.offers[1].subOffers[2]"),
              "basePrice coinType count disabled disabledReason id price reasonIdDisable state validUntil");
}

TEST_F(StorePages, EachOfferTypeAddsItsOwnKeys)
{
    g_game.setClientVersion(1310);
    const std::string common = "collection configurable name popularityScore productsCapacity stateNewUntil "
                               "subOffers tryOnType type";
    // Type 5 adds nothing, so it pins the common keys alone. Types 2 and 4 share the four colour
    // keys but differ in the rest: one outfit id against a male and a female id with the sex.
    const struct
    {
        uint8_t type;
        const char* keys;
    } cases[] = {
        {0, "icon"},
        {1, "mountId"},
        {2, "outfitBody outfitFeet outfitHead outfitId outfitLegs"},
        {3, "itemId"},
        {4, "femaleOutfitId maleOutfitId outfitBody outfitFeet outfitHead outfitLegs sex"},
        {5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        StoreData page;
        page.categoryName = "Outfits";
        page.offers = {offerOfType(c.type, false)};
        raise(page);
        // The expected set: the common keys with the type's own, sorted as keys() sorts.
        std::vector<std::string> names;
        // Cuts both lists at their blanks into one list of names. The empty list of type 5 skips
        // the inner loop and so adds no empty name.
        for (const std::string& list : {common, std::string(c.keys)}) {
            size_t start = 0;
            while (start < list.size()) {
                // The last name has no blank after it, so find returns npos and the minimum brings
                // that back to the list's size. For "itemId" the end is 6, the whole word is
                // taken, and the start becomes 7, which ends the loop.
                const size_t end = std::min(list.find(' ', start), list.size());
                names.push_back(list.substr(start, end - start));
                start = end + 1;
            }
        }
        EXPECT_EQ(keysOf("page.offers[1]"), sortedList(names));
        EXPECT_EQ(eval("page.offers[1].type"), std::to_string(c.type));
    }
}

TEST_F(StorePages, HomeAndSearchAreExactNames)
{
    g_game.setClientVersion(1310);
    StoreData home;
    home.categoryName = "Home";
    home.bannerDelay = 9;
    raise(home);
    EXPECT_EQ(keysOf("page"), "bannerDelay banners categoryName disableReasons menuFilter offers redirectId");
    // No offers, no banners and a delay of 9 read as "009". Both lists are tables even when the
    // home page has nothing to show.
    EXPECT_EQ(eval("#page.offers .. #page.banners .. page.bannerDelay"), "009");

    HomeOffer outfit;
    outfit.type = 2;
    outfit.lookHead = 94;
    HomeOffer other;
    other.type = 4;
    // The two types differ in their keys: type 2 gets a nested outfit table and a sexId, type 4
    // only the common keys. An ordinary store offer of type 4 does carry outfit keys, so the two
    // kinds of offer follow separate rules.
    home.homeOffers = {outfit, other};
    home.banners = {HomeBanner{"banner.png", 1, 77, 0, 0}};
    // A store offer is put beside the home offers on purpose. The home page must list the two home
    // offers and leave this one out, so the count below is 2 and not 1 or 3.
    home.offers = {offerOfType(0, false)};
    raise(home);
    const std::string homeCommon = "coinType collection disabledReasonIndex id name popularityScore price "
                                   "productsCapacity stateNewUntil tryOnType type unknownByte unknownByte2 unknownU16 "
                                   "userConfiguration";
    EXPECT_EQ(eval("#page.offers"), "2");
    EXPECT_EQ(keysOf("page.offers[1]"), "coinType collection disabledReasonIndex id name outfit popularityScore price "
                                        "productsCapacity sexId stateNewUntil tryOnType type unknownByte unknownByte2 "
                                        "unknownU16 userConfiguration");
    EXPECT_EQ(eval("keys(page.offers[1].outfit) .. page.offers[1].outfit.lookHead"),
              "lookBody lookFeet lookHead lookLegs94");
    EXPECT_EQ(keysOf("page.offers[2]"), homeCommon);
    EXPECT_EQ(eval("keys(page.banners[1]) .. ' ' .. page.banners[1].offerId"),
              "bannerType image offerId unknownByte1 unknownByte2 77");

    // Another letter case is an ordinary page: its store offers, no banners.
    home.categoryName = "home";
    raise(home);
    EXPECT_EQ(keysOf("page"), "categoryName disableReasons menuFilter offers redirectId");
    // Only store offers have subOffers, so the key tells which of the record's two lists was used;
    // the count of 1 agrees.
    EXPECT_EQ(eval("#page.offers .. tostring(page.offers[1].subOffers ~= nil)"), "1true");

    StoreData search;
    search.categoryName = "Search";
    search.tooManyResults = true;
    raise(search);
    EXPECT_EQ(keysOf("page"), "categoryName disableReasons menuFilter offers redirectId tooManyResults");
    EXPECT_EQ(eval("type(page.tooManyResults) .. tostring(page.tooManyResults)"), "booleantrue");
    // One trailing blank makes the name an ordinary one. The flag is still true in the record, yet
    // its key must be gone.
    search.categoryName = "Search ";
    raise(search);
    EXPECT_EQ(eval("tostring(page.tooManyResults)"), "nil");
}

TEST_F(StorePages, TextsKeepTheirBytes)
{
    StoreData page;
    page.categoryName = std::string("Mo\0unts", 7);
    // The second filter is an empty text. It must keep its place, so the list's length stays 2.
    page.menuFilter = {std::string("a\0b", 3), ""};
    page.disableReasons = {"too poor"};
    raise(page);
    EXPECT_EQ(eval("#page.categoryName .. ' ' .. #page.menuFilter .. ' ' .. #page.menuFilter[1] .. ' ' .. "
                   "page.disableReasons[1]"),
              "7 2 3 too poor");
}

TEST_F(StorePages, WithoutAHandlerNoTableIsBuilt)
{
    StoreData page;
    page.categoryName = "Mounts";
    // Fifty offers with their sub-offers make the page large, so building even part of it would
    // move the memory count.
    page.offers.assign(50, offerOfType(2, false));
    lua_State* state = g_lua.getLuaState();
    // With the collector stopped the count cannot fall, so a table built and dropped between two
    // readings could not go unnoticed.
    lua_gc(state, LUA_GCSTOP, 0);
    // The first raise makes the field's name; later ones find it made.
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
    const size_t before = scriptMemory();
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
    // Nothing else may run in the script state between the two readings. Even an eval would
    // allocate for its own chunk and break the exact equality.
    EXPECT_EQ(scriptMemory(), before);
    // With a handler the same raise builds the page.
    run("g_game.onParseStoreCreateProducts = function(p) end", 0);
    // This raise stays outside the measurement, so that names made once for the page's keys
    // already exist. The growth checked afterwards then comes from building the page again.
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
    const size_t afterHandler = scriptMemory();
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
    EXPECT_GT(scriptMemory(), afterHandler);
    // The collector belongs to the whole script state, so it is started again once the readings
    // are done.
    lua_gc(state, LUA_GCRESTART, 0);
}

TEST_F(StorePages, ARaiseFromAnotherThreadIsSkippedWithAWarning)
{
    run("g_game.onParseStoreCreateHome = function(p) called = true end", 0);
    StoreData page;
    page.categoryName = "Home";
    int16_t otherId = -1;
    // The short-lived thread only supplies an id that differs from this thread's. The join makes
    // sure the id is written before it is read below.
    std::thread([&] { otherId = static_cast<int16_t>(stdext::getThreadId()); }).join();
    const int16_t ownId = g_luaThreadId;
    // The recorded owner is changed and the call still comes from this thread, so the check sees a
    // mismatch without two threads touching the script state.
    g_luaThreadId = otherId;
    LogCapture log;
    g_lua.callGlobalField("g_game", "onParseStoreCreateHome", page);
    const std::string written = log.take();
    // The owner's id is put back before the eval below, which uses the script state again and
    // should run as its owner.
    g_luaThreadId = ownId;
    EXPECT_EQ(written, "WARNING: callGlobalField(g_game, onParseStoreCreateHome) is being called outside the context "
                       "of the lua call.\n");
    // The handler would have set "called", so nil proves that it did not run and that the warning
    // was not merely printed beside the call.
    EXPECT_EQ(eval("tostring(called)"), "nil");
}

} // namespace
