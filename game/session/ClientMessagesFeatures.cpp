// The messages of the feature windows: trade, market, store, prey, imbuements, stash, highscores,
// blessings, quick loot, inspection, bestiary, character information, house auctions, bosstiary
// and rewards.
#include "game/session/ProtocolGame.h"

#include "game/base/Position.h"
#include "game/session/ClientOpcodes.h"
#include "game/session/Game.h"

#include "engine/net/OutputMessage.h"

namespace {

// The store page kinds of the page requests.
constexpr uint8_t StoreHomePage = 0;
// Every StorePage request starts with one of these page bytes, and the page decides which fields
// follow, so each value is tied to the layout written by the one method that uses it.
constexpr uint8_t StorePremiumBoostPage = 1;
constexpr uint8_t StoreCategoryPage = 2;
constexpr uint8_t StoreUsefulThingsPage = 3;
constexpr uint8_t StoreOfferPage = 4;
constexpr uint8_t StoreSearchPage = 5;

// The stash action that takes items out.
constexpr uint8_t StashWithdrawAction = 3;
// The quick-loot variant that names a position alone.
constexpr uint8_t QuickLootPositionOnly = 2;

// Up to these client versions the requests keep their older layouts.
constexpr uint16_t LastItemOnlyBrowseVersion = 1250;
// The limits are inclusive: the version named here still gets the old layout, and the next one up
// gets the new.
constexpr uint16_t LastVariantlessQuickLootVersion = 1331;
constexpr uint16_t LastShortHistoryRequestVersion = 1096;

} // namespace

// The count is written under ItemCountU16, while sendBuyItem and sendSellItem write theirs under
// TradeAmountU16. The two features are separate switches, so the calls can't share one.
void ProtocolGame::sendInspectNpcTrade(uint16_t itemId, uint16_t count)
{
    const OutputMessagePtr msg = begin(ClientOpcode::InspectNpcTrade);
    msg->addU16(itemId);
    addCount(msg, count, Qmr::GameFeature::ItemCountU16);
    send(msg);
}

// The two flags go out as one byte each, flag1 first. Both are plain bools, so swapping them at a
// call site compiles without a warning and changes the request.
void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool flag1, bool flag2)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BuyItem);
    msg->addU16(itemId);
    msg->addU8(subType);
    addCount(msg, amount, Qmr::GameFeature::TradeAmountU16);
    msg->addU8(flag1 ? 1 : 0);
    msg->addU8(flag2 ? 1 : 0);
    send(msg);
}

// Same head as sendBuyItem, but a single flag byte closes the message.
void ProtocolGame::sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool flag)
{
    const OutputMessagePtr msg = begin(ClientOpcode::SellItem);
    msg->addU16(itemId);
    msg->addU8(subType);
    addCount(msg, amount, Qmr::GameFeature::TradeAmountU16);
    msg->addU8(flag ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendCloseNpcTrade()
{
    sendOpcodeOnly(ClientOpcode::CloseNpcTrade);
}

// All four fields are written in every case, the creature id too, so a caller has to pass a value
// even for the fields its target has no use for.
void ProtocolGame::sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const OutputMessagePtr msg = begin(ClientOpcode::RequestTrade);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, uint8_t index)
{
    const OutputMessagePtr msg = begin(ClientOpcode::InspectTrade);
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendAcceptTrade()
{
    sendOpcodeOnly(ClientOpcode::AcceptTrade);
}

void ProtocolGame::sendRejectTrade()
{
    sendOpcodeOnly(ClientOpcode::RejectTrade);
}

void ProtocolGame::sendLeaveMarket()
{
    sendOpcodeOnly(ClientOpcode::LeaveMarket);
}

// Up to version 1250 the message is the item id alone and kind is ignored. From 1251 on kind
// leads, and the id follows only when it is not zero: kind 1 with item 0 sends one byte after the
// opcode, kind 3 with item 500 sends three. The old layout writes a zero id as well.
void ProtocolGame::sendBrowseMarket(uint8_t kind, uint16_t itemId)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BrowseMarket);
    if (g_game.getClientVersion() <= LastItemOnlyBrowseVersion) {
        msg->addU16(itemId);
    } else {
        msg->addU8(kind);
        if (itemId != 0)
            msg->addU16(itemId);
    }
    send(msg);
}

// The tier byte exists only when the caller passes a value. An engaged optional holding 0 still
// writes a zero byte, while an empty one writes nothing and moves amount, price and flag one byte
// forward. No version or item check is made here, so the caller must know whether this item's
// offer carries a tier.
void ProtocolGame::sendCreateMarketOffer(uint8_t type, uint16_t itemId, std::optional<uint8_t> tier, uint16_t amount,
                                         uint64_t price, uint8_t flag)
{
    const OutputMessagePtr msg = begin(ClientOpcode::CreateMarketOffer);
    msg->addU8(type);
    msg->addU16(itemId);
    if (tier)
        msg->addU8(*tier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(flag);
    send(msg);
}

// Timestamp and counter together name the offer; sendAcceptMarketOffer uses the same pair in the
// same order.
void ProtocolGame::sendCancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    const OutputMessagePtr msg = begin(ClientOpcode::CancelMarketOffer);
    msg->addU32(timestamp);
    msg->addU16(counter);
    send(msg);
}

// The pair that names the offer comes first, as in sendCancelMarketOffer, then how much of it to
// take.
void ProtocolGame::sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    const OutputMessagePtr msg = begin(ClientOpcode::AcceptMarketOffer);
    msg->addU32(timestamp);
    msg->addU16(counter);
    msg->addU16(amount);
    send(msg);
}

// Without the StoreOpenArguments feature the message ends after its opcode and both arguments are
// ignored.
void ProtocolGame::sendOpenStore(uint8_t serviceType, const std::string& category)
{
    const OutputMessagePtr msg = begin(ClientOpcode::OpenStore);
    if (g_game.getFeature(Qmr::GameFeature::StoreOpenArguments)) {
        msg->addU8(serviceType);
        msg->addString(category);
    }
    send(msg);
}

// The home page takes no arguments, so its page byte is the whole body.
void ProtocolGame::sendRequestStoreHome()
{
    sendU8(ClientOpcode::StorePage, StoreHomePage);
}

void ProtocolGame::sendRequestStorePremiumBoost()
{
    const OutputMessagePtr msg = begin(ClientOpcode::StorePage);
    msg->addU8(StorePremiumBoostPage);
    // This page takes one fixed byte after the page number; the caller has no say in it.
    msg->addU8(1);
    send(msg);
}

// Both strings come before both bytes. Each pair shares one type, so only the argument order keeps
// text1 and text2, or value1 and value2, apart.
void ProtocolGame::sendRequestStoreOffers(const std::string& text1, const std::string& text2, uint8_t value1,
                                          uint8_t value2)
{
    const OutputMessagePtr msg = begin(ClientOpcode::StorePage);
    msg->addU8(StoreCategoryPage);
    msg->addString(text1);
    msg->addString(text2);
    msg->addU8(value1);
    msg->addU8(value2);
    send(msg);
}

void ProtocolGame::sendRequestUsefulThings(uint8_t value)
{
    const OutputMessagePtr msg = begin(ClientOpcode::StorePage);
    msg->addU8(StoreUsefulThingsPage);
    msg->addU8(value);
    send(msg);
}

// The offer is named by a 32-bit id directly after the page byte, where the category and search
// pages carry strings.
void ProtocolGame::sendRequestStoreOfferById(uint32_t offerId, uint8_t value1, uint8_t value2)
{
    const OutputMessagePtr msg = begin(ClientOpcode::StorePage);
    msg->addU8(StoreOfferPage);
    msg->addU32(offerId);
    msg->addU8(value1);
    msg->addU8(value2);
    send(msg);
}

void ProtocolGame::sendRequestStoreSearch(const std::string& text, uint8_t value1, uint8_t value2)
{
    const OutputMessagePtr msg = begin(ClientOpcode::StorePage);
    msg->addU8(StoreSearchPage);
    msg->addString(text);
    msg->addU8(value1);
    msg->addU8(value2);
    send(msg);
}

// The product type decides the tail, and each test adds one field in wire order. Types 1, 2 and 4
// add text1; type 3 adds text1 and value; type 5 adds text1, value and text2. Type 0 and those
// above 5 end after the type byte, whatever the other arguments hold.
void ProtocolGame::sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text1, uint8_t value,
                                     const std::string& text2)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BuyStoreOffer);
    msg->addU32(offerId);
    msg->addU8(productType);
    if (productType >= 1 && productType <= 5)
        msg->addString(text1);
    if (productType == 3 || productType == 5)
        msg->addU8(value);
    if (productType == 5)
        msg->addString(text2);
    send(msg);
}

void ProtocolGame::sendTransferCoins(const std::string& receiver, uint16_t amount)
{
    const OutputMessagePtr msg = begin(ClientOpcode::TransferCoins);
    msg->addString(receiver);
    // The amount is 16 bits in the signature but 32 on the wire, so it is widened here; writing it
    // with addU16 would leave the message two bytes short.
    msg->addU32(amount);
    send(msg);
}

void ProtocolGame::sendOpenTransactionHistory(uint8_t value)
{
    sendU8(ClientOpcode::OpenTransactionHistory, value);
}

// The two layouts give the wide field to different arguments. Up to version 1096 a is cut to 16
// bits and b keeps 32; later a keeps 32 bits and b is cut to 8. The casts keep the low bits only,
// so on a newer client b = 300 goes out as 44. Callers must keep each value within the width of
// the version in use.
void ProtocolGame::sendRequestTransactionHistory(uint32_t a, uint32_t b)
{
    const OutputMessagePtr msg = begin(ClientOpcode::TransactionHistory);
    if (g_game.getClientVersion() <= LastShortHistoryRequestVersion) {
        msg->addU16(static_cast<uint16_t>(a));
        msg->addU32(b);
    } else {
        msg->addU32(a);
        msg->addU8(static_cast<uint8_t>(b));
    }
    send(msg);
}

// The action decides how option travels: one byte for actions 2 and 5, two bytes for action 4, not
// at all for the rest. An option of 300 arrives whole under action 4 but as 44 under action 2, so
// the one-byte actions need options up to 255.
void ProtocolGame::sendPreyAction(uint8_t slot, uint8_t action, uint16_t option)
{
    const OutputMessagePtr msg = begin(ClientOpcode::PreyAction);
    msg->addU8(slot);
    msg->addU8(action);
    if (action == 2 || action == 5)
        msg->addU8(static_cast<uint8_t>(option));
    else if (action == 4)
        msg->addU16(option);
    send(msg);
}

void ProtocolGame::sendPreyRequest()
{
    sendOpcodeOnly(ClientOpcode::PreyRequest);
}

void ProtocolGame::sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool flag)
{
    const OutputMessagePtr msg = begin(ClientOpcode::ApplyImbuement);
    msg->addU8(slot);
    msg->addU32(imbuementId);
    msg->addU8(flag ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendClearImbuement(uint8_t slot)
{
    sendU8(ClientOpcode::ClearImbuement, slot);
}

void ProtocolGame::sendCloseImbuingWindow()
{
    sendOpcodeOnly(ClientOpcode::CloseImbuingWindow);
}

void ProtocolGame::sendImbuementDurations(bool flag)
{
    sendU8(ClientOpcode::ImbuementDurations, flag ? 1 : 0);
}

// The action byte comes first because it tells what the rest of a StashAction message means; the
// count has 32 bits, unlike the 16-bit item id before it.
void ProtocolGame::sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t value)
{
    const OutputMessagePtr msg = begin(ClientOpcode::StashAction);
    msg->addU8(StashWithdrawAction);
    msg->addU16(itemId);
    msg->addU32(count);
    msg->addU8(value);
    send(msg);
}

// The layout is fixed: every field is written for every request, even an empty text. The 16-bit
// page number sits between the single bytes e and f, so a slip in the order here shifts what
// follows it.
void ProtocolGame::sendRequestHighscore(uint8_t a, uint8_t b, uint32_t c, const std::string& text, uint8_t d, uint8_t e,
                                        uint16_t page, uint8_t f)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Highscore);
    msg->addU8(a);
    msg->addU8(b);
    msg->addU32(c);
    msg->addString(text);
    msg->addU8(d);
    msg->addU8(e);
    msg->addU16(page);
    msg->addU8(f);
    send(msg);
}

void ProtocolGame::sendRequestBless()
{
    sendOpcodeOnly(ClientOpcode::Bless);
}

// On versions up to 1331 the variant itself is not sent, yet it still decides whether the item id
// and stack position follow the position. With variant 2, client 1332 sends the variant and the
// position, and client 1331 the position alone.
void ProtocolGame::sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos)
{
    const OutputMessagePtr msg = begin(ClientOpcode::QuickLoot);
    if (g_game.getClientVersion() > LastVariantlessQuickLootVersion)
        msg->addU8(variant);
    addPosition(msg, position);
    if (variant != QuickLootPositionOnly) {
        msg->addU16(itemId);
        msg->addU8(stackPos);
    }
    send(msg);
}

// One signature serves several layouts, chosen by the action, and arguments that the action
// doesn't use are ignored. Actions 0 and 4 send the category and the full item location, action 3
// only the flag, and 1, 2, 5 and 6 only the category. An action outside these is still sent, as
// its byte alone.
void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position,
                                              uint16_t itemId, uint8_t stackPos, bool flag)
{
    const OutputMessagePtr msg = begin(ClientOpcode::QuickLootContainer);
    msg->addU8(action);
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addPosition(msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
        break;
    case 3:
        msg->addU8(flag ? 1 : 0);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        msg->addU8(category);
        break;
    default:
        break;
    }
    send(msg);
}

void ProtocolGame::sendQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds)
{
    const OutputMessagePtr msg = begin(ClientOpcode::QuickLootList);
    msg->addU8(filter);
    // The count goes out as the caller gave it and is not taken from the list, so it has to equal
    // itemIds.size() for the ids after it to be read correctly.
    msg->addU16(count);
    for (const uint16_t id : itemIds)
        msg->addU16(id);
    send(msg);
}

// This inspection type is followed by a position, while sendInspectionObject writes an id and a
// count under the same opcode. The type byte is what tells the two layouts apart.
void ProtocolGame::sendInspectionNormalObject(const Position& position)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Inspection);
    msg->addU8(static_cast<uint8_t>(Qmr::InspectObjectTypes::NormalObject));
    addPosition(msg, position);
    send(msg);
}

// Not meant for NormalObject: that type is followed by a position, which
// sendInspectionNormalObject writes.
void ProtocolGame::sendInspectionObject(Qmr::InspectObjectTypes type, uint16_t id, uint8_t count)
{
    const OutputMessagePtr msg = begin(ClientOpcode::Inspection);
    msg->addU8(static_cast<uint8_t>(type));
    msg->addU16(id);
    msg->addU8(count);
    send(msg);
}

void ProtocolGame::sendRequestBestiary()
{
    sendOpcodeOnly(ClientOpcode::Bestiary);
}

void ProtocolGame::sendRequestBestiaryOverview(const std::string& name)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BestiaryOverview);
    // A fixed zero byte stands before the name in this request.
    msg->addU8(0);
    msg->addString(name);
    send(msg);
}

void ProtocolGame::sendRequestBestiarySearch(uint16_t raceId)
{
    sendU16(ClientOpcode::BestiarySearch, raceId);
}

void ProtocolGame::sendBuyCharmRune(uint8_t a, uint8_t b, uint16_t c)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BuyCharmRune);
    msg->addU8(a);
    msg->addU8(b);
    msg->addU16(c);
    send(msg);
}

void ProtocolGame::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    const OutputMessagePtr msg = begin(ClientOpcode::StatusTrackerBestiary);
    msg->addU16(raceId);
    msg->addU8(status ? 1 : 0);
    send(msg);
}

// Only the recent deaths and recent kills tabs send a and b; for other types both are ignored and
// the message ends at the type byte. The same enumeration picks the reader in
// parseCyclopediaCharacterInfo.
void ProtocolGame::sendRequestCharacterInfo(uint32_t playerId, Qmr::CyclopediaCharacterInfoType_t type, uint16_t a,
                                            uint16_t b)
{
    const OutputMessagePtr msg = begin(ClientOpcode::CharacterInfo);
    msg->addU32(playerId);
    msg->addU8(static_cast<uint8_t>(type));
    if (type == Qmr::CyclopediaCharacterInfoType_t::RecentDeaths ||
        type == Qmr::CyclopediaCharacterInfoType_t::RecentPvpKills) {
        msg->addU16(a);
        msg->addU16(b);
    }
    send(msg);
}

// The arguments are a pool from which each type takes its own fields: type 0 the text, type 1 a
// and c, type 2 a and b, types 4 to 7 a alone. Any other type is sent as its byte only.
void ProtocolGame::sendCyclopediaHouseAuction(Qmr::CyclopediaHouseAuctionType_t type, uint32_t a, uint32_t b,
                                              uint64_t c, const std::string& text)
{
    using Type = Qmr::CyclopediaHouseAuctionType_t;
    const OutputMessagePtr msg = begin(ClientOpcode::CyclopediaHouseAuction);
    msg->addU8(static_cast<uint8_t>(type));
    switch (type) {
    case Type::HouseAuction0:
        msg->addString(text);
        break;
    case Type::HouseAuction1:
        msg->addU32(a);
        msg->addU64(c);
        break;
    case Type::HouseAuction2:
        msg->addU32(a);
        msg->addU32(b);
        break;
    // The one type that uses the whole pool. The text goes before the 64-bit c, which is not the
    // order of the parameters.
    case Type::HouseAuction3:
        msg->addU32(a);
        msg->addU32(b);
        msg->addString(text);
        msg->addU64(c);
        break;
    case Type::HouseAuction4:
    case Type::HouseAuction5:
    case Type::HouseAuction6:
    case Type::HouseAuction7:
        msg->addU32(a);
        break;
    default:
        break;
    }
    send(msg);
}

void ProtocolGame::sendRequestBosstiaryInfo()
{
    sendOpcodeOnly(ClientOpcode::BosstiaryInfo);
}

void ProtocolGame::sendRequestBossSlotInfo()
{
    sendOpcodeOnly(ClientOpcode::BossSlotInfo);
}

// The race id is written for every action, so a caller needs to pass one even when the action
// makes no use of it.
void ProtocolGame::sendBossSlotAction(uint8_t action, uint32_t raceId)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BossSlotAction);
    msg->addU8(action);
    msg->addU32(raceId);
    send(msg);
}

void ProtocolGame::sendOpenRewardWall()
{
    sendOpcodeOnly(ClientOpcode::OpenRewardWall);
}

void ProtocolGame::sendRequestRewardHistory()
{
    sendOpcodeOnly(ClientOpcode::RewardHistory);
}

void ProtocolGame::sendRequestRewardDaily(uint8_t value, const std::map<uint16_t, uint8_t>& entries)
{
    const OutputMessagePtr msg = begin(ClientOpcode::RewardDaily);
    msg->addU8(value);
    msg->addU8(static_cast<uint8_t>(entries.size()));
    // A std::map is walked in ascending key order, so the entries leave sorted by key, three bytes
    // each, whatever order they were inserted in.
    for (const auto& [key, entryValue] : entries) {
        msg->addU16(key);
        msg->addU8(entryValue);
    }
    send(msg);
}
