#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The quest, loot, kill, impact, supply and experience trackers and the party analyzer.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class TrackersReader
{
public:
    static void parseQuestTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseUpdateLootTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseKillTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseUpdateImpactTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseExperienceTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parsePartyAnalyzer(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseSupplyTracker(ProtocolGame& protocol, const InputMessagePtr& msg);
};
