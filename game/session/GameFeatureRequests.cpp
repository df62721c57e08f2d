// The requests of the feature windows (trade, market, store, prey, imbuements, stash, highscores,
// blessings, quick loot, inspection, bestiary, character information, house auctions, bosstiary and
// rewards): each asks the server in the common frame and keeps nothing.
#include "game/session/Game.h"

#include "game/base/Position.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"

#include "engine/core/Logger.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <optional>

// Turns calls for the feature windows into single messages to the server. Nearly every method
// takes its sender from gameActionMessages() and does nothing when that is null, so a caller is
// not told that a request was dropped. Most arguments are forwarded as given; the exceptions are
// the item based requests, which read ids and counts from the item, and the few that check or
// adjust input before sending. Leaving the market is the one step that uses sessionMessages() and
// also raises a script event.
void Game::inspectNpcTrade(const ItemPtr& item)
{
    ProtocolGame* messages = gameActionMessages();
    if (!messages || !item)
        return;
    // An item that does not stack is always asked about as a single piece, whatever its subtype: a
    // stack of 40 sends 40, while an unstackable item with subtype 7 sends 1.
    const uint16_t count = item->isStackable() ? item->getCountOrSubType() : 1;
    messages->sendInspectNpcTrade(static_cast<uint16_t>(item->getId()), count);
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool flag1, bool flag2)
{
    ProtocolGame* messages = gameActionMessages();
    if (!messages || !item)
        return;
    // The item's own count or subtype goes out as one byte and only describes the item; how many
    // to buy is the separate 16-bit amount.
    messages->sendBuyItem(static_cast<uint16_t>(item->getId()), static_cast<uint8_t>(item->getCountOrSubType()), amount,
                          flag1, flag2);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool flag)
{
    ProtocolGame* messages = gameActionMessages();
    if (!messages || !item)
        return;
    // Reads getSubType(), where buyItem reads getCountOrSubType(), so the two calls are not
    // interchangeable for the same item.
    messages->sendSellItem(static_cast<uint16_t>(item->getId()), static_cast<uint8_t>(item->getSubType()), amount,
                           flag);
}

void Game::closeNpcTrade()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCloseNpcTrade();
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    ProtocolGame* messages = gameActionMessages();
    // All three are needed, because the message is built from the item's position, id and stack
    // position and from the creature's id. The check has to come before the first of these reads.
    if (!messages || !item || !creature)
        return;
    // An invalid stack position (logged by getStackPos) goes out as 255.
    messages->sendRequestTrade(item->getPosition(), static_cast<uint16_t>(item->getId()),
                               static_cast<uint8_t>(item->getStackPos()), creature->getId());
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendInspectTrade(counterOffer, index);
}

void Game::acceptTrade()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendAcceptTrade();
}

void Game::rejectTrade()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRejectTrade();
}

void Game::leaveMarket()
{
    // Leaving needs no game action: the market closes also while the game is ending.
    ProtocolGame* messages = sessionMessages();
    // Without a session neither the message nor the script event happens, so scripts cannot take
    // onMarketLeave as a sign that fires on every call.
    if (!messages)
        return;
    messages->sendLeaveMarket();
    // Raised as soon as the message has been handed over, without waiting for an answer from the
    // server.
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

void Game::browseMarket(uint8_t kind, uint16_t itemId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendBrowseMarket(kind, itemId);
}

void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t flag)
{
    ProtocolGame* messages = gameActionMessages();
    if (!messages)
        return;
    std::optional<uint8_t> sentTier;
    // The item is created only to look up its classification and is dropped after the test. If
    // creation fails or the classification is 0, sentTier stays empty and the caller's tier is
    // ignored. An empty value differs from tier 0: tier 2 on an item of classification 0 sends no
    // tier, while tier 0 on an item of classification 1 sends 0.
    if (const ItemPtr item = Item::create(itemId); item && item->getClassification() != 0)
        sentTier = tier;
    messages->sendCreateMarketOffer(type, itemId, sentTier, amount, price, flag);
}

// An offer is named by timestamp and counter together, the same pair that acceptMarketOffer sends
// along with its amount.
void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCancelMarketOffer(timestamp, counter);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendAcceptMarketOffer(timestamp, counter, amount);
}

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendOpenStore(serviceType, category);
}

void Game::sendRequestStoreHome()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestStoreHome();
}

void Game::sendRequestStorePremiumBoost()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestStorePremiumBoost();
}

void Game::requestStoreOffers(const std::string& text1, const std::string& text2, uint8_t value1, uint8_t value2)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestStoreOffers(text1, text2, value1, value2);
}

void Game::sendRequestUsefulThings(uint8_t value)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestUsefulThings(value);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t value1, uint8_t value2)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestStoreOfferById(offerId, value1, value2);
}

void Game::sendRequestStoreSearch(const std::string& text, uint8_t value1, uint8_t value2)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestStoreSearch(text, value1, value2);
}

void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text1, uint8_t value,
                         const std::string& text2)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendBuyStoreOffer(offerId, productType, text1, value, text2);
}

// The receiver and the amount are forwarded without a check, so an empty name or an amount of 0 is
// also passed to the sender.
void Game::transferCoins(const std::string& receiver, uint16_t amount)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendTransferCoins(receiver, amount);
}

void Game::openTransactionHistory(uint8_t value)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendOpenTransactionHistory(value);
}

void Game::requestTransactionHistory(uint32_t a, uint32_t b)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestTransactionHistory(a, b);
}

// The option is passed along for every action; this step does not decide whether the action has a
// use for it.
void Game::preyAction(uint8_t slot, uint8_t action, uint16_t option)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPreyAction(slot, action, option);
}

void Game::preyRequest()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPreyRequest();
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool flag)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendApplyImbuement(slot, imbuementId, flag);
}

void Game::clearImbuement(uint8_t slot)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendClearImbuement(slot);
}

void Game::closeImbuingWindow()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCloseImbuingWindow();
}

void Game::imbuementDurations(bool flag)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendImbuementDurations(flag);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t value)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendStashWithdraw(itemId, count, value);
}

void Game::requestHighscore(uint8_t a, uint8_t b, uint32_t c, const std::string& text, uint8_t d, uint8_t e,
                            uint16_t page, uint8_t f)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestHighscore(a, b, c, text, d, e, page, f);
}

void Game::requestBless()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestBless();
}

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    ProtocolGame* messages = gameActionMessages();
    // A missing item is no reason to stop here, unlike in the trade requests: the message still
    // goes out with the variant and the zero values set below.
    if (!messages)
        return;
    // These zeros are what is sent when there is no item. The coordinates are written out so that
    // they do not depend on what a default Position holds.
    Position position(0, 0, 0);
    uint16_t itemId = 0;
    uint8_t stackPos = 0;
    if (item) {
        position = item->getPosition();
        // An item that still has the default position is sent with 0, 0, 0, the same coordinates
        // as no item at all. Its id and stack position are filled in regardless, so the two cases
        // remain distinguishable.
        if (position == Position())
            position = Position(0, 0, 0);
        itemId = static_cast<uint16_t>(item->getId());
        // Narrowed to one byte as in requestTrade, so an invalid stack position becomes 255 here
        // too, while 0 is what goes out without an item.
        stackPos = static_cast<uint8_t>(item->getStackPos());
    }
    messages->sendQuickLoot(variant, position, itemId, stackPos);
}

// Takes the position, id and stack position directly instead of an item, so the replacement of a
// default position done in sendQuickLoot does not happen here; the caller passes the values as
// they should be sent.
void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackPos, bool flag)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendOpenContainerQuickLoot(action, category, position, itemId, stackPos, flag);
}

// The count is a separate argument and is not taken from itemIds.size(), so the caller has to keep
// the two in agreement.
void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendQuickLootBlackWhiteList(filter, count, itemIds);
}

void Game::inspectionNormalObject(const Position& position)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendInspectionNormalObject(position);
}

void Game::inspectionObject(Qmr::InspectObjectTypes type, uint16_t id, uint8_t count)
{
    // Only these two types are sent by id and count; every other type is dropped without a log
    // entry, before the session is even looked up. An object known by its position goes through
    // inspectionNormalObject instead.
    if (type != Qmr::InspectObjectTypes::InspectType1 && type != Qmr::InspectObjectTypes::InspectType3)
        return;
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendInspectionObject(type, id, count);
}

void Game::requestBestiary()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestBestiary();
}

void Game::requestBestiaryOverview(const std::string& name)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestBestiaryOverview(name);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestBestiarySearch(raceId);
}

void Game::requestSendBuyCharmRune(uint8_t a, uint8_t b, uint16_t c)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendBuyCharmRune(a, b, c);
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendStatusTrackerBestiary(raceId, status);
}

void Game::requestSendCharacterInfo(uint32_t playerId, Qmr::CyclopediaCharacterInfoType_t type, uint16_t a, uint16_t b)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestCharacterInfo(playerId, type, a, b);
}

// All values go to the sender whatever the type is, so a caller has to fill the unused ones with
// something as well.
void Game::requestSendCyclopediaHouseAuction(Qmr::CyclopediaHouseAuctionType_t type, uint32_t a, uint32_t b, uint64_t c,
                                             const std::string& text)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCyclopediaHouseAuction(type, a, b, c, text);
}

void Game::requestBosstiaryInfo()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestBosstiaryInfo();
}

void Game::requestBossSlootInfo()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestBossSlotInfo();
}

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendBossSlotAction(action, raceId);
}

void Game::sendOpenRewardWall()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendOpenRewardWall();
}

void Game::requestOpenRewardHistory()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestRewardHistory();
}

// The map holds each key once and iterates in ascending order, so entries added as 30 and then 7
// are walked as 7, 30, and the order of selection is lost.
void Game::requestGetRewardDaily(uint8_t value, const std::map<uint16_t, uint8_t>& entries)
{
    ProtocolGame* messages = gameActionMessages();
    // Tested before the size, so an oversized list is logged only when there is a session to send
    // it through.
    if (!messages)
        return;
    // A count byte that wrapped would make the server read the entries wrongly.
    if (entries.size() > MaxRewardEntries) {
        // fmt::runtime turns off the compile-time check of the format text, so
        // TooManyRewardEntries must not ask for more than this one argument; otherwise fmt throws
        // while the error is being reported.
        g_logger.error(fmt::format(fmt::runtime(TooManyRewardEntries), entries.size()));
        // The whole request is refused rather than shortened, so the server never gets a partial
        // selection. A size of exactly MaxRewardEntries still passes.
        return;
    }
    messages->sendRequestRewardDaily(value, entries);
}
