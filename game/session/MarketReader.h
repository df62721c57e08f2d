#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>

struct MarketOffer;

// The market's server messages: the enter message (two layouts, split at 1281), an item's
// detail and a browse answer.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class MarketReader
{
public:
    static void parseMarketBrowse(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseMarketDetail(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseMarketEnterOld(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseMarketEnter(ProtocolGame& protocol, const InputMessagePtr& msg);

    // One market offer of a browse answer, read under the browse kind `var` (whose kinds 1, 2, 0xFFFF
    // and 0xFFFE carry the item, any other being the item id itself) and raised to the scripts as
    // "onMarketReadOffer".
    static MarketOffer readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t var);
    // The time stamp that heads every statistics entry of a market detail: the start of the UTC day
    // before the one of `unixSeconds`, in seconds since the epoch.
    static uint32_t marketDetailTimestamp(int64_t unixSeconds);
};
