#pragma once

#include "game/world/Creature.h"

// A creature the server runs as a monster. Made by the game protocol's creature reader; held by
// shared pointers; logic thread.
class Monster : public Creature
{
public:
    bool isMonster() override { return true; }
};
