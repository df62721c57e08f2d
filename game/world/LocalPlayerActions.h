#pragma once

#include "game/base/GameConst.h"
#include "game/base/Position.h"
#include "game/world/declarations.h"


#include <vector>

// The local player's actions that world objects start: attacking and following a creature (the
// creature that disappears stops being the target), stopping, walking a found path, and the
// typing notice. The game session
// implements it and installs itself at start-up (main thread, before the loops); until then, and
// after install(nullptr), nothing is attacked or followed and the actions do nothing. Logic thread.
class LocalPlayerActions
{
public:
    virtual ~LocalPlayerActions() = default;

    virtual CreaturePtr getAttackingCreature() const { return nullptr; }
    virtual CreaturePtr getFollowingCreature() const { return nullptr; }
    // When a game action is possible: attack (follow) the creature, none meaning stop, and tell the
    // server.
    virtual void attack(const CreaturePtr& creature) {}
    virtual void follow(const CreaturePtr& creature) {}
    // When a game action is possible: stops following and tells the server to stop walking.
    virtual void stop() {}
    // Hands an auto-walk path (at most 127 directions from `start`) to the server, pre-walking its
    // first step when it can.
    virtual void autoWalk(const std::vector<Qmr::Direction>& directions, const Position& start) {}
    // When a game action is possible: tells the server whether the local player is typing.
    virtual void sendTyping(bool typing) {}

    // The installed actions, or the ones that do nothing.
    static LocalPlayerActions& current();
    // The actions stay owned by the caller and must outlive their installation; null restores the
    // ones that do nothing.
    static void install(LocalPlayerActions* actions);
};
