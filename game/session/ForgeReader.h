#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The forge's server messages: the forge window (read and dropped) and the closing of its windows.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class ForgeReader
{
public:
    static void parseOpenForge(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCloseForgeWindows(ProtocolGame& protocol, const InputMessagePtr& msg);
};
