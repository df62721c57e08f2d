#pragma once

#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The store's server messages: the coin balances, the purchase result, errors, offer
// descriptions, the transaction history, the categories and the offer pages.
// Stateless readers registered in ProtocolGame's opcode table: each reads its whole message from the
// protocol's packet and raises it to the scripts ("g_game") or hands it to the session. Logic thread.
class StoreReader
{
public:
    static void parseCoinBalance(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCoinBalanceUpdating(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseCompleteStorePurchase(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseStoreError(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseShowDescription(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseStoreTransactionHistory(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseStore(ProtocolGame& protocol, const InputMessagePtr& msg);
    static void parseStoreOffers(ProtocolGame& protocol, const InputMessagePtr& msg);

    // The grouped store categories, counting every copy a sub-category gets, stop here: repeated
    // parent names would otherwise multiply a small message into an unbounded list.
    static constexpr size_t MaxGroupedStoreCategories = 65535;
    static constexpr std::string_view TooManyStoreCategories = "store categories exceed {} entries once grouped";
};
