#pragma once

#include "game/map/ArrivalList.h"
#include "game/world/declarations.h"

// The missiles of one map floor in the order they arrived. Owned by the map's floor record; logic
// thread only (the map passes iterate it while the logic thread waits for them).
using MissileList = ArrivalList<Missile>;
