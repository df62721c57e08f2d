// The store's server messages: the coin balances, the purchase result, errors, offer descriptions,
// the transaction history, the categories and the offer pages. Each reads its whole message into
// fresh records, then raises its "g_game" event; nothing is kept but the local player's balances.
#include "game/session/ProtocolGame.h"

#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/session/RecordRead.h"
#include "game/session/SessionLuaValues.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Exception.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;
using Resource = Qmr::ResourceTypes_t;

// Client versions at which the store's layouts change.
constexpr uint16_t LastShortHistoryVersion = 1096;
constexpr uint16_t LastStoreCoinBlockVersion = 1100;
constexpr uint16_t FirstThirdCoinVersion = 1281;
// Has to equal LastCategoryHomeVersion in SessionLuaValues.cpp: homeOffers is filled only above
// it, and there the script side reads homeOffers instead of offers. If the two drift apart, a home
// page for a version in between shows up empty.
constexpr uint16_t LastOlderStoreVersion = 1290;
// From here a disable reason arrives as a number; before it, as a text that is read and dropped.
constexpr uint16_t FirstReasonIdVersion = 1300;
constexpr uint16_t FirstDisableReasonsVersion = 1310;
constexpr uint16_t FirstCollectionVersion = 1311;
constexpr uint16_t FirstCategoryTrailerVersion = 1332;
constexpr uint16_t FirstExtendedStateVersion = 1097;

// The state that carries a time and a base price.
constexpr uint8_t StateWithBasePrice = 2;

// One history line as the scripts see it: time, mode, signed amount, coin type, description.
using HistoryLine = std::tuple<double, uint8_t, int32_t, uint8_t, std::string>;

// Appends to `icons`, so the caller passes an empty list. The count is one byte, which caps it at
// 255 texts per call.
void readIcons(const InputMessagePtr& msg, std::vector<std::string>& icons)
{
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        icons.push_back(msg->getString());
}

// Passes over `count` bytes; a length past the end fails like every other read there.
void skipChecked(const InputMessagePtr& msg, uint16_t count)
{
    if (count > msg->getUnreadSize())
        throw stdext::exception(InputMessage::EofReached);
    msg->skipBytes(count);
}

// Each top category with a copy of its sub-categories, followed by those sub-categories on their
// own; a sub-category whose parent names no top category is left out.
std::vector<StoreCategory> groupCategories(const std::vector<StoreCategory>& parsed)
{
    std::vector<StoreCategory> result;
    size_t entries = 0;
    // Runs before the copies are made, so the limit stops the work itself. Exactly the maximum
    // passes; one more throws.
    const auto count = [&entries](size_t more) {
        entries += more;
        if (entries > ProtocolGame::MaxGroupedStoreCategories)
            throw stdext::exception(fmt::runtime(ProtocolGame::TooManyStoreCategories),
                                    ProtocolGame::MaxGroupedStoreCategories);
    };
    for (const StoreCategory& top : parsed) {
        if (!top.parent.empty())
            continue;
        StoreCategory grouped = top;
        grouped.subCategories.clear();
        for (const StoreCategory& sub : parsed) {
            // Without the emptiness test, a top category with an empty name would adopt every top
            // category, itself included. Top categories sharing a name each get their own copies:
            // 300 of them with 300 matching sub-categories cost 601 entries apiece, so the limit
            // is hit within the 110th.
            if (!sub.parent.empty() && sub.parent == grouped.name) {
                // Two entries, because the sub-category is stored inside its parent and again on
                // its own in the result. A top category with three of them counts seven.
                count(2);
                grouped.subCategories.push_back(sub);
            }
        }
        count(1);
        result.push_back(grouped);
        for (const StoreCategory& sub : grouped.subCategories)
            result.push_back(sub);
    }
    return result;
}

// The older layout's offer: its own id, price, state and icons, with sub-offers that carry only texts.
StoreOffer readOlderOffer(const InputMessagePtr& msg, uint16_t clientVersion, bool extended)
{
    StoreOffer offer;
    offer.id = msg->getU32();
    offer.name = msg->getString();
    offer.description = msg->getString();
    offer.price = msg->getU32();
    offer.state = msg->getU8();
    // The two values are in the message only when all three conditions hold; reading them
    // otherwise would shift every later field.
    if (offer.state == StateWithBasePrice && extended && clientVersion >= FirstExtendedStateVersion) {
        offer.stateNewUntil = msg->getU32();
        offer.basePrice = msg->getU32();
    }
    // Only 1 means disabled. A value such as 2 leaves the offer enabled and no reason text is
    // read.
    offer.disabled = msg->getU8() == 1;
    if (extended && offer.disabled)
        offer.reasonIdDisable = msg->getString();
    // All icons are read to keep the position right, but each overwrites the one before, so the
    // last one stays; with a count of 0 the icon keeps its default.
    const uint8_t icons = msg->getU8();
    for (int i = 0; i < icons; ++i)
        offer.icon = msg->getString();
    const uint16_t subOffers = msg->getU16();
    for (int i = 0; i < subOffers; ++i) {
        SubOffer sub;
        sub.name = msg->getString();
        sub.description = msg->getString();
        readIcons(msg, sub.icons);
        sub.parent = msg->getString();
        offer.subOffers.push_back(std::move(sub));
    }
    return offer;
}

// The four outfit colours of an offer, one byte each: head, body, legs, feet.
void readOutfitColours(const InputMessagePtr& msg, uint8_t& head, uint8_t& body, uint8_t& legs, uint8_t& feet)
{
    head = msg->getU8();
    body = msg->getU8();
    legs = msg->getU8();
    feet = msg->getU8();
}

// Reads the fields strictly in message order. What it keeps is what pushHomeOffer hands to the
// scripts, so a field added here needs a key there as well.
HomeOffer readHomeOffer(const InputMessagePtr& msg, uint16_t clientVersion)
{
    HomeOffer offer;
    offer.name = msg->getString();
    offer.unknownByte = msg->getU8();
    offer.id = msg->getU32();
    offer.unknownU16 = msg->getU16();
    offer.price = msg->getU32();
    offer.coinType = msg->getU8();
    if (msg->getU8() == 1) {
        skipChecked(msg, 1);
        if (clientVersion >= FirstReasonIdVersion)
            offer.disabledReasonIndex = msg->getU16();
        else
            msg->getString();
    }
    offer.unknownByte2 = msg->getU8();
    offer.type = msg->getU8();
    // The type decides how much follows: two bytes for types 1 and 3, six for type 2, a text for
    // type 0 and nothing for an unlisted one. A wrong case would misplace every field after it.
    switch (offer.type) {
    case 0:
        offer.icon = msg->getString();
        break;
    case 1:
        offer.mountClientId = msg->getU16();
        break;
    case 2:
        offer.sexId = msg->getU16();
        readOutfitColours(msg, offer.lookHead, offer.lookBody, offer.lookLegs, offer.lookFeet);
        break;
    case 3:
        offer.itemType = msg->getU16();
        break;
    default:
        break;
    }
    offer.tryOnType = msg->getU8();
    offer.collection = msg->getU16();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.userConfiguration = msg->getU8();
    offer.productsCapacity = msg->getU16();
    return offer;
}

SubOffer readSubOffer(const InputMessagePtr& msg, uint16_t clientVersion)
{
    SubOffer sub;
    sub.id = msg->getU32();
    sub.count = msg->getU16();
    sub.price = msg->getU32();
    sub.coinType = msg->getU8();
    sub.disabled = msg->getU8() == 1;
    if (sub.disabled) {
        const uint8_t reasons = msg->getU8();
        // Every reason is read, yet the record has room for one: with reasons 4 and 9 the number 9
        // remains. Before version 1300 the texts are dropped and the field keeps its default.
        for (int i = 0; i < reasons; ++i) {
            if (clientVersion >= FirstReasonIdVersion)
                sub.reasonIdDisable = msg->getU16();
            else
                msg->getString();
        }
    }
    sub.state = msg->getU8();
    if (sub.state == StateWithBasePrice) {
        sub.validUntil = msg->getU32();
        sub.basePrice = msg->getU32();
    }
    return sub;
}

StoreOffer readNewerOffer(const InputMessagePtr& msg, uint16_t clientVersion)
{
    StoreOffer offer;
    offer.name = msg->getString();
    const uint8_t subOffers = msg->getU8();
    for (int i = 0; i < subOffers; ++i)
        offer.subOffers.push_back(readSubOffer(msg, clientVersion));
    offer.type = msg->getU8();
    switch (offer.type) {
    case 0:
        offer.icon = msg->getString();
        break;
    case 1:
        offer.mountId = msg->getU16();
        break;
    case 2:
        offer.outfitId = msg->getU16();
        readOutfitColours(msg, offer.outfitHead, offer.outfitBody, offer.outfitLegs, offer.outfitFeet);
        break;
    case 3:
        offer.itemId = msg->getU16();
        break;
    // Both outfits share one set of colours, so nine bytes follow: the sex, two ids and four
    // colours.
    case 4:
        offer.sex = msg->getU8();
        offer.maleOutfitId = msg->getU16();
        offer.femaleOutfitId = msg->getU16();
        readOutfitColours(msg, offer.outfitHead, offer.outfitBody, offer.outfitLegs, offer.outfitFeet);
        break;
    default:
        break;
    }
    offer.tryOnType = msg->getU8();
    // A number from 1311 on; earlier versions have a text in its place, which is read only to
    // reach the next field.
    if (clientVersion >= FirstCollectionVersion)
        offer.collection = msg->getU16();
    else
        msg->getString();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.configurable = msg->getU8() == 1;
    offer.productsCapacity = msg->getU16();
    // The products behind the count are passed over; only their number reaches the record. Each
    // one is a text, a byte and a two-byte value, so a count of 2 consumes two such groups.
    for (int i = 0; i < offer.productsCapacity; ++i) {
        msg->getString();
        msg->getU8();
        msg->getU16();
    }
    return offer;
}

} // namespace

void ProtocolGame::parseCoinBalance(const InputMessagePtr& msg)
{
    // A zero byte ends the block with the stored balances untouched. parseStore depends on the
    // same rule when the block is embedded in its message.
    if (msg->getU8() == 0)
        return;
    // Each balance is stored as soon as it is read: a later failing read keeps the earlier ones.
    const auto store = [this](Resource type, uint32_t value) {
        // The value has already been read when the player is tested, so without a local player it
        // is dropped and the message stays in step.
        if (getLocalPlayer())
            getLocalPlayer()->setResourceBalance(type, value);
    };
    store(Resource::CoinBalance90, msg->getU32());
    store(Resource::CoinBalance91, msg->getU32());
    // A 1280 client reads two balances, a 1281 client three, or four with the extra coin feature.
    if (g_game.getClientVersion() >= FirstThirdCoinVersion) {
        store(Resource::CoinBalance92, msg->getU32());
        if (g_game.getFeature(Feature::ExtraCoinBalance))
            store(Resource::CoinBalance93, msg->getU32());
    }
}

void ProtocolGame::parseCoinBalanceUpdating(const InputMessagePtr& msg)
{
    if (g_game.getClientVersion() <= LastOlderStoreVersion) {
        msg->getU8();
        return;
    }
    if (msg->getU8() == 0)
        return;
    msg->getU8();
    msg->getU8();
    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    msg->getU32();
    if (g_game.getFeature(Feature::ExtraCoinBalance))
        msg->getU32();
    // Passed as doubles, which hold any 32-bit unsigned value exactly. The third and fourth
    // amounts are read but not handed on.
    g_lua.callGlobalField("g_game", "onParseStoreGetCoin", static_cast<double>(first), static_cast<double>(second));
}

void ProtocolGame::parseCompleteStorePurchase(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    // Up to 1290 the coin amounts travel with the result. Their event is raised first, so scripts
    // have the amounts when the purchase status arrives.
    if (g_game.getClientVersion() <= LastOlderStoreVersion) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        g_lua.callGlobalField("g_game", "onParseStoreGetCoin", static_cast<double>(first), static_cast<double>(second));
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetPurchaseStatus", message);
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t errorType = msg->getU8();
    const std::string message = msg->getString();
    // The event takes the message before the type, the reverse of the order in which they are
    // read.
    g_lua.callGlobalField("g_game", "onParseStoreError", message, errorType);
}

void ProtocolGame::parseShowDescription(const InputMessagePtr& msg)
{
    const uint32_t offerId = msg->getU32();
    const std::string description = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreOfferDescriptions", static_cast<double>(offerId), description);
}

void ProtocolGame::parseStoreTransactionHistory(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    uint32_t currentPage = 0;
    uint32_t pageCount = 0;
    if (clientVersion > LastShortHistoryVersion) {
        currentPage = msg->getU32();
        pageCount = msg->getU32();
    } else {
        // The short header's values are read and dropped, so scripts get page 0 of 0 here.
        msg->getU16();
        msg->getU8();
    }
    const uint8_t count = msg->getU8();
    std::vector<HistoryLine> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        StoreHistoryEntry entry;
        if (clientVersion > LastOlderStoreVersion) {
            msg->getU32();
            entry.time = msg->getU32();
            entry.mode = msg->getU8();
            // The bits are reinterpreted as signed: 0xFFFFFFFF becomes -1.
            entry.amount = static_cast<int32_t>(msg->getU32());
            entry.coinType = msg->getU8();
            entry.description = msg->getString();
            msg->getU8();
        } else {
            entry.time = msg->getU32();
            entry.mode = msg->getU8();
            entry.amount = static_cast<int32_t>(msg->getU32());
            entry.description = msg->getString();
            // This layout carries no coin type, so each line gets 1.
            entry.coinType = 1;
        }
        lines.emplace_back(entry.time, entry.mode, entry.amount, entry.coinType, std::move(entry.description));
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetHistory", static_cast<double>(currentPage),
                          static_cast<double>(pageCount), lines);
}

void ProtocolGame::parseStore(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    // Has to run before the count is read, as the balance block comes first in the message.
    if (clientVersion <= LastStoreCoinBlockVersion)
        parseCoinBalance(msg);
    const bool extended = g_game.getFeature(Feature::StoreExtendedLayout);
    const uint16_t count = msg->getU16();
    std::vector<StoreCategory> parsed;
    for (int i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        if (clientVersion <= LastOlderStoreVersion)
            msg->getString();
        if (extended)
            category.state = msg->getU8();
        readIcons(msg, category.icons);
        category.parent = msg->getString();
        parsed.push_back(std::move(category));
    }
    if (clientVersion >= FirstCategoryTrailerVersion) {
        msg->getU8();
        msg->getU8();
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetCategories", groupCategories(parsed));
}

void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    StoreData page;
    page.categoryName = msg->getString();

    // An older page goes straight to its offers, so the redirect id, filters and reasons keep
    // their defaults, and even a "Home" page raises the products event.
    if (clientVersion <= LastOlderStoreVersion) {
        const bool extended = g_game.getFeature(Feature::StoreExtendedLayout);
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i)
            page.offers.push_back(readOlderOffer(msg, clientVersion, extended));
        g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
        return;
    }

    page.redirectId = msg->getU32();
    msg->getU8();
    const uint8_t filters = msg->getU8();
    for (int i = 0; i < filters; ++i)
        page.menuFilter.push_back(msg->getString());
    // A length-prefixed block is passed over; the length is read first, so the check compares it
    // with what remains after it.
    skipChecked(msg, msg->getU16());
    if (clientVersion >= FirstDisableReasonsVersion) {
        const uint16_t reasons = msg->getU16();
        for (int i = 0; i < reasons; ++i)
            page.disableReasons.push_back(msg->getString());
    }
    const uint16_t count = msg->getU16();

    // The same count covers either kind of offer, but their layouts differ, so the page name must
    // be tested before the first offer is read.
    if (page.categoryName == StoreData::HomePage) {
        for (int i = 0; i < count; ++i)
            page.homeOffers.push_back(readHomeOffer(msg, clientVersion));
        const uint8_t banners = msg->getU8();
        for (int i = 0; i < banners; ++i)
            page.banners.push_back(readRecord<HomeBanner>(*msg));
        page.bannerDelay = msg->getU8();
        g_lua.callGlobalField("g_game", "onParseStoreCreateHome", page);
        return;
    }

    for (int i = 0; i < count; ++i)
        page.offers.push_back(readNewerOffer(msg, clientVersion));
    // Only a search page ends with this byte; reading it for other categories would run past their
    // last offer.
    if (page.categoryName == StoreData::SearchPage)
        page.tooManyResults = msg->getU8() == 1;
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
}
