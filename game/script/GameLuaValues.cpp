#include "game/script/GameLuaValues.h"

#include "engine/script/LuaInterface.h"
#include "game/assets/Outfit.h"
#include "game/assets/RaceType.h"
#include "game/assets/ThingType.h"

#include <string>
#include <string_view>

namespace {

using luatable::setField;
using luatable::setText;

} // namespace

int push_luavalue(const MarketData& marketData)
{
    g_lua.createTable(0, 6);
    setField("category", marketData.category);
    setText("name", marketData.name);
    setField("requiredLevel", marketData.requiredLevel);
    setField("restrictVocation", marketData.restrictVocation);
    setField("showAs", marketData.showAs);
    setField("tradeAs", marketData.tradeAs);
    return 1;
}

int push_luavalue(const NPCData& npc)
{
    g_lua.createTable(0, 6);
    setText("name", npc.name);
    setText("location", npc.location);
    setField("salePrice", npc.salePrice);
    setField("buyPrice", npc.buyPrice);
    setField("currencyObjectTypeId", npc.currencyObjectTypeId);
    setText("currencyQuestFlagDisplayName", npc.currencyQuestFlagDisplayName);
    return 1;
}

int push_luavalue(const RaceType& race)
{
    g_lua.createTable(0, 4);
    setField("raceId", race.raceId);
    setText("name", race.name);
    push_luavalue(race.outfit);
    g_lua.setField("outfit");
    g_lua.pushBoolean(race.boss);
    g_lua.setField("boss");
    return 1;
}
