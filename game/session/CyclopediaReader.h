#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The cyclopedia's server messages: the character information tabs, the item details and the
// house list.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class CyclopediaReader
{
public:
    static void parseCyclopediaCharacterInfo(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCyclopediaItemDetail(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCyclopediaHouseList(ProtocolGame& protocol, const InputMessagePtr& msg);
};
