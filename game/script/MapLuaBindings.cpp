// The "g_map" singleton table: the tile storage, the central position, the things and texts on the
// map, the known creatures, the spectator and sight queries, path finding and the reachable-area
// search, the item search, colouring, ghost mode and the floating-effects switch.
#include "game/script/LuaRegistration.h"

#include "game/script/GameLuaValues.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/AnimatedText.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"
#include "game/world/StaticText.h"
#include "game/world/Thing.h"

// Each bindSingletonFunction entry pairs a Map method with the address of g_map, so the object is
// fixed at registration and is not taken from the script's arguments. The string is the name
// scripts use and the member pointer is the target: renaming the C++ method leaves scripts working
// as long as the string stays the same.
void registerLuaMap()
{
    // Has to run before the binds, which fill the table it creates. registerLuaMapTexts adds to
    // the same table, so it must run after this call too.
    g_lua.registerSingletonClass("g_map");
    g_lua.bindSingletonFunction("g_map", "isLookPossible", &Map::isLookPossible, &g_map);
    g_lua.bindSingletonFunction("g_map", "addThing", &Map::addThing, &g_map);
    // registerLuaMapTexts binds addStaticText, addAnimatedText and cleanTexts to these same Map
    // methods, so a change of target has to be made in both places.
    g_lua.bindSingletonFunction("g_map", "addStaticText", &Map::addStaticText, &g_map);
    g_lua.bindSingletonFunction("g_map", "addAnimatedText", &Map::addAnimatedText, &g_map);
    g_lua.bindSingletonFunction("g_map", "getThing", &Map::getThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingByPos", &Map::removeThingByPos, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThing", &Map::removeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeThingColor", &Map::removeThingColor, &g_map);
    g_lua.bindSingletonFunction("g_map", "colorizeThing", &Map::colorizeThing, &g_map);
    g_lua.bindSingletonFunction("g_map", "clean", &Map::clean, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTile", &Map::cleanTile, &g_map);
    g_lua.bindSingletonFunction("g_map", "cleanTexts", &Map::cleanTexts, &g_map);
    g_lua.bindSingletonFunction("g_map", "getTile", &Map::getTile, &g_map);
    g_lua.bindSingletonFunction("g_map", "getTiles", &Map::getTiles, &g_map);
    g_lua.bindSingletonFunction("g_map", "setCentralPosition", &Map::setCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCentralPosition", &Map::getCentralPosition, &g_map);
    g_lua.bindSingletonFunction("g_map", "getCreatureById", &Map::getCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "removeCreatureById", &Map::removeCreatureById, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectators", &Map::getSpectators, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectatorsInRange", &Map::getSpectatorsInRange, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectatorsInRangeEx", &Map::getSpectatorsInRangeEx, &g_map);
    // Wrapping the tuple in FoundPath selects the push_luavalue overload that hands out two
    // separate results. The lambda's parameters are the script's arguments in order, with no
    // receiver, and all four are passed on unchanged. A script can write local steps, code =
    // g_map.findPath(from, to, maxComplexity, flags).
    g_lua.registerClassMemberFunction(
        "g_map", "findPath",
        luabinder::bind_fun([](const Position& start, const Position& goal, int maxComplexity, int flags) {
            return FoundPath{g_map.findPath(start, goal, maxComplexity, flags)};
        }));
    g_lua.bindSingletonFunction("g_map", "createTile", &Map::createTile, &g_map);
    // Width and height are set by separate calls, while getSize is the one function that reads the
    // size back.
    g_lua.bindSingletonFunction("g_map", "setWidth", &Map::setWidth, &g_map);
    g_lua.bindSingletonFunction("g_map", "setHeight", &Map::setHeight, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSize", &Map::getSize, &g_map);
    // Beginning and ending ghost mode are separate calls and nothing here pairs them, so a script
    // that begins it must also end it.
    g_lua.bindSingletonFunction("g_map", "beginGhostMode", &Map::beginGhostMode, &g_map);
    g_lua.bindSingletonFunction("g_map", "endGhostMode", &Map::endGhostMode, &g_map);
    g_lua.bindSingletonFunction("g_map", "findItemsById", &Map::findItemsById, &g_map);
    // Scripts read this switch through isDrawingFloatingEffects; no getter is bound under a
    // matching name.
    g_lua.bindSingletonFunction("g_map", "setFloatingEffect", &Map::setFloatingEffect, &g_map);
    g_lua.bindSingletonFunction("g_map", "isDrawingFloatingEffects", &Map::isDrawingFloatingEffects, &g_map);
    g_lua.bindSingletonFunction("g_map", "getMinimapColor", &Map::getMinimapColor, &g_map);
    g_lua.bindSingletonFunction("g_map", "isSightClear", &Map::isSightClear, &g_map);
    g_lua.bindSingletonFunction("g_map", "findEveryPath", &Map::findEveryPath, &g_map);
    g_lua.bindSingletonFunction("g_map", "getSpectatorsByPattern", &Map::getSpectatorsByPattern, &g_map);
}
