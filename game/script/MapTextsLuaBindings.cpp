// The text functions of the "g_map" script table, added to the table the map's own registration
// creates.
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/map/Map.h"
#include "game/script/GameLuaValues.h"
#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"

void registerLuaMapTexts()
{
    g_lua.bindSingletonFunction("g_map", "addStaticText", &Map::addStaticText, &g_map);
    g_lua.bindSingletonFunction("g_map", "addAnimatedText", &Map::addAnimatedText, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTexts", &Map::cleanTexts, &g_map);
}
