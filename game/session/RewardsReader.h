#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

// The daily rewards and their collection state, the reward wall, the reward history and the
// blessings dialog.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class RewardsReader
{
public:
    static void parseDailyReward(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseOpenRewardWall(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseRewardHistory(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseBlessDialog(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseDailyRewardCollectionState(ProtocolGame& protocol, const InputMessagePtr& msg);
};
