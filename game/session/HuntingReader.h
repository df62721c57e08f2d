#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The quick-loot containers, the supply stash and the hunting-task slots.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class HuntingReader
{
public:
    static void parseLootContainers(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseSupplyStash(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseTaskHuntingData(ProtocolGame& protocol, const InputMessagePtr& msg);
};
