// Cost of turning the session's records into script tables beside hand-written Lua C API code
// building the same tables (lua_createtable, lua_push*, lua_setfield): the floor.
//
// GeneralStats: one general-statistics record (26 keys). StoreCategoryTree: 10 top categories with
// 4 sub-categories each, listed with their sub-categories (50 entries). StorePage: a category page
// of 200 item offers with one sub-offer each, at a client version whose offers carry the
// "configurable" flag.

#include "engine/script/LuaInterface.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/session/SessionLuaValues.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

// Opens the global g_lua for one benchmark and closes it when the scope ends. Declare it first in
// a benchmark, before getLuaState or any push, and keep only one alive at a time, since instances
// would share the same global state.
class ScriptState
{
public:
    ScriptState() { g_lua.init(); }
    ~ScriptState() { g_lua.closeState(); }
};

// Expects the target table on top of the stack. The push moves it to index -2, and lua_setfield
// pops the value again, so the table is back on top afterwards. The other set helpers keep the
// same contract.
void setInt(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

// Takes a double, for values handed to Lua as floating-point numbers.
void setNum(lua_State* L, const char* key, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// Passes the length explicitly, so a zero byte inside the text does not cut it short.
void setStr(lua_State* L, const char* key, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
    lua_setfield(L, -2, key);
}

void setBool(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// Stores the texts as a Lua array under key. An empty vector still gives an empty table, not nil,
// so a script can take its length without a check.
void setTexts(lua_State* L, const char* key, const std::vector<std::string>& texts)
{
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        lua_pushlstring(L, texts[i].data(), texts[i].size());
        // Lua arrays start at 1, so element 0 goes to index 1. The array is at -2 here because the
        // string lies above it.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, key);
}

CyclopediaCharacterGeneralStats generalStats()
{
    CyclopediaCharacterGeneralStats stats;
    // Too large for 32 bits, so the record's wide value takes part in the conversion.
    stats.experience = 123456789012;
    stats.level = 250;
    stats.health = 2000;
    stats.capacity = 500000;
    return stats;
}

// Leaves one new table on the stack, which the caller must pop.
void handWrittenGeneralStats(lua_State* L, const CyclopediaCharacterGeneralStats& s)
{
    // Reserves room for the 26 keys set below, so the table does not have to grow while it is
    // filled. A key added here should raise the number too.
    lua_createtable(L, 0, 26);
    // A double holds whole numbers exactly up to 9007199254740992, so 123456789012 arrives
    // unchanged.
    setNum(L, "xperiencee", static_cast<double>(s.experience));
    setInt(L, "level", s.level);
    setInt(L, "levelPercent", s.levelPercent);
    setInt(L, "baseExpGain", s.baseExpGain);
    setInt(L, "lowLevelExpBonus", s.lowLevelExpBonus);
    setInt(L, "XpBoostPercent", s.xpBoostPercent);
    setInt(L, "staminaExpBonus", s.staminaExpBonus);
    setInt(L, "XpBoostBonusRemainingTime", s.xpBoostBonusRemainingTime);
    // Goes through setInt, so Lua receives a number, and in Lua 0 counts as true.
    setInt(L, "canBuyXpBoost", s.canBuyXpBoost);
    setInt(L, "health", s.health);
    setInt(L, "maxHealth", s.maxHealth);
    setInt(L, "mana", s.mana);
    setInt(L, "maxMana", s.maxMana);
    setInt(L, "soul", s.soul);
    setInt(L, "staminaMinutes", s.staminaMinutes);
    setInt(L, "regenerationCondition", s.regenerationCondition);
    setInt(L, "offlineTrainingTime", s.offlineTrainingTime);
    setInt(L, "speed", s.speed);
    setInt(L, "baseSpeed", s.baseSpeed);
    setInt(L, "capacity", s.capacity);
    setInt(L, "baseCapacity", s.baseCapacity);
    setInt(L, "freeCapacity", s.freeCapacity);
    setInt(L, "magicLevel", s.magicLevel);
    setInt(L, "baseMagicLevel", s.baseMagicLevel);
    setInt(L, "loyaltyMagicLevel", s.loyaltyMagicLevel);
    setInt(L, "magicLevelPercent", s.magicLevelPercent);
}

// The root is only a container for the ten top categories; the benchmarks loop over its children
// and do not push it. Top categories leave parent empty while the sub-categories carry the top's
// name, and handWrittenCategory chooses its branch by that.
StoreCategory categoryTree()
{
    StoreCategory root;
    root.name = "root";
    for (int i = 0; i < 10; ++i) {
        StoreCategory top;
        top.name = "Category " + std::to_string(i);
        top.icons = {"icon" + std::to_string(i) + ".png"};
        for (int j = 0; j < 4; ++j)
            top.subCategories.push_back(StoreCategory{"Sub " + std::to_string(j), {}, 1, {"sub.png"}, top.name});
        // Copies top into the root, so it has to come after the sub-categories have been added.
        root.subCategories.push_back(top);
    }
    return root;
}

// Pushes one table for the category and recurses only when parent is empty. Sub-categories made by
// categoryTree have a parent, so there the recursion ends after one level.
void handWrittenCategory(lua_State* L, const StoreCategory& c)
{
    const bool hasParent = !c.parent.empty();
    // The five keys are name, parent, state, icons and subCategories; without a parent there are
    // four.
    lua_createtable(L, 0, hasParent ? 5 : 4);
    setStr(L, "name", c.name);
    if (hasParent)
        setStr(L, "parent", c.parent);
    setInt(L, "state", c.state);
    setTexts(L, "icons", c.icons);
    if (hasParent) {
        // A category with a parent gets an empty subCategories table, whatever its own list holds,
        // so scripts find a table under that key in both cases.
        lua_createtable(L, 0, 0);
    } else {
        lua_createtable(L, static_cast<int>(c.subCategories.size()), 0);
        for (size_t i = 0; i < c.subCategories.size(); ++i) {
            // The call leaves the child's table on top, with the array just below it at -2, where
            // lua_rawseti expects it.
            handWrittenCategory(L, c.subCategories[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
    }
    lua_setfield(L, -2, "subCategories");
}

StoreData storePage()
{
    StoreData page;
    page.categoryName = "Items";
    page.menuFilter = {"all", "new"};
    for (int i = 0; i < 200; ++i) {
        StoreOffer offer;
        offer.name = "Offer " + std::to_string(i);
        offer.type = 3;
        // Item ids run from 3000 to 3199, well within 16 bits.
        offer.itemId = static_cast<uint16_t>(3000 + i);
        SubOffer sub;
        sub.id = static_cast<uint32_t>(i);
        sub.count = 1;
        sub.price = 250;
        offer.subOffers = {sub};
        page.offers.push_back(offer);
    }
    return page;
}

// Builds the page from the outside in and leaves one table on the stack. At its deepest the stack
// holds six entries: page, offers, offer, subOffers, one sub-offer and the value being set. That
// is well below the 20 slots Lua provides by default.
void handWrittenPage(lua_State* L, const StoreData& page)
{
    lua_createtable(L, 0, 5);
    setStr(L, "categoryName", page.categoryName);
    setInt(L, "redirectId", page.redirectId);
    setTexts(L, "menuFilter", page.menuFilter);
    setTexts(L, "disableReasons", page.disableReasons);
    lua_createtable(L, static_cast<int>(page.offers.size()), 0);
    for (size_t i = 0; i < page.offers.size(); ++i) {
        const StoreOffer& o = page.offers[i];
        // The 24 is a size hint, not a limit; ten keys are set on an offer. The 14 for a sub-offer
        // works the same way, with six keys set.
        lua_createtable(L, 0, 24);
        setStr(L, "name", o.name);
        lua_createtable(L, static_cast<int>(o.subOffers.size()), 0);
        for (size_t j = 0; j < o.subOffers.size(); ++j) {
            const SubOffer& s = o.subOffers[j];
            lua_createtable(L, 0, 14);
            setInt(L, "id", s.id);
            setInt(L, "count", s.count);
            setInt(L, "price", s.price);
            setInt(L, "coinType", s.coinType);
            setBool(L, "disabled", s.disabled);
            setInt(L, "state", s.state);
            lua_rawseti(L, -2, static_cast<int>(j + 1));
        }
        lua_setfield(L, -2, "subOffers");
        setBool(L, "configurable", o.configurable);
        setInt(L, "type", o.type);
        setInt(L, "itemId", o.itemId);
        setInt(L, "tryOnType", o.tryOnType);
        setInt(L, "collection", o.collection);
        setInt(L, "popularityScore", o.popularityScore);
        setInt(L, "stateNewUntil", o.stateNewUntil);
        setInt(L, "productsCapacity", o.productsCapacity);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // Until this call the offers array sits on the stack above the page table, which is why the
    // inner calls never address the page itself.
    lua_setfield(L, -2, "offers");
}

void BM_PushGeneralStats(benchmark::State& state)
{
    ScriptState script;
    const auto stats = generalStats();
    for (auto _ : state) {
        push_luavalue(stats);
        // Takes the table off again each round, otherwise the stack would grow with the iteration
        // count. Popped tables become garbage, so collector work may fall within the timing.
        g_lua.pop();
    }
}
BENCHMARK(BM_PushGeneralStats);

void BM_HandWrittenGeneralStats(benchmark::State& state)
{
    ScriptState script;
    lua_State* L = g_lua.getLuaState();
    const auto stats = generalStats();
    for (auto _ : state) {
        handWrittenGeneralStats(L, stats);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_HandWrittenGeneralStats);

void BM_PushStoreCategoryTree(benchmark::State& state)
{
    ScriptState script;
    const auto root = categoryTree();
    for (auto _ : state) {
        // Pushes the 10 top categories first and then the 40 sub-categories on their own, which
        // makes 50 entries. The hand-written benchmark follows the same two loops, and the two
        // must stay alike to be comparable.
        for (const StoreCategory& top : root.subCategories) {
            push_luavalue(top);
            g_lua.pop();
        }
        for (const StoreCategory& top : root.subCategories) {
            for (const StoreCategory& sub : top.subCategories) {
                push_luavalue(sub);
                g_lua.pop();
            }
        }
    }
}
BENCHMARK(BM_PushStoreCategoryTree);

void BM_HandWrittenStoreCategoryTree(benchmark::State& state)
{
    ScriptState script;
    lua_State* L = g_lua.getLuaState();
    const auto root = categoryTree();
    for (auto _ : state) {
        for (const StoreCategory& top : root.subCategories) {
            handWrittenCategory(L, top);
            lua_pop(L, 1);
        }
        // The sub-categories are built a second time here, having already been nested inside their
        // top categories in the loop above.
        for (const StoreCategory& top : root.subCategories) {
            for (const StoreCategory& sub : top.subCategories) {
                handWrittenCategory(L, sub);
                lua_pop(L, 1);
            }
        }
    }
}
BENCHMARK(BM_HandWrittenStoreCategoryTree);

void BM_PushStorePage200Offers(benchmark::State& state)
{
    ScriptState script;
    // Set before the loop because the version is global state, not part of the page, and it
    // affects which fields an offer carries.
    g_game.setClientVersion(1310);
    const auto page = storePage();
    for (auto _ : state) {
        push_luavalue(page);
        g_lua.pop();
    }
    // Sets the version to 0 so that benchmarks run later in this process do not inherit 1310.
    g_game.setClientVersion(0);
}
BENCHMARK(BM_PushStorePage200Offers);

void BM_HandWrittenStorePage200Offers(benchmark::State& state)
{
    ScriptState script;
    lua_State* L = g_lua.getLuaState();
    const auto page = storePage();
    for (auto _ : state) {
        // Needs no client version, since handWrittenPage writes the configurable flag
        // unconditionally.
        handWrittenPage(L, page);
        lua_pop(L, 1);
    }
}
BENCHMARK(BM_HandWrittenStorePage200Offers);

} // namespace
