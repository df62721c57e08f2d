#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The bestiary's server messages: the creature classes, the creatures of one class, one
// creature's page, the charms and the tracker of chosen creatures.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class BestiaryReader
{
public:
    static void parseBestiaryRaces(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBestiaryOverview(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBestiaryMonsterData(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBestiaryCharmsData(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBestiaryTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
};
