#pragma once

// The game records as script values: each record is pushed as a fresh table (an invalid position as
// nil), and the ones scripts hand back are read out of such a table. Declared before the binding
// templates are instantiated, so that the bound game functions take and give these records. They
// act on g_lua, on the thread that runs scripts. The position, outfit and light tables are the
// assets' own (AssetLuaValues.h), which the world objects' events use too; the session's records
// are the session's own (SessionLuaValues.h), which its messages raise.
#include "game/assets/AssetLuaValues.h"
#include "game/session/SessionLuaValues.h"

struct MarketData;
struct NPCData;
struct RaceType;

int push_luavalue(const MarketData& marketData);
int push_luavalue(const NPCData& npc);
// "raceId", "name", "outfit" (through the outfit's own table) and "boss".
int push_luavalue(const RaceType& race);
