#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The outfit window.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class OutfitWindowReader
{
public:
    static void parseOpenOutfitWindow(ProtocolGame& protocol, const InputMessagePtr& msg);
};
