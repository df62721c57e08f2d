/*
 * Carries asset records between C++ and script tables over the shared g_lua stack. Each
 * push_luavalue leaves one value there, building its table through the luatable setters or handing
 * the record to pushRecord. Each luavalue_cast turns its index into an absolute one, then reads
 * field by field, every lookup popping what it pushed, so the stack ends at the height it began.
 * The outfit's optional keys hang on the same feature checks in both directions, so a key added to
 * the push needs its twin in the cast.
 */
#include "game/assets/AssetLuaValues.h"

#include "engine/core/Cast.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/Light.h"
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/RaceType.h"
#include "game/assets/RecordPush.h"
#include "game/assets/ThingType.h"

#include <string>
#include <string_view>

namespace {

using Qmr::GameFeature;

bool featureOn(GameFeature feature)
{
    return ProtocolProfile::publishedFeature(feature);
}

// A number, or a string that reads as one, as its low 32 bits; anything else 0.
int fieldInteger(int tableIndex, std::string_view key)
{
    g_lua.getField(key, tableIndex);
    const int value = stdext::wrapToInt(g_lua.toInteger(-1));
    // Popped only after the conversion, which reads the value from the top of the stack.
    g_lua.pop();
    return value;
}

std::string fieldText(int tableIndex, std::string_view key)
{
    g_lua.getField(key, tableIndex);
    // Strings as they are, numbers as their text, anything else empty.
    std::string text = g_lua.toString(-1);
    // The text is already held in a std::string here, so it no longer depends on the value being
    // popped.
    g_lua.pop();
    return text;
}

// An absolute index, so that pushing the looked-up keys does not move the table.
int absoluteIndex(int index)
{
    // With 5 values on the stack, -1 becomes 5 + (-1) + 1 = 5, which still names the table after a
    // key's value is pushed as the sixth.
    return index < 0 ? g_lua.stackSize() + index + 1 : index;
}

} // namespace

void luatable::setInteger(std::string_view key, int64_t value)
{
    // The value goes on top of the table, so the table must be the top entry when a setter is
    // called.
    g_lua.pushInteger(value);
    g_lua.setField(key);
}

void luatable::setText(std::string_view key, std::string_view text)
{
    g_lua.pushString(text);
    g_lua.setField(key);
}

void luatable::setNumber(std::string_view key, double value)
{
    g_lua.pushNumber(value);
    g_lua.setField(key);
}

void luatable::setBoolean(std::string_view key, bool value)
{
    g_lua.pushBoolean(value);
    g_lua.setField(key);
}

int push_luavalue(const Position& position)
{
    if (position == Position()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.createTable(0, 3);
    luatable::setField("x", position.x);
    luatable::setField("y", position.y);
    luatable::setField("z", position.z);
    return 1;
}

bool luavalue_cast(int index, Position& out)
{
    // On failure the output keeps its former value, unlike the outfit and light casts, which reset
    // theirs first. The nil pushed for a default position therefore fails here.
    if (!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    out.x = fieldInteger(table, "x");
    out.y = fieldInteger(table, "y");
    // Only the low 8 bits survive: 263 reads as 7 and -1 as 255.
    out.z = static_cast<uint8_t>(fieldInteger(table, "z"));
    return true;
}

int push_luavalue(const Outfit& outfit)
{
    // 13 counts the keys with all the optional ones present.
    g_lua.createTable(0, 13);
    luatable::setField("type", outfit.getType());
    luatable::setField("auxType", outfit.getAuxType());
    // With the feature off the key is absent, so a script reads nil rather than 0.
    if (featureOn(GameFeature::OutfitAddonsByte))
        luatable::setField("addons", outfit.getAddons());
    luatable::setField("head", outfit.getHead());
    luatable::setField("body", outfit.getBody());
    luatable::setField("legs", outfit.getLegs());
    luatable::setField("feet", outfit.getFeet());
    if (featureOn(GameFeature::OutfitMount))
        luatable::setField("mount", outfit.getMount());
    if (featureOn(GameFeature::Familiars))
        luatable::setField("familiar", outfit.getFamiliar());
    if (featureOn(GameFeature::OutfitExtras)) {
        luatable::setField("wings", outfit.getWings());
        luatable::setField("effects", outfit.getEffect());
        luatable::setField("auras", outfit.getAura());
        // The shader is text, which setField could not cast to an integer.
        luatable::setText("shaders", outfit.getShader());
    }
    return 1;
}

bool luavalue_cast(int index, Outfit& out)
{
    // Reset before the type check, so a failed cast yields the default outfit, and fields whose
    // feature is off keep their defaults even if the table holds their keys.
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
    luatable::setField("color", light.color);
    luatable::setField("intensity", light.intensity);
    return 1;
}

bool luavalue_cast(int index, Light& out)
{
    out = Light();
    if (!g_lua.isTable(index))
        return false;
    const int table = absoluteIndex(index);
    // A table without this key gives colour 0, not the default 215, because the missing field
    // reads as 0 and overwrites it.
    out.color = static_cast<uint8_t>(fieldInteger(table, "color"));
    out.intensity = static_cast<uint8_t>(fieldInteger(table, "intensity"));
    return true;
}

int push_luavalue(const MarketData& marketData)
{
    return pushRecord(marketData);
}

int push_luavalue(const NPCData& npc)
{
    return pushRecord(npc);
}

int push_luavalue(const RaceType& race)
{
    return pushRecord(race);
}
