#pragma once

// Forward declarations of the game asset classes and their pointer aliases.
#include <memory>

class ThingType;
class ThingTypeManager;
class SpriteManager;
class Animator;
class GameConfig;
class Outfit;
struct Position;
struct Light;
class LightSink;
struct MarketData;
struct NPCData;
struct RaceType;

using ThingTypePtr = std::shared_ptr<ThingType>;
