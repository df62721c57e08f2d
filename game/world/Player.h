#pragma once

#include "game/world/Creature.h"

#include <cstdint>

// A creature that is another player's character (and, through LocalPlayer, the user's own). Keeps
// the vocation the server's player information reports, apart from the creature's own vocation
// byte. Made by the game protocol's creature reader; held by shared pointers; logic thread.
class Player : public Creature
{
public:
    bool isPlayer() override { return true; }

    uint8_t getVocation() const { return m_playerVocation; }
    // Stores a different vocation and raises "onVocationChange"(vocation, oldVocation). Hides the
    // creature's vocation byte setter, which stays reachable as Creature::setVocation.
    void setVocation(uint8_t vocation);

private:
    uint8_t m_playerVocation = 0;
};
