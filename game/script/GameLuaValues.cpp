#include "game/script/GameLuaValues.h"

#include "engine/core/Cast.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/Light.h"
#include "game/assets/Outfit.h"
#include "game/assets/Position.h"
#include "game/assets/RaceType.h"
#include "game/assets/SessionSeam.h"
#include "game/assets/ThingType.h"

#include <string>
#include <string_view>

namespace {

using Qmr::GameFeature;

bool featureOn(GameFeature feature)
{
    return SessionSeam::current().getFeature(feature);
}

// A number, or a string that reads as one, as its low 32 bits; anything else 0.
int fieldInteger(int tableIndex, std::string_view key)
{
    g_lua.getField(key, tableIndex);
    const int value = stdext::wrapToInt(g_lua.toInteger(-1));
    g_lua.pop();
    return value;
}

std::string fieldText(int tableIndex, std::string_view key)
{
    g_lua.getField(key, tableIndex);
    // Strings as they are, numbers as their text, anything else empty.
    std::string text = g_lua.toString(-1);
    g_lua.pop();
    return text;
}

// An absolute index, so that pushing the looked-up keys does not move the table.
int absoluteIndex(int index)
{
    return index < 0 ? g_lua.stackSize() + index + 1 : index;
}

template<typename T> void setField(std::string_view key, const T& value)
{
    g_lua.pushInteger(static_cast<int64_t>(value));
    g_lua.setField(key);
}

void setText(std::string_view key, std::string_view text)
{
    g_lua.pushString(text);
    g_lua.setField(key);
}

} // namespace

int push_luavalue(const Position& position)
{
    if (position == Position()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.createTable(0, 3);
    setField("x", position.x);
    setField("y", position.y);
    setField("z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& out)
{
    if (!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    out.x = fieldInteger(table, "x");
    out.y = fieldInteger(table, "y");
    out.z = static_cast<uint8_t>(fieldInteger(table, "z"));
    return true;
}

int push_luavalue(const Outfit& outfit)
{
    g_lua.createTable(0, 13);
    setField("type", outfit.getType());
    setField("auxType", outfit.getAuxType());
    if (featureOn(GameFeature::OutfitAddonsByte))
        setField("addons", outfit.getAddons());
    setField("head", outfit.getHead());
    setField("body", outfit.getBody());
    setField("legs", outfit.getLegs());
    setField("feet", outfit.getFeet());
    if (featureOn(GameFeature::OutfitMount))
        setField("mount", outfit.getMount());
    if (featureOn(GameFeature::Familiars))
        setField("familiar", outfit.getFamiliar());
    if (featureOn(GameFeature::OutfitExtras)) {
        setField("wings", outfit.getWings());
        setField("effects", outfit.getEffect());
        setField("auras", outfit.getAura());
        setText("shaders", outfit.getShader());
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& out)
{
    out = Outfit();
    if (!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    out.setType(static_cast<uint16_t>(fieldInteger(table, "type")));
    out.setAuxType(static_cast<uint16_t>(fieldInteger(table, "auxType")));
    if (featureOn(GameFeature::OutfitAddonsByte))
        out.setAddons(static_cast<uint8_t>(fieldInteger(table, "addons")));
    out.setHead(static_cast<uint8_t>(fieldInteger(table, "head")));
    out.setBody(static_cast<uint8_t>(fieldInteger(table, "body")));
    out.setLegs(static_cast<uint8_t>(fieldInteger(table, "legs")));
    out.setFeet(static_cast<uint8_t>(fieldInteger(table, "feet")));
    if (featureOn(GameFeature::OutfitMount))
        out.setMount(static_cast<uint16_t>(fieldInteger(table, "mount")));
    if (featureOn(GameFeature::Familiars))
        out.setFamiliar(static_cast<uint16_t>(fieldInteger(table, "familiar")));
    if (featureOn(GameFeature::OutfitExtras)) {
        out.setWings(static_cast<uint16_t>(fieldInteger(table, "wings")));
        out.setEffect(static_cast<uint16_t>(fieldInteger(table, "effects")));
        out.setAura(static_cast<uint16_t>(fieldInteger(table, "auras")));
        out.setShader(fieldText(table, "shaders"));
    }
    return true;
}

int push_luavalue(const Light& light)
{
    g_lua.createTable(0, 2);
    setField("color", light.color);
    setField("intensity", light.intensity);
    return 1;
}

bool luavalue_cast(int index, Light& out)
{
    out = Light();
    if (!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    out.color = static_cast<uint8_t>(fieldInteger(table, "color"));
    out.intensity = static_cast<uint8_t>(fieldInteger(table, "intensity"));
    return true;
}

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
