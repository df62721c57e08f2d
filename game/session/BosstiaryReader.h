#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The bosstiary's server messages: the bosses with their kill counts, the three boss slots and
// the bosses' cooldowns.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class BosstiaryReader
{
public:
    static void parseBosstiaryInfo(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBosstiarySlots(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBosstiaryCooldownTimer(ProtocolGame& protocol, const InputMessagePtr& msg);
};
