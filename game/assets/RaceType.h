#pragma once

#include "game/assets/Outfit.h"

#include <cstdint>
#include <string>

// One creature race of the static data catalogue: its id, name and look, and whether it came from
// the bosses list. A plain record copied by value; the catalogue g_things keeps the list.
struct RaceType
{
    uint32_t raceId = 0;
    std::string name;
    Outfit outfit;
    bool boss = false;
};
