#pragma once

#include "game/world/Creature.h"

// A creature the server runs as a non-player character. Made by the game protocol's creature
// reader; held by shared pointers; logic thread.
class Npc : public Creature
{
public:
    bool isNpc() override { return true; }
};
