#pragma once

// Forward declarations of the game asset classes and their pointer aliases.
#include <memory>

class ThingType;
class ThingTypeManager;
class SpriteManager;
class Animator;
class GameConfig;
class SessionSeam;
class Outfit;
struct Position;
struct Light;
class LightSink;
struct MarketData;
struct NPCData;
struct RaceType;

using ThingTypePtr = std::shared_ptr<ThingType>;

// Classes of the higher game folders that the session seam hands out.
class Creature;
class LocalPlayer;
class Container;
class MapView;
using CreaturePtr = std::shared_ptr<Creature>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using ContainerPtr = std::shared_ptr<Container>;
using MapViewPtr = std::shared_ptr<MapView>;
