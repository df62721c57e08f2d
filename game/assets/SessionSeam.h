#pragma once

#include "game/assets/GameConst.h"
#include "game/assets/Position.h"
#include "game/assets/declarations.h"

#include "engine/net/declarations.h"
#include "engine/ui/declarations.h"

#include <cstdint>
#include <map>
#include <vector>

// What the world objects and the map read of the game session: ping and walking limits, the local
// player and the open containers. The game session implements it and installs itself at start-up
// (main thread, before the loops); until then, and after install(nullptr), the answers are the
// session's start values. Read on the logic thread and by the draw-pool jobs.
class SessionSeam
{
public:
    virtual ~SessionSeam() = default;

    // The last round trip in milliseconds; -1 before the first.
    virtual int64_t getPing() const { return -1; }
    virtual uint8_t getWalkMaxSteps() const { return 1; }
    virtual LocalPlayerPtr getLocalPlayer() const { return nullptr; }
    // The open container with the id, or none. A look-up only: an id that is not open is not entered
    // in the session's container table.
    virtual ContainerPtr getContainer(int id) const { return nullptr; }
    // A copy of the session's container table keyed by container id; an entry may be empty.
    virtual std::map<int, ContainerPtr> getContainers() const { return {}; }
    // Whether tiles raise "onAddThing" and "onRemoveThing"; off at start.
    virtual bool isTileThingLuaCallbackEnabled() const { return false; }

    // The installed session, or the start values.
    static SessionSeam& current();
    // The session stays owned by the caller and must outlive its installation; null restores the
    // start values.
    static void install(SessionSeam* session);
};
