/*
 * Reads the messages of player trades and NPC trades and raises each as a callback of the scripts'
 * "g_game". The fields carry no tags, so they must be read in exactly the order sent: one read too
 * many or too few shifts everything after it. Client version and feature flags decide which fields
 * exist and how wide they are. The two closing messages have no fields to read here.
 */
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <tuple>
#include <vector>

void ProtocolGame::parseTradeOffer(const InputMessagePtr& msg, std::string_view event)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    items.reserve(count);
    // The count is one byte, so the reservation above stays at 255 items at most.
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    g_lua.callGlobalField("g_game", event, name, items);
}

void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    parseTradeOffer(msg, "onOwnTrade");
}

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    parseTradeOffer(msg, "onCounterTrade");
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    // The name, and further down the extra fields of versions above 1280, are read only to move
    // past them; the scripts do not get them.
    if (g_game.getFeature(Qmr::GameFeature::NpcTradeName))
        msg->getString();
    if (clientVersion > 1280) {
        msg->getU16();
        msg->getString();
    }

    const uint16_t count = clientVersion < 900 ? msg->getU8() : msg->getU16();
    // An item, its name and the three values of the entry.
    std::vector<std::tuple<ItemPtr, std::string, uint32_t, uint32_t, uint32_t>> goods;
    // Each entry takes at least 17 bytes: a lying count cannot reserve more than the message holds.
    goods.reserve(msg->fittingCount(count, 17));
    // The 17 bytes are 2 for the item id, 1 for the count, 2 for an empty name's length and 12 for
    // the three values.
    for (int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16());
        item->setCount(msg->getU8());
        std::string name = msg->getString();
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        const uint32_t third = msg->getU32();
        goods.emplace_back(item, std::move(name), first, second, third);
    }
    g_lua.callGlobalField("g_game", "onOpenNpcTrade", goods);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    uint64_t money = 0;
    // Up to 972 the money takes 4 bytes, from 973 to 1280 it takes 8. Later messages leave it out,
    // so the local player's total stands in, or 0 without a player.
    if (clientVersion <= 1280)
        money = clientVersion <= 972 ? msg->getU32() : msg->getU64();
    else if (getLocalPlayer())
        money = getLocalPlayer()->getTotalMoney();

    const uint16_t count = clientVersion <= 1333 ? msg->getU8() : msg->getU16();
    // An entry is 2 bytes of id plus 1 or 2 of amount; the reservation uses the smaller size, 3.
    const bool wideAmount = g_game.getFeature(Qmr::GameFeature::TradeAmountU16);
    std::vector<std::tuple<ItemPtr, int>> goods;
    goods.reserve(msg->fittingCount(count, 3));
    for (int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16());
        const int amount = wideAmount ? msg->getU16() : msg->getU8();
        goods.emplace_back(item, amount);
    }
    g_lua.callGlobalField("g_game", "onPlayerGoods", static_cast<double>(money), goods);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseNpcTrade");
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseTrade");
}
