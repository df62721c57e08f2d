#pragma once

#include "game/world/declarations.h"

#include <cstdint>

// One item of a square's description as the game protocol read it, with the stack position it was
// read at; a run of them goes to Map::addItems in reading order. A plain value of the logic thread.
struct TileItem
{
    ItemPtr item;
    int16_t stackPos = 0;
};
