#pragma once

#include "game/assets/Outfit.h"
#include "game/assets/RecordFields.h"

#include <cstdint>
#include <string>
#include <tuple>

// One creature race of the static data catalogue: its id, name and look, and whether it came from
// the bosses list. A plain record copied by value; the catalogue g_things keeps the list.
struct RaceType
{
    uint32_t raceId = 0;
    std::string name;
    Outfit outfit;
    bool boss = false;
};

// The outfit goes through its own table (AssetLuaValues.h).
template<> struct RecordFields<RaceType>
{
    static constexpr auto list = std::tuple{field("raceId", &RaceType::raceId), field("name", &RaceType::name),
                                            field("outfit", &RaceType::outfit), field("boss", &RaceType::boss)};
};
