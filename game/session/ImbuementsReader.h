#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Imbuement;

// The imbuement window, its closing and the imbuement tracker.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class ImbuementsReader
{
public:
    static void parseImbuementWindow(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseImbuementDurations(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCloseImbuementWindow(ProtocolGame& protocol, const InputMessagePtr& msg);

    // The window refuses an item id that names no item type with this, naming the id.
    static constexpr std::string_view InvalidImbuementItem =
        "ProtocolGame::parseImbuementWindow: unable to create item with invalid id {}";
    // An imbuement with its sources.
    static Imbuement getImbuementInfo(const InputMessagePtr& msg);
};
