#pragma once

// Forward declarations of the world objects and their pointer aliases.
#include <cstdint>
#include <memory>

// The two passes of an object's attached effects: under its look, or over it.
enum class AttachedLayer : uint8_t
{
    Under,
    OnTop,
};

class AttachableObject;
class AttachedEffect;
class AttachedEffectManager;
class Thing;
class Item;
class Container;
class Effect;
class Missile;
class StaticText;
class AnimatedText;
class Creature;
class Player;
class Npc;
class Monster;
class LocalPlayer;

using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;
using ThingPtr = std::shared_ptr<Thing>;
using ItemPtr = std::shared_ptr<Item>;
using ContainerPtr = std::shared_ptr<Container>;
using EffectPtr = std::shared_ptr<Effect>;
using MissilePtr = std::shared_ptr<Missile>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using CreaturePtr = std::shared_ptr<Creature>;
using PlayerPtr = std::shared_ptr<Player>;
using NpcPtr = std::shared_ptr<Npc>;
using MonsterPtr = std::shared_ptr<Monster>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
