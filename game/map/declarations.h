#pragma once

// Forward declarations of the map classes and their pointer aliases.
#include <memory>

class LightView;
class Map;
class MapFloor;
class TileBlock;
class Tile;
struct TileItem;
class Minimap;
class MapView;
struct PathFindResult;

using LightViewPtr = std::shared_ptr<LightView>;
using TilePtr = std::shared_ptr<Tile>;
using MapViewPtr = std::shared_ptr<MapView>;
using PathFindResultPtr = std::shared_ptr<PathFindResult>;
