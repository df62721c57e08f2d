#pragma once

// The asset records that world objects and the map hand to script events: each is pushed as a
// fresh table (an invalid position as nil), and read back out of such a table. Declared before the
// binding templates are instantiated, so that events and bound functions take and give these
// records. They act on g_lua, on the thread that runs scripts.
#include <cstdint>
#include <string_view>

class Outfit;
struct Light;
struct MarketData;
struct NPCData;
struct Position;
struct RaceType;

int push_luavalue(const Position& position);
int push_luavalue(const Outfit& outfit);
int push_luavalue(const Light& light);
// The catalogue's records, each field under its own name: an item type's market data, an NPC that
// trades it, a creature race ("raceId", "name", "outfit" through the outfit's table, "boss").
int push_luavalue(const MarketData& marketData);
int push_luavalue(const NPCData& npc);
int push_luavalue(const RaceType& race);

// False (a failed cast) when the value is not a table. Missing keys and keys of another kind read
// as 0 or as the empty text; integers keep the low bits of their field's width.
bool luavalue_cast(int index, Position& out);
bool luavalue_cast(int index, Outfit& out);
bool luavalue_cast(int index, Light& out);

// Steps for building record tables: each sets field `key` of the table on top of the script stack.
namespace luatable {

void setInteger(std::string_view key, int64_t value);
void setText(std::string_view key, std::string_view text);
void setNumber(std::string_view key, double value);
void setBoolean(std::string_view key, bool value);
template<typename T> void setField(std::string_view key, const T& value)
{
    setInteger(key, static_cast<int64_t>(value));
}

} // namespace luatable
