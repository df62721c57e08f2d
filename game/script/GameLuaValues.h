#pragma once

// The game records as script values: each record is pushed as a fresh table (an invalid position as
// nil), and the ones scripts hand back are read out of such a table. Declared before the binding
// templates are instantiated, so that the bound game functions take and give these records. They
// act on g_lua, on the thread that runs scripts. The position, outfit and light tables are the
// assets' own (AssetLuaValues.h), which the world objects' events use too.
#include "game/assets/AssetLuaValues.h"

struct MarketData;
struct NPCData;
struct RaceType;
struct UnjustifiedPoints;

int push_luavalue(const MarketData& marketData);
int push_luavalue(const NPCData& npc);
// "raceId", "name", "outfit" (through the outfit's own table) and "boss".
int push_luavalue(const RaceType& race);
// "killsDay", "killsDayRemaining", "killsWeek", "killsWeekRemaining", "killsMonth",
// "killsMonthRemaining", "skullTime".
int push_luavalue(const UnjustifiedPoints& points);
