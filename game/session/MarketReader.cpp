// The market's server messages: the opening of the market with the player's items, the description
// and trade statistics of one item, and the buy and sell offers of a browse. Nothing is kept: each
// offer is raised to the scripts as it is read, the rest once its whole message has been read.
#include "game/session/ProtocolGame.h"

#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Clock.h"
#include "engine/core/Globals.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <bitset>
#include <map>
#include <string>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;

constexpr const char* ScriptTable = "g_game";

// Client versions at which the market's layouts change.
constexpr uint16_t FirstTierVersion = 1281;
constexpr uint16_t FirstU64BalanceVersion = 981;
constexpr uint16_t LastVocationByteVersion = 949;
constexpr uint16_t LastFifteenFieldsVersion = 1099;
constexpr uint16_t LastSeventeenFieldsVersion = 1269;
constexpr uint16_t LastTwentyTwoFieldsVersion = 1281;

// The browse kinds whose offers carry their item; under any other kind the kind is the item id.
constexpr uint16_t KindOwnOffers = 1;
constexpr uint16_t KindOwnHistory = 2;
constexpr uint16_t KindOwnOffersWide = 0xFFFF;
constexpr uint16_t KindOwnHistoryWide = 0xFFFE;
// From 1281 the one-byte kind that an item id follows.
constexpr uint8_t KindItem = 3;

// The fewest bytes an offer takes on the wire (a u32 price, no state, an empty name): a count that
// promises more offers than the unread bytes can hold reserves no more than these could fill.
constexpr int MinOfferBytes = 14;
// An entry of the market enter: item id and count.
constexpr int MinEnterItemBytes = 4;

constexpr int64_t SecondsPerDay = 86400;

bool tiersOnWire()
{
    return g_game.getClientVersion() >= FirstTierVersion;
}

// Whether an unknown item id is named for the first time since the catalogue last changed. A
// browse answer names its item in every offer, and a hostile server sends thousands of offers:
// each unknown id is logged once, not once per offer. Logic thread only.
bool firstMentionOfUnknownItem(uint16_t itemId)
{
    static std::bitset<65536> mentioned;
    static uint32_t catalogueRevision = 0;
    if (catalogueRevision != g_things.getListsRevision()) {
        mentioned.reset();
        catalogueRevision = g_things.getListsRevision();
    }
    if (mentioned.test(itemId))
        return false;
    mentioned.set(itemId);
    return true;
}

// The tier byte that follows an item id from 1281, only for an item type with a classification;
// an unknown id has no type (logged once) and no tier.
uint8_t readTier(InputMessage& msg, uint16_t itemId)
{
    if (!tiersOnWire())
        return 0;
    const std::vector<ThingTypePtr>& items = g_things.getThingTypes(ThingCategory::Item);
    if (itemId >= items.size()) {
        if (firstMentionOfUnknownItem(itemId))
            g_logger.error(fmt::runtime(ThingTypeManager::InvalidThingType), itemId,
                           static_cast<int>(ThingCategory::Item));
        return 0;
    }
    const ThingType* type = items[itemId].get();
    if (!type || type->getClassification() == 0)
        return 0;
    return msg.getU8();
}

uint64_t readPrice(InputMessage& msg)
{
    return tiersOnWire() ? msg.getU64() : msg.getU32();
}

bool offerCarriesItem(uint16_t var)
{
    return var == KindOwnOffers || var == KindOwnHistory || var == KindOwnOffersWide || var == KindOwnHistoryWide;
}

// The number of description fields of the detail message at the client version; the field 16 among
// them is on the wire only with MarketDetailField16.
int detailFieldCount(uint16_t clientVersion)
{
    if (clientVersion <= LastFifteenFieldsVersion)
        return 15;
    if (clientVersion <= LastSeventeenFieldsVersion)
        return 17;
    if (clientVersion <= LastTwentyTwoFieldsVersion)
        return 22;
    return 23;
}

// The logic loop's clock on the Unix epoch, in seconds: the program start's wall time plus the
// frame clock's reading, so that the stamp follows the clock the loop (or a test) drives.
int64_t unixSecondsNow()
{
    return (g_programStartNanos / 1000 + g_clock.micros()) / 1'000'000;
}

// Purchase (kind 0) or sale (kind 1) statistics: a u8 count of entries, each the transactions and
// three prices, headed by the message's time stamp and the kind.
std::vector<std::vector<uint64_t>> readStatistics(InputMessage& msg, uint64_t kind, uint32_t timestamp)
{
    std::vector<std::vector<uint64_t>> entries;
    const uint8_t count = msg.getU8();
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint32_t transactions = msg.getU32();
        const uint64_t first = readPrice(msg);
        const uint64_t second = readPrice(msg);
        const uint64_t third = readPrice(msg);
        entries.push_back({timestamp, kind, transactions, first, second, third});
    }
    return entries;
}

} // namespace

uint32_t ProtocolGame::marketDetailTimestamp(int64_t unixSeconds)
{
    return static_cast<uint32_t>(unixSeconds / SecondsPerDay * SecondsPerDay - SecondsPerDay);
}

MarketOffer ProtocolGame::readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t var)
{
    MarketOffer offer;
    offer.action = action;
    offer.var = var;
    offer.timestamp = msg->getU32();
    offer.counter = msg->getU16();
    if (offerCarriesItem(var)) {
        offer.itemId = msg->getU16();
        offer.tier = readTier(*msg, offer.itemId);
    } else {
        offer.itemId = var;
    }
    offer.amount = msg->getU16();
    offer.price = readPrice(*msg);
    if (var == KindOwnOffers || var == KindOwnOffersWide)
        offer.state = msg->getU8();
    else if (!offerCarriesItem(var))
        offer.playerName = msg->getString();

    g_lua.callGlobalField(ScriptTable, "onMarketReadOffer", offer.action, offer.amount, offer.counter, offer.itemId,
                          offer.playerName, offer.price, offer.state, offer.timestamp, offer.var, offer.tier);
    return offer;
}

void ProtocolGame::parseMarketBrowse(const InputMessagePtr& msg)
{
    uint16_t var = 0;
    if (!tiersOnWire()) {
        var = msg->getU16();
    } else {
        const uint8_t kind = msg->getU8();
        if (kind == KindItem) {
            var = msg->getU16();
            readTier(*msg, var);
        } else {
            var = kind;
        }
    }

    std::vector<MarketOffer> offers;
    const uint32_t buyCount = msg->getU32();
    offers.reserve(msg->fittingCount(buyCount, MinOfferBytes));
    for (uint32_t i = 0; i < buyCount; ++i)
        offers.push_back(readMarketOffer(msg, 0, var));
    const uint32_t sellCount = msg->getU32();
    offers.reserve(offers.size() + msg->fittingCount(sellCount, MinOfferBytes));
    for (uint32_t i = 0; i < sellCount; ++i)
        offers.push_back(readMarketOffer(msg, 1, var));

    std::vector<std::vector<uint64_t>> values;
    std::vector<std::string> names;
    values.reserve(offers.size());
    names.reserve(offers.size());
    for (MarketOffer& offer : offers) {
        values.push_back({offer.action, offer.amount, offer.counter, offer.itemId, offer.price, offer.state,
                          offer.timestamp, offer.var, offer.tier});
        names.push_back(std::move(offer.playerName));
    }
    g_lua.callGlobalField(ScriptTable, "onMarketBrowse", values, names);
}

void ProtocolGame::parseMarketDetail(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const uint8_t tier = readTier(*msg, itemId);

    std::map<int, std::string> descriptions;
    const int fields = detailFieldCount(g_game.getClientVersion());
    const bool field16 = g_game.getFeature(Feature::MarketDetailField16);
    for (int field = 1; field <= fields; ++field) {
        if (field == 16 && !field16)
            continue;
        std::string text = msg->getString();
        if (!text.empty())
            descriptions.emplace(field, std::move(text));
    }

    const uint32_t timestamp = marketDetailTimestamp(unixSecondsNow());
    const auto purchases = readStatistics(*msg, 0, timestamp);
    const auto sales = readStatistics(*msg, 1, timestamp);
    g_lua.callGlobalField(ScriptTable, "onMarketDetail", itemId, descriptions, purchases, sales, tier);
}

void ProtocolGame::parseMarketEnterOld(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const uint64_t balance = clientVersion >= FirstU64BalanceVersion ? msg->getU64() : msg->getU32();
    uint8_t vocation = 0;
    if (clientVersion <= LastVocationByteVersion) {
        vocation = msg->getU8();
    } else if (const LocalPlayerPtr player = g_game.getLocalPlayer()) {
        vocation = player->Player::getVocation();
    }
    const uint8_t activeOffers = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<std::vector<uint16_t>> items;
    items.reserve(msg->fittingCount(count, MinEnterItemBytes));
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        items.push_back({itemId, msg->getU16()});
    }
    g_lua.callGlobalField(ScriptTable, "onMarketEnter", items, activeOffers, balance, vocation);
}

void ProtocolGame::parseMarketEnter(const InputMessagePtr& msg)
{
    const uint8_t activeOffers = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<std::vector<uint16_t>> items;
    items.reserve(msg->fittingCount(count, MinEnterItemBytes));
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint8_t tier = readTier(*msg, itemId);
        items.push_back({itemId, msg->getU16(), tier});
    }
    // This layout carries neither the balance nor the vocation.
    g_lua.callGlobalField(ScriptTable, "onMarketEnter", items, activeOffers, -1, -1);
}
