#pragma once

// The game session's records as script values: each is pushed as one fresh table (keys in a fixed
// order, lists indexed from 1, empty lists as empty tables, texts of their exact length) and
// leaves the rest of the stack alone, so a caller can push further arguments or place the table
// into an enclosing list. Declared before the binding templates and the event calls are
// instantiated, so that "g_game" functions and events take these records. They act on g_lua, on
// the thread that runs scripts.
#include "game/session/declarations.h"

#include "engine/script/LuaInterface.h"

struct BosstiarySlot;
struct CharacterInfoFamiliar;
struct CharacterInfoMounts;
struct CharacterInfoOutfits;
struct CyclopediaCharacterCombatStats;
struct CyclopediaCharacterDefenceStats;
struct CyclopediaCharacterGeneralStats;
struct CyclopediaCharacterItemSummary;
struct CyclopediaCharacterMiscStats;
struct CyclopediaCharacterOffenceStats;
struct DailyRewardDay;
struct Imbuement;
struct ImbuementTrackerItem;
struct ItemSummary;
struct OutfitColorStruct;
struct RecentDeathEntry;
struct RecentPvPKillEntry;
struct StoreCategory;
struct StoreData;

// "killsDay", "killsDayRemaining", "killsWeek", "killsWeekRemaining", "killsMonth",
// "killsMonthRemaining", "skullTime".
int push_luavalue(const UnjustifiedPoints& points);

// The experience goes under "xperiencee" alone, as the scripts read it.
int push_luavalue(const CyclopediaCharacterGeneralStats& stats);
int push_luavalue(const CyclopediaCharacterOffenceStats& stats);
int push_luavalue(const CyclopediaCharacterDefenceStats& stats);
int push_luavalue(const ItemSummary& summary);
int push_luavalue(const DailyRewardDay& day);
// "inactive" stays a number.
int push_luavalue(const BosstiarySlot& slot);
// A category with a parent gets an empty "subCategories" whatever its record holds; a top category
// lists its sub-categories, each by this same rule.
int push_luavalue(const StoreCategory& category);
// "premiumOnly" is a boolean; a source without an item has no "item".
int push_luavalue(const Imbuement& imbuement);
// "slot", "totalSlots", "item" and "slots", which holds each active slot at its index + 1 (inactive
// ones leave holes) as "id", "name", "iconId", "duration" and "state" (a boolean); a record
// without an item has no "item".
int push_luavalue(const ImbuementTrackerItem& item);
// A store page: from client version 1291 the "Home" page lists its home offers with the banners
// (up to 1290 it is a category page), "Search" adds "tooManyResults" (both names compared whole
// and case-sensitive); the offer keys follow the session's client version. Raised through g_lua.callGlobalField("g_game", field, page).
int push_luavalue(const StoreData& page);
// The character information tabs: each record's fields under their own names, lists as arrays.
int push_luavalue(const CyclopediaCharacterCombatStats& record);
int push_luavalue(const CyclopediaCharacterMiscStats& record);
int push_luavalue(const RecentDeathEntry& record);
int push_luavalue(const RecentPvPKillEntry& record);
int push_luavalue(const CyclopediaCharacterItemSummary& record);
int push_luavalue(const OutfitColorStruct& record);
int push_luavalue(const CharacterInfoOutfits& record);
int push_luavalue(const CharacterInfoMounts& record);
int push_luavalue(const CharacterInfoFamiliar& record);

namespace luatable {

// One script argument made by a push function, for an event table built in place; it pushes
// exactly one value.
template<typename Push> struct Pushed
{
    Push push;
    friend int push_luavalue(const Pushed& pushed)
    {
        pushed.push();
        return 1;
    }
};
template<typename Push> Pushed(Push) -> Pushed<Push>;

} // namespace luatable
