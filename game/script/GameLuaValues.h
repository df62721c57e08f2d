#pragma once

// The game records as script values: each record is pushed as a fresh table (an invalid position as
// nil), and the ones scripts hand back are read out of such a table. Declared before the binding
// templates are instantiated, so that the bound game functions take and give these records. They
// act on g_lua, on the thread that runs scripts.
class Outfit;
struct Position;
struct Light;
struct MarketData;
struct NPCData;
struct RaceType;

int push_luavalue(const Position& position);
int push_luavalue(const Outfit& outfit);
int push_luavalue(const Light& light);
int push_luavalue(const MarketData& marketData);
int push_luavalue(const NPCData& npc);
// "raceId", "name", "outfit" (through the outfit's own table) and "boss".
int push_luavalue(const RaceType& race);

// False (a failed cast) when the value is not a table. Missing keys and keys of another kind read
// as 0 or as the empty text; integers keep the low bits of their field's width.
bool luavalue_cast(int index, Position& out);
bool luavalue_cast(int index, Outfit& out);
bool luavalue_cast(int index, Light& out);
