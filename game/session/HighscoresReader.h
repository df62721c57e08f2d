#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The highscores page, from client version 1310.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class HighscoresReader
{
public:
    static void parseHighscores(ProtocolGame& protocol, const InputMessagePtr& msg);
};
