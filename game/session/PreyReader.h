#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PreyMonster;

// The prey slots, the reroll prices, the free rerolls and the time left of a slot.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class PreyReader
{
public:
    static void parsePreyData(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parsePreyRerollPrice(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parsePreyFreeRerolls(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parsePreyTimeLeft(ProtocolGame& protocol, const InputMessagePtr& msg);

    // A monster with its outfit (no mount and no extras); a u8 count of monsters.
    static PreyMonster getPreyMonster(const InputMessagePtr& msg);
    static std::vector<PreyMonster> getPreyMonsters(const InputMessagePtr& msg);
};
