#pragma once

#include "engine/ui/declarations.h"
#include "game/map/Map.h"
#include "game/map/MissileList.h"
#include "game/world/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>

// The hash tables of the map (Map.h), for the code that reads them.

// One floor of the map: its missiles in the order they arrived and its tile blocks by key.
struct MapFloor
{
    MissileList missiles;
    absl::flat_hash_map<uint32_t, std::unique_ptr<TileBlock>> tileBlocks;
};

// The creatures the map knows, by id.
struct MapKnownCreatures : absl::flat_hash_map<uint32_t, CreaturePtr>
{};

// The widgets attached to map objects, each with the object it is attached to.
struct MapAttachedWidgets : absl::flat_hash_map<UIWidgetPtr, AttachableObjectPtr>
{};
