// The requests of the feature windows (trade, market, store, prey, imbuements, stash, highscores,
// blessings, quick loot, inspection, bestiary, character information, house auctions, bosstiary and
// rewards): each asks the server in the common frame and keeps nothing.
#include "game/session/Game.h"

#include "game/assets/Position.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Creature.h"
#include "game/world/Item.h"

#include "engine/core/Logger.h"
#include "engine/net/OutputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

namespace {

constexpr uint8_t StashActionOpcode = 0x28;
constexpr uint8_t StatusTrackerBestiaryOpcode = 0x2A;
constexpr uint8_t ImbuementDurationsOpcode = 0x60;
constexpr uint8_t InspectNpcTradeOpcode = 0x79;
constexpr uint8_t BuyItemOpcode = 0x7A;
constexpr uint8_t SellItemOpcode = 0x7B;
constexpr uint8_t CloseNpcTradeOpcode = 0x7C;
constexpr uint8_t RequestTradeOpcode = 0x7D;
constexpr uint8_t InspectTradeOpcode = 0x7E;
constexpr uint8_t AcceptTradeOpcode = 0x7F;
constexpr uint8_t RejectTradeOpcode = 0x80;
constexpr uint8_t QuickLootOpcode = 0x8F;
constexpr uint8_t QuickLootContainerOpcode = 0x90;
constexpr uint8_t QuickLootListOpcode = 0x91;
constexpr uint8_t CyclopediaHouseAuctionOpcode = 0xAD;
constexpr uint8_t BosstiaryInfoOpcode = 0xAE;
constexpr uint8_t BossSlootInfoOpcode = 0xAF;
constexpr uint8_t BossSlotActionOpcode = 0xB0;
constexpr uint8_t HighscoreOpcode = 0xB1;
constexpr uint8_t InspectionOpcode = 0xCD;
constexpr uint8_t BlessOpcode = 0xCF;
constexpr uint8_t ApplyImbuementOpcode = 0xD5;
constexpr uint8_t ClearImbuementOpcode = 0xD6;
constexpr uint8_t CloseImbuingWindowOpcode = 0xD7;
constexpr uint8_t OpenRewardWallOpcode = 0xD8;
constexpr uint8_t RewardHistoryOpcode = 0xD9;
constexpr uint8_t RewardDailyOpcode = 0xDA;
constexpr uint8_t BestiaryOpcode = 0xE1;
constexpr uint8_t BestiaryOverviewOpcode = 0xE2;
constexpr uint8_t BestiarySearchOpcode = 0xE3;
constexpr uint8_t BuyCharmRuneOpcode = 0xE4;
constexpr uint8_t CharacterInfoOpcode = 0xE5;
constexpr uint8_t PreyActionOpcode = 0xEB;
constexpr uint8_t PreyRequestOpcode = 0xED;
constexpr uint8_t TransferCoinsOpcode = 0xEF;
constexpr uint8_t LeaveMarketOpcode = 0xF4;
constexpr uint8_t BrowseMarketOpcode = 0xF5;
constexpr uint8_t CreateMarketOfferOpcode = 0xF6;
constexpr uint8_t CancelMarketOfferOpcode = 0xF7;
constexpr uint8_t AcceptMarketOfferOpcode = 0xF8;
constexpr uint8_t OpenStoreOpcode = 0xFA;
constexpr uint8_t StorePageOpcode = 0xFB;
constexpr uint8_t BuyStoreOfferOpcode = 0xFC;
constexpr uint8_t OpenTransactionHistoryOpcode = 0xFD;
constexpr uint8_t TransactionHistoryOpcode = 0xFE;

// The store page kinds of the page requests.
constexpr uint8_t StoreHomePage = 0;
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
constexpr uint16_t LastVariantlessQuickLootVersion = 1331;
constexpr uint16_t LastShortHistoryRequestVersion = 1096;

} // namespace

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!canPerformGameAction() || !item)
        return;
    const uint16_t count = item->isStackable() ? item->getCountOrSubType() : 1;
    const OutputMessagePtr message = createMessage(InspectNpcTradeOpcode);
    message->addU16(static_cast<uint16_t>(item->getId()));
    if (getFeature(Qmr::GameFeature::ItemCountU16))
        message->addU16(count);
    else
        message->addU8(static_cast<uint8_t>(count));
    send(message);
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool flag1, bool flag2)
{
    if (!canPerformGameAction() || !item)
        return;
    const OutputMessagePtr message = createMessage(BuyItemOpcode);
    message->addU16(static_cast<uint16_t>(item->getId()));
    message->addU8(static_cast<uint8_t>(item->getCountOrSubType()));
    if (getFeature(Qmr::GameFeature::TradeAmountU16))
        message->addU16(amount);
    else
        message->addU8(static_cast<uint8_t>(amount));
    message->addU8(flag1 ? 1 : 0);
    message->addU8(flag2 ? 1 : 0);
    send(message);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool flag)
{
    if (!canPerformGameAction() || !item)
        return;
    const OutputMessagePtr message = createMessage(SellItemOpcode);
    message->addU16(static_cast<uint16_t>(item->getId()));
    message->addU8(static_cast<uint8_t>(item->getSubType()));
    if (getFeature(Qmr::GameFeature::TradeAmountU16))
        message->addU16(amount);
    else
        message->addU8(static_cast<uint8_t>(amount));
    message->addU8(flag ? 1 : 0);
    send(message);
}

void Game::closeNpcTrade()
{
    sendOpcodeOnly(CloseNpcTradeOpcode);
}

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if (!canPerformGameAction() || !item || !creature)
        return;
    const OutputMessagePtr message = createMessage(RequestTradeOpcode);
    ProtocolGame::addPosition(message, item->getPosition());
    message->addU16(static_cast<uint16_t>(item->getId()));
    // An invalid stack position (logged by getStackPos) goes out as 255.
    message->addU8(static_cast<uint8_t>(item->getStackPos()));
    message->addU32(creature->getId());
    send(message);
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(InspectTradeOpcode);
    message->addU8(counterOffer ? 1 : 0);
    message->addU8(index);
    send(message);
}

void Game::acceptTrade()
{
    sendOpcodeOnly(AcceptTradeOpcode);
}

void Game::rejectTrade()
{
    sendOpcodeOnly(RejectTradeOpcode);
}

void Game::leaveMarket()
{
    // Leaving needs no game action: the market closes also while the game is ending.
    if (!m_protocolGame)
        return;
    send(createMessage(LeaveMarketOpcode));
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

void Game::browseMarket(uint8_t kind, uint16_t itemId)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(BrowseMarketOpcode);
    if (m_clientVersion <= LastItemOnlyBrowseVersion) {
        message->addU16(itemId);
    } else {
        message->addU8(kind);
        if (itemId != 0)
            message->addU16(itemId);
    }
    send(message);
}

void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t flag)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(CreateMarketOfferOpcode);
    message->addU8(type);
    message->addU16(itemId);
    if (const ItemPtr item = Item::create(itemId); item && item->getClassification() != 0)
        message->addU8(tier);
    message->addU16(amount);
    message->addU64(price);
    message->addU8(flag);
    send(message);
}

void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(CancelMarketOfferOpcode);
    message->addU32(timestamp);
    message->addU16(counter);
    send(message);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(AcceptMarketOfferOpcode);
    message->addU32(timestamp);
    message->addU16(counter);
    message->addU16(amount);
    send(message);
}

void Game::openStore(uint8_t serviceType, const std::string& category)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(OpenStoreOpcode);
    if (getFeature(Qmr::GameFeature::StoreOpenArguments)) {
        message->addU8(serviceType);
        message->addString(category);
    }
    send(message);
}

void Game::sendRequestStoreHome()
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StorePageOpcode);
    message->addU8(StoreHomePage);
    send(message);
}

void Game::sendRequestStorePremiumBoost()
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StorePageOpcode);
    message->addU8(StorePremiumBoostPage);
    message->addU8(1);
    send(message);
}

void Game::requestStoreOffers(const std::string& text1, const std::string& text2, uint8_t value1, uint8_t value2)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StorePageOpcode);
    message->addU8(StoreCategoryPage);
    message->addString(text1);
    message->addString(text2);
    message->addU8(value1);
    message->addU8(value2);
    send(message);
}

void Game::sendRequestUsefulThings(uint8_t value)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StorePageOpcode);
    message->addU8(StoreUsefulThingsPage);
    message->addU8(value);
    send(message);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t value1, uint8_t value2)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StorePageOpcode);
    message->addU8(StoreOfferPage);
    message->addU32(offerId);
    message->addU8(value1);
    message->addU8(value2);
    send(message);
}

void Game::sendRequestStoreSearch(const std::string& text, uint8_t value1, uint8_t value2)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StorePageOpcode);
    message->addU8(StoreSearchPage);
    message->addString(text);
    message->addU8(value1);
    message->addU8(value2);
    send(message);
}

void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text1, uint8_t value,
                         const std::string& text2)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(BuyStoreOfferOpcode);
    message->addU32(offerId);
    message->addU8(productType);
    if (productType >= 1 && productType <= 5)
        message->addString(text1);
    if (productType == 3 || productType == 5)
        message->addU8(value);
    if (productType == 5)
        message->addString(text2);
    send(message);
}

void Game::transferCoins(const std::string& receiver, uint16_t amount)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(TransferCoinsOpcode);
    message->addString(receiver);
    message->addU32(amount);
    send(message);
}

void Game::openTransactionHistory(uint8_t value)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(OpenTransactionHistoryOpcode);
    message->addU8(value);
    send(message);
}

void Game::requestTransactionHistory(uint32_t a, uint32_t b)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(TransactionHistoryOpcode);
    if (m_clientVersion <= LastShortHistoryRequestVersion) {
        message->addU16(static_cast<uint16_t>(a));
        message->addU32(b);
    } else {
        message->addU32(a);
        message->addU8(static_cast<uint8_t>(b));
    }
    send(message);
}

void Game::preyAction(uint8_t slot, uint8_t action, uint16_t option)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(PreyActionOpcode);
    message->addU8(slot);
    message->addU8(action);
    if (action == 2 || action == 5)
        message->addU8(static_cast<uint8_t>(option));
    else if (action == 4)
        message->addU16(option);
    send(message);
}

void Game::preyRequest()
{
    sendOpcodeOnly(PreyRequestOpcode);
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool flag)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(ApplyImbuementOpcode);
    message->addU8(slot);
    message->addU32(imbuementId);
    message->addU8(flag ? 1 : 0);
    send(message);
}

void Game::clearImbuement(uint8_t slot)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(ClearImbuementOpcode);
    message->addU8(slot);
    send(message);
}

void Game::closeImbuingWindow()
{
    sendOpcodeOnly(CloseImbuingWindowOpcode);
}

void Game::imbuementDurations(bool flag)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(ImbuementDurationsOpcode);
    message->addU8(flag ? 1 : 0);
    send(message);
}

void Game::stashWithdraw(uint16_t itemId, uint32_t count, uint8_t value)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StashActionOpcode);
    message->addU8(StashWithdrawAction);
    message->addU16(itemId);
    message->addU32(count);
    message->addU8(value);
    send(message);
}

void Game::requestHighscore(uint8_t a, uint8_t b, uint32_t c, const std::string& text, uint8_t d, uint8_t e,
                            uint16_t page, uint8_t f)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(HighscoreOpcode);
    message->addU8(a);
    message->addU8(b);
    message->addU32(c);
    message->addString(text);
    message->addU8(d);
    message->addU8(e);
    message->addU16(page);
    message->addU8(f);
    send(message);
}

void Game::requestBless()
{
    sendOpcodeOnly(BlessOpcode);
}

void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    if (!canPerformGameAction())
        return;
    Position position(0, 0, 0);
    uint16_t itemId = 0;
    uint8_t stackPos = 0;
    if (item) {
        position = item->getPosition();
        if (position == Position())
            position = Position(0, 0, 0);
        itemId = static_cast<uint16_t>(item->getId());
        stackPos = static_cast<uint8_t>(item->getStackPos());
    }
    const OutputMessagePtr message = createMessage(QuickLootOpcode);
    if (m_clientVersion > LastVariantlessQuickLootVersion)
        message->addU8(variant);
    ProtocolGame::addPosition(message, position);
    if (variant != QuickLootPositionOnly) {
        message->addU16(itemId);
        message->addU8(stackPos);
    }
    send(message);
}

void Game::openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                  uint8_t stackPos, bool flag)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(QuickLootContainerOpcode);
    message->addU8(action);
    switch (action) {
    case 0:
    case 4:
        message->addU8(category);
        ProtocolGame::addPosition(message, position);
        message->addU16(itemId);
        message->addU8(stackPos);
        break;
    case 3:
        message->addU8(flag ? 1 : 0);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        message->addU8(category);
        break;
    default:
        break;
    }
    send(message);
}

void Game::requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(QuickLootListOpcode);
    message->addU8(filter);
    message->addU16(count);
    for (const uint16_t id : itemIds)
        message->addU16(id);
    send(message);
}

void Game::inspectionNormalObject(const Position& position)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(InspectionOpcode);
    message->addU8(static_cast<uint8_t>(Qmr::InspectObjectTypes::NormalObject));
    ProtocolGame::addPosition(message, position);
    send(message);
}

void Game::inspectionObject(Qmr::InspectObjectTypes type, uint16_t id, uint8_t count)
{
    if (!canPerformGameAction() ||
        (type != Qmr::InspectObjectTypes::InspectType1 && type != Qmr::InspectObjectTypes::InspectType3))
        return;
    const OutputMessagePtr message = createMessage(InspectionOpcode);
    message->addU8(static_cast<uint8_t>(type));
    message->addU16(id);
    message->addU8(count);
    send(message);
}

void Game::requestBestiary()
{
    sendOpcodeOnly(BestiaryOpcode);
}

void Game::requestBestiaryOverview(const std::string& name)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(BestiaryOverviewOpcode);
    message->addU8(0);
    message->addString(name);
    send(message);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    sendU16(BestiarySearchOpcode, raceId);
}

void Game::requestSendBuyCharmRune(uint8_t a, uint8_t b, uint16_t c)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(BuyCharmRuneOpcode);
    message->addU8(a);
    message->addU8(b);
    message->addU16(c);
    send(message);
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(StatusTrackerBestiaryOpcode);
    message->addU16(raceId);
    message->addU8(status ? 1 : 0);
    send(message);
}

void Game::requestSendCharacterInfo(uint32_t playerId, Qmr::CyclopediaCharacterInfoType_t type, uint16_t a, uint16_t b)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(CharacterInfoOpcode);
    message->addU32(playerId);
    message->addU8(static_cast<uint8_t>(type));
    if (type == Qmr::CyclopediaCharacterInfoType_t::RecentDeaths ||
        type == Qmr::CyclopediaCharacterInfoType_t::RecentPvpKills) {
        message->addU16(a);
        message->addU16(b);
    }
    send(message);
}

void Game::requestSendCyclopediaHouseAuction(Qmr::CyclopediaHouseAuctionType_t type, uint32_t a, uint32_t b, uint64_t c,
                                             const std::string& text)
{
    if (!canPerformGameAction())
        return;
    using Type = Qmr::CyclopediaHouseAuctionType_t;
    const OutputMessagePtr message = createMessage(CyclopediaHouseAuctionOpcode);
    message->addU8(static_cast<uint8_t>(type));
    switch (type) {
    case Type::HouseAuction0:
        message->addString(text);
        break;
    case Type::HouseAuction1:
        message->addU32(a);
        message->addU64(c);
        break;
    case Type::HouseAuction2:
        message->addU32(a);
        message->addU32(b);
        break;
    case Type::HouseAuction3:
        message->addU32(a);
        message->addU32(b);
        message->addString(text);
        message->addU64(c);
        break;
    case Type::HouseAuction4:
    case Type::HouseAuction5:
    case Type::HouseAuction6:
    case Type::HouseAuction7:
        message->addU32(a);
        break;
    default:
        break;
    }
    send(message);
}

void Game::requestBosstiaryInfo()
{
    sendOpcodeOnly(BosstiaryInfoOpcode);
}

void Game::requestBossSlootInfo()
{
    sendOpcodeOnly(BossSlootInfoOpcode);
}

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(BossSlotActionOpcode);
    message->addU8(action);
    message->addU32(raceId);
    send(message);
}

void Game::sendOpenRewardWall()
{
    sendOpcodeOnly(OpenRewardWallOpcode);
}

void Game::requestOpenRewardHistory()
{
    sendOpcodeOnly(RewardHistoryOpcode);
}

void Game::requestGetRewardDaily(uint8_t value, const std::map<uint16_t, uint8_t>& entries)
{
    if (!canPerformGameAction())
        return;
    // A count byte that wrapped would make the server read the entries wrongly.
    if (entries.size() > MaxRewardEntries) {
        g_logger.error(fmt::format(fmt::runtime(TooManyRewardEntries), entries.size()));
        return;
    }
    const OutputMessagePtr message = createMessage(RewardDailyOpcode);
    message->addU8(value);
    message->addU8(static_cast<uint8_t>(entries.size()));
    for (const auto& [key, entryValue] : entries) {
        message->addU16(key);
        message->addU8(entryValue);
    }
    send(message);
}
