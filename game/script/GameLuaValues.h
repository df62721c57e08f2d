#pragma once

// The script layer's values: the one include through which the bindings take and give the game's
// records. The records of the lower folders are theirs (AssetLuaValues.h for positions, outfits,
// lights and the catalogue's records; SessionLuaValues.h for the session's); this folder adds only
// the shapes its own bindings return. Declared before the binding templates are instantiated. They
// act on g_lua, on the thread that runs scripts.
#include "game/assets/AssetLuaValues.h"
#include "game/session/SessionLuaValues.h"

#include "game/base/GameConst.h"
#include "game/map/PathFinding.h"

#include <tuple>
#include <vector>

// Map::findPath's pair as two script results: the steps as a list, then the result code.
struct FoundPath
{
    std::tuple<std::vector<Qmr::Direction>, Qmr::PathFindResult> answer;
};

int push_luavalue(const FoundPath& found);
