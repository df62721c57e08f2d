#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The player trade's two offers, the NPC trade window and their closings.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class TradeReader
{
public:
    static void parseOwnTrade(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCounterTrade(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseOpenNpcTrade(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parsePlayerGoods(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCloseNpcTrade(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCloseTrade(ProtocolGame& protocol, const InputMessagePtr& msg);

private:
    // The one layout of the own and the counter offer; raises `event` of "g_game".
    static void parseTradeOffer(ProtocolGame& protocol, const InputMessagePtr& msg, std::string_view event);
};
