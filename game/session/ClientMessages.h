#pragma once

#include "game/base/GameConst.h"
#include "game/assets/declarations.h"
#include "game/session/declarations.h"

#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The encoder of every message the client sends in a game session but the login: each member
// writes one request in the layout the session's versions and features choose and sends it at
// once through its protocol, without asking whether the session may (the game session decides
// that before it calls). Owned by its ProtocolGame, one per connection; logic thread only.
class ClientMessages
{
public:
    // A talk text above MaxTalkLength bytes logs TalkTooLong and sends nothing.
    static constexpr size_t MaxTalkLength = 255;
    static constexpr std::string_view TalkTooLong = "message too large";
    // Under VipGroups more than 255 group ids log this and send nothing.
    static constexpr std::string_view TooManyVipGroups =
        "Unable to edit VIP {}: {} groups do not fit its count of at most 255";
    static constexpr std::string_view ExtendedOpcodesDisabled =
        "Unable to send extended opcode {}, extended opcodes are not enabled";

    explicit ClientMessages(ProtocolGame& protocol) : m_protocol(protocol) {}
    ClientMessages(const ClientMessages&) = delete;
    ClientMessages& operator=(const ClientMessages&) = delete;

    // The session's own messages. An extended opcode goes out only once the server has enabled them
    // (its extended opcode 0); otherwise ExtendedOpcodesDisabled is logged.
    void sendEnterGame();
    void sendLogout();
    void sendPing();
    void sendPingBack();
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);
    // The PvP mode byte goes out under PvpModeByte only.
    void sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);
    void sendChangeMapAwareRange(uint8_t width, uint8_t height);

    // Walking. A direction without a step (turn) message sends nothing;
    // each auto-walk step is counted counter-clockwise from east, 0 for no direction.
    void sendWalk(Qmr::Direction direction);
    void sendTurn(Qmr::Direction direction);
    void sendAutoWalk(const std::vector<Qmr::Direction>& directions);
    void sendStop();
    // Whether the local player is typing: one byte, 1 or 0.
    void sendTyping(bool typing);
    // Combat: the creature id (0 for none), then the sequence under AttackSequenceNumber.
    void sendAttack(uint32_t creatureId, uint32_t sequence);
    void sendFollow(uint32_t creatureId, uint32_t sequence);
    void sendCancelAttackAndFollow();

    // Things by place, id and stack position. The move count is u16 under ItemCountU16, else its
    // low byte, as is the equip count.
    void sendLook(const Position& position, uint16_t thingId, uint8_t stackPos);
    void sendLookInBattleList(uint32_t creatureId);
    void sendMove(const Position& from, uint16_t thingId, uint8_t stackPos, const Position& to, uint16_t count);
    void sendRotate(const Position& position, uint16_t itemId, uint8_t stackPos);
    void sendWrap(const Position& position, uint16_t itemId, uint8_t stackPos);
    void sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index);
    void sendUseItemWith(const Position& fromPosition, uint16_t itemId, uint8_t fromStackPos,
                         const Position& toPosition, uint16_t toThingId, uint8_t toStackPos);
    void sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendEquipItemWithTier(uint16_t itemId, uint8_t tier);
    void sendEquipItemWithCountOrSubType(uint16_t itemId, uint16_t count);
    void sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index);
    void sendBrowseField(const Position& position);
    void sendGmTeleport(const Position& position);

    // Containers by id; the seek carries a category byte under ContainerCategories.
    void sendOpenParentContainer(uint8_t containerId);
    void sendCloseContainer(uint8_t containerId);
    void sendRefreshContainer(uint8_t containerId);
    void sendSeekInContainer(uint8_t containerId, uint16_t index);

    // Outfit and mount; the outfit's layout follows the client version and the outfit features.
    void sendRequestOutfit();
    void sendChangeOutfit(const Outfit& outfit);
    void sendMountStatus(bool mounted);

    // Talk and the chat channels (ClientMessagesSocial.cpp). The talk carries the mode's server byte
    // (255 for none), the channel id or the receiver by the client mode, and the text; an empty text
    // sends nothing.
    void sendTalk(Qmr::MessageMode mode, uint16_t channelId, const std::string& receiver, const std::string& text);
    void sendOpenPrivateChannel(const std::string& receiver);
    void sendRequestChannels();
    void sendJoinChannel(uint16_t channelId);
    void sendLeaveChannel(uint16_t channelId);
    void sendCloseNpcChannel();
    void sendOpenOwnChannel();
    void sendInviteToOwnChannel(const std::string& name);
    void sendExcludeFromOwnChannel(const std::string& name);

    // The party; a zero byte follows the shared-experience flag up to client version 909. The
    // analyzer's action byte is followed by each pair as u16, u64.
    void sendPartyInvite(uint32_t creatureId);
    void sendPartyJoin(uint32_t creatureId);
    void sendPartyRevokeInvitation(uint32_t creatureId);
    void sendPartyPassLeadership(uint32_t creatureId);
    void sendPartyLeave();
    void sendPartyShareExperience(bool active);
    void sendPartyAnalyzerAction(uint8_t action, const std::vector<std::pair<uint16_t, uint64_t>>& entries);

    // The VIP list; the group ids are written only under VipGroups. An unknown group action sends
    // nothing.
    void sendAddVip(const std::string& name);
    void sendRemoveVip(uint32_t id);
    void sendEditVip(uint32_t id, const std::string& description, uint32_t iconId, bool notifyLogin,
                     const std::vector<uint8_t>& groupIds);
    void sendEditVipGroups(Qmr::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name);

    // Reports, the editors, the quest log and tracker (mission names above client version 1409; at
    // most 255 missions, the caller's limit), and the modal dialogs. A bug report names its kind
    // above protocol version 1000.
    void sendOpenRuleViolation(const std::string& reporter);
    void sendCloseRuleViolation(const std::string& reporter);
    void sendCancelRuleViolation();
    void sendBugReport(const std::string& comment);
    void sendRuleViolationReport(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                                 const std::string& statement, uint16_t statementId, bool ipBanishment);
    void sendDebugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void sendEditText(uint32_t id, const std::string& text);
    void sendEditList(uint32_t id, uint8_t listType, const std::string& text);
    void sendRequestQuestLog();
    void sendRequestQuestLine(uint16_t questId);
    void sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& missions);
    void sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);

    // NPC trade and trade with another player (ClientMessagesFeatures.cpp). Trade amounts are u16
    // under TradeAmountU16, else their low byte.
    void sendInspectNpcTrade(uint16_t itemId, uint16_t count);
    void sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool flag1, bool flag2);
    void sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool flag);
    void sendCloseNpcTrade();
    void sendRequestTrade(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId);
    void sendInspectTrade(bool counterOffer, uint8_t index);
    void sendAcceptTrade();
    void sendRejectTrade();

    // Market. Up to client version 1250 a browse sends the item id alone; from 1251 the kind, then
    // the item id unless it is 0. An offer carries the tier only when one is given.
    void sendLeaveMarket();
    void sendBrowseMarket(uint8_t kind, uint16_t itemId);
    void sendCreateMarketOffer(uint8_t type, uint16_t itemId, std::optional<uint8_t> tier, uint16_t amount,
                               uint64_t price, uint8_t flag);
    void sendCancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void sendAcceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);

    // Store: the window, its page requests (kinds 0 to 5), purchases by product type, the coin
    // transfer and the transaction history (its two layouts split at client version 1096).
    void sendOpenStore(uint8_t serviceType, const std::string& category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void sendRequestStoreOffers(const std::string& text1, const std::string& text2, uint8_t value1, uint8_t value2);
    void sendRequestUsefulThings(uint8_t value);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t value1, uint8_t value2);
    void sendRequestStoreSearch(const std::string& text, uint8_t value1, uint8_t value2);
    void sendBuyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text1, uint8_t value,
                           const std::string& text2);
    void sendTransferCoins(const std::string& receiver, uint16_t amount);
    void sendOpenTransactionHistory(uint8_t value);
    void sendRequestTransactionHistory(uint32_t a, uint32_t b);

    // Prey, imbuements, the supply stash, highscores and blessings.
    void sendPreyAction(uint8_t slot, uint8_t action, uint16_t option);
    void sendPreyRequest();
    void sendApplyImbuement(uint8_t slot, uint32_t imbuementId, bool flag);
    void sendClearImbuement(uint8_t slot);
    void sendCloseImbuingWindow();
    void sendImbuementDurations(bool flag);
    void sendStashWithdraw(uint16_t itemId, uint32_t count, uint8_t value);
    void sendRequestHighscore(uint8_t a, uint8_t b, uint32_t c, const std::string& text, uint8_t d, uint8_t e,
                              uint16_t page, uint8_t f);
    void sendRequestBless();

    // Quick loot (the variant byte above client version 1331) and inspection.
    void sendQuickLoot(uint8_t variant, const Position& position, uint16_t itemId, uint8_t stackPos);
    void sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                    uint8_t stackPos, bool flag);
    void sendQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds);
    void sendInspectionNormalObject(const Position& position);
    void sendInspectionObject(Qmr::InspectObjectTypes type, uint16_t id, uint8_t count);

    // Bestiary, charms, the bestiary tracker, character information, house auctions, the bosstiary
    // and the rewards (at most 255 daily-reward entries, the caller's limit).
    void sendRequestBestiary();
    void sendRequestBestiaryOverview(const std::string& name);
    void sendRequestBestiarySearch(uint16_t raceId);
    void sendBuyCharmRune(uint8_t a, uint8_t b, uint16_t c);
    void sendStatusTrackerBestiary(uint16_t raceId, bool status);
    void sendRequestCharacterInfo(uint32_t playerId, Qmr::CyclopediaCharacterInfoType_t type, uint16_t a, uint16_t b);
    void sendCyclopediaHouseAuction(Qmr::CyclopediaHouseAuctionType_t type, uint32_t a, uint32_t b, uint64_t c,
                                    const std::string& text);
    void sendRequestBosstiaryInfo();
    void sendRequestBossSlotInfo();
    void sendBossSlotAction(uint8_t action, uint32_t raceId);
    void sendOpenRewardWall();
    void sendRequestRewardHistory();
    void sendRequestRewardDaily(uint8_t value, const std::map<uint16_t, uint8_t>& entries);

private:
    // A fresh message that starts with the opcode.
    static OutputMessagePtr begin(uint8_t opcode);
    void send(const OutputMessagePtr& msg);
    void sendOpcodeOnly(uint8_t opcode);
    void sendU8(uint8_t opcode, uint8_t value);
    void sendU16(uint8_t opcode, uint16_t value);
    void sendU32(uint8_t opcode, uint32_t value);
    void sendString(uint8_t opcode, const std::string& text);
    // Positions go out as u16 x, u16 y, u8 z.
    static void addPosition(const OutputMessagePtr& msg, const Position& position);
    // A count that is u16 under the feature, else its low byte.
    static void addCount(const OutputMessagePtr& msg, uint16_t count, Qmr::GameFeature wideFeature);

    ProtocolGame& m_protocol;
};
