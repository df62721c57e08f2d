// The minimap's script table "g_minimap".
#include "game/script/LuaRegistration.h"

#include "engine/script/LuaBinder.h"
#include "engine/script/LuaInterface.h"
#include "game/map/Minimap.h"
#include "game/script/GameLuaValues.h"

// Publishes cleaning, loading and saving for the one global minimap. The address of g_minimap is
// bound into each entry, so a script names only the table and passes the method's own arguments.
void registerLuaMinimap()
{
    // Creates the table that the binds below fill, so it stays first.
    g_lua.registerSingletonClass("g_minimap");
    g_lua.bindSingletonFunction("g_minimap", "clean", &Minimap::clean, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadImage", &Minimap::loadImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveImage", &Minimap::saveImage, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "loadQmmm", &Minimap::loadQmmm, &g_minimap);
    g_lua.bindSingletonFunction("g_minimap", "saveQmmm", &Minimap::saveQmmm, &g_minimap);
}
