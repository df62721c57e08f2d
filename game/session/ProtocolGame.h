#pragma once

#include "game/session/declarations.h"
#include "game/base/GameConst.h"
#include "game/assets/declarations.h"
#include "game/map/TileItem.h"
#include "game/world/declarations.h"

#include "engine/net/Protocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

struct Imbuement;
struct MarketOffer;
struct PreyMonster;

// The client side of one game-server connection: the login message with its RSA block, the first
// received message, the end of the session on a connection error, and the dispatch of every
// received packet, opcode by opcode, to its handler (each first offered to the script field
// "onOpcode"), and every client message of the session. Its members are defined across several
// files: the world's readers in ProtocolGame*.cpp, each feature window's readers in a file of their
// own (StoreReader.cpp, MarketReader.cpp, ...), the client messages in ClientMessages*.cpp. The
// game session makes one per login attempt and drops it when the session ends; scripts may make
// their own ("ProtocolGame.create"). Owned by shared pointers; used on the logic thread only.
class ProtocolGame : public Protocol
{
public:
    // The login refused: its block would go out readable (no key is set, or the block is longer than
    // the key).
    static constexpr std::string_view RsaKeyMissing = "Unable to login: no RSA key is set for the login block";
    static constexpr std::string_view RsaBlockTooLong =
        "Unable to login: the login block ({} bytes) does not fit the RSA key ({} bytes)";
    static constexpr std::string_view CredentialsUnencrypted =
        "The login is sent without RSA encryption: the credentials travel unencrypted";
    // A login challenge once the login was answered or the game started: the secrets are gone and
    // the session is past its login, so it is refused; the warning comes once per connection.
    static constexpr std::string_view LateChallengeRefused = "Login challenge refused: the login was already answered";

    ProtocolGame();
    ~ProtocolGame() override;

    // The login fields the game session stores before it connects. They stay while the server may
    // ask again (each challenge before its answer is met with the whole login) and are wiped from
    // memory at the login answer, the game's start, a refused login and when the object goes.
    void setAccountName(std::string_view name) { m_accountName = name; }
    void setAccountPassword(std::string_view password) { m_accountPassword = password; }
    void setAuthenticatorToken(std::string_view token) { m_authenticatorToken = token; }
    void setSessionKey(std::string_view key) { m_sessionKey = key; }
    void setCharacterName(std::string_view name) { m_characterName = name; }

    // Builds and sends the login message with a freshly generated XTEA key; refuses (logged, nothing
    // sent) a login whose block cannot be encrypted under RsaXteaLogin.
    void sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom);

    // Every other message of the session (ClientMessages.cpp, ClientMessagesFeatures.cpp,
    // ClientMessagesSocial.cpp): each member writes one request in the layout the session's versions
    // and features choose and sends it at once, without asking whether the session may (the game
    // session decides that before it calls).
    // A talk text above MaxTalkLength bytes logs TalkTooLong and sends nothing.
    static constexpr size_t MaxTalkLength = 255;
    static constexpr std::string_view TalkTooLong = "message too large";
    // Under VipGroups more than 255 group ids log this and send nothing.
    static constexpr std::string_view TooManyVipGroups =
        "Unable to edit VIP {}: {} groups do not fit its count of at most 255";
    static constexpr std::string_view ExtendedOpcodesDisabled =
        "Unable to send extended opcode {}, extended opcodes are not enabled";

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

    // The dispatch: a first message whose size field lies, an opcode without a handler, and a read
    // that fails (logged, and recorded in PacketLog).
    static constexpr std::string_view InvalidMessageSize = "invalid message size";
    static constexpr std::string_view UnhandledOpcode = "Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous "
                                                        "opcode: 0x{:02X} ({}); next bytes: {}";
    static constexpr std::string_view ParseFailure =
        "ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), prev "
        "opcode: 0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n";
    // Byte dumps in the log lines and the PacketLog record stop after this many bytes.
    static constexpr int DumpByteLimit = 256;

    // Handles every message of the packet; failures are logged and end the packet, never the call.
    void parseMessage(const InputMessagePtr& msg);

    // One opcode handler with the conditions under which it serves; an opcode's variants are tried
    // in order and the first whose conditions hold handles the message.
    struct OpcodeHandler
    {
        using Reader = void (ProtocolGame::*)(const InputMessagePtr&);
        static constexpr int AnyFeature = -1;

        Reader handler = nullptr;
        // The reader's own name, by which checks of the table tell its handlers apart.
        std::string_view name;
        // Client versions, both inclusive.
        uint16_t minClientVersion = 0;
        uint16_t maxClientVersion = UINT16_MAX;
        // A Qmr::GameFeature that must be on (or, with featureOff, off); AnyFeature for none.
        int feature = AnyFeature;
        bool featureOff = false;
    };
    static constexpr size_t OpcodeVariants = 2;
    using OpcodeEntry = std::array<OpcodeHandler, OpcodeVariants>;
    // The table of all 256 server opcodes; an entry without a handler is an unhandled opcode.
    static const std::array<OpcodeEntry, 256>& opcodeTable();
    // The handler for the opcode under the current versions and features, or null.
    static OpcodeHandler::Reader findHandler(uint8_t opcode);

    // The connection's state, as the readers and the session see it.
    bool isGameInitialized() const { return m_gameInitialized; }
    bool isMapKnown() const { return m_mapKnown; }
    void setMapKnown(bool known) { m_mapKnown = known; }
    bool isSendExtendedOpcodeEnabled() const { return m_enableSendExtendedOpcode; }
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    int64_t getLastPartyAnalyzerTime() const { return m_lastPartyAnalyzerTime; }
    bool isPartyAnalyzerPassed() const { return m_partyAnalyzerPassed; }
    // The party analyzer's clock: the millis source, or stdext::millis without one.
    int64_t partyAnalyzerNow() const;
    void setLastPartyAnalyzerTime(int64_t time)
    {
        m_lastPartyAnalyzerTime = time;
        m_partyAnalyzerPassed = true;
    }

    // The readers: their limits and texts, the shared block readers, the map descriptions.
    // The inventory-count message: a longer list is refused (and stepped over) with this warning.
    static constexpr int MaxInventoryEntries = 10000;
    static constexpr std::string_view InventoryTooLarge =
        "[game_actionBar][parsePlayerInventory]: inventory size {} exceeds maximum allowed {}";

    // The feature switches message may not change the switches that decide how the next login
    // is framed and encrypted: such a pair is logged with this warning and skipped.
    static constexpr std::string_view LoginFeatureRefused =
        "ProtocolGame::parseFeatures: the server may not switch feature {} (state {}), it protects the login";
    // The experience rate of the old statistics layout: rate times 100, truncated and cut to 16 bits;
    // a NaN or a product outside the 64-bit integers gives 0.
    static uint16_t experienceRateFromDouble(double rate);
    // The clock of the party analyzer's gate: stdext::millis unless a test drives it; an empty
    // function puts stdext::millis back.
    using MillisSource = std::function<int64_t()>;
    void setMillisSource(MillisSource source) { m_millisSource = std::move(source); }

    // The talk and text readers refuse a mode byte with these, naming the received byte.
    static constexpr std::string_view UnknownTalkMode = "ProtocolGame::parseTalk: unknown message mode {}";
    static constexpr std::string_view UnknownTextMode = "ProtocolGame::parseTextMessage: unknown message mode {}";

    // A creature's name past MaxCreatureNameLength bytes is cut there (back to the start of a
    // character), the first time in a connection with this warning: the map keeps thousands of
    // creatures, and each name is kept with its rendered text.
    static constexpr size_t MaxCreatureNameLength = 255;
    static constexpr std::string_view CreatureNameTooLong =
        "ProtocolGame::getCreature: a creature name of {} bytes is cut to {}";
    // A creature takes the server's attached effects (its record's and the attach message's) while
    // it holds fewer than MaxAttachedEffectsPerCreature; more are dropped, the first time in a
    // connection with this warning. Every effect is drawn each frame.
    static constexpr size_t MaxAttachedEffectsPerCreature = 64;
    static constexpr std::string_view TooManyAttachedEffects =
        "ProtocolGame: creature {} holds {} attached effects, the server's further ones are dropped";

    // The outfit window's range of look types ends at the creature catalogue's last one; a range
    // cut there (first, last as read, the catalogue's last) is logged with this warning.
    static constexpr std::string_view OutfitRangeCut =
        "ProtocolGame::parseOpenOutfitWindow: the outfit range {} to {} ends at {}, the last creature look type";

    // The shared readers of the blocks that many messages carry; each reads its fields in wire order
    // from the current message and throws stdext::exception at a malformed block.
    static Position getPosition(const InputMessagePtr& msg);
    ThingPtr getThing(const InputMessagePtr& msg);
    // Whether the id getThing reads first starts a creature rather than naming an item.
    static bool isCreatureMarker(uint16_t marker);
    ThingPtr getMappedThing(const InputMessagePtr& msg);
    // An id of 0 reads the u16 id first.
    ItemPtr getItem(const InputMessagePtr& msg, int id = 0);
    // A marker of 0 reads the u16 marker first; null when the block names no creature it can use.
    CreaturePtr getCreature(const InputMessagePtr& msg, int marker = 0);
    void addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId);
    // The creature the map knows by the id; null, after the debug line of `handler`, for an id it
    // does not know. Messages that change one creature read all their fields before they call it.
    static CreaturePtr findCreature(uint32_t id, std::string_view handler);
    static Outfit getOutfit(const InputMessagePtr& msg, bool parseMount = true);

    // The map descriptions: one tile (its skip count), an area over the floors seen from floor z.
    int setTileDescription(const InputMessagePtr& msg, const Position& position);
    void setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height);

    // The feature windows' shared readers, limits and texts, each defined beside its window's
    // handlers (the file named).
    // ImbuementsReader.cpp:
    // The window refuses an item id that names no item type with this, naming the id.
    static constexpr std::string_view InvalidImbuementItem =
        "ProtocolGame::parseImbuementWindow: unable to create item with invalid id {}";
    // An imbuement with its sources.
    static Imbuement getImbuementInfo(const InputMessagePtr& msg);
    // MarketReader.cpp:
    // One market offer of a browse answer, read under the browse kind `var` (whose kinds 1, 2,
    // 0xFFFF and 0xFFFE carry the item, any other being the item id itself) and raised to the
    // scripts as "onMarketReadOffer".
    static MarketOffer readMarketOffer(const InputMessagePtr& msg, uint8_t action, uint16_t var);
    // The time stamp that heads every statistics entry of a market detail: the start of the UTC day
    // before the one of `unixSeconds`, in seconds since the epoch.
    static uint32_t marketDetailTimestamp(int64_t unixSeconds);
    // PreyReader.cpp:
    // A monster with its outfit (no mount and no extras); a u8 count of monsters.
    static PreyMonster getPreyMonster(const InputMessagePtr& msg);
    static std::vector<PreyMonster> getPreyMonsters(const InputMessagePtr& msg);
    // StoreReader.cpp:
    // The grouped store categories, counting every copy a sub-category gets, stop here: repeated
    // parent names would otherwise multiply a small message into an unbounded list.
    static constexpr size_t MaxGroupedStoreCategories = 65535;
    static constexpr std::string_view TooManyStoreCategories = "store categories exceed {} entries once grouped";

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& msg) override;
    void onError(const std::error_code& error) override;
    void onSend() override {}

private:
    // Tests reach the map-call observer through it (tests/game/session/ProtocolGameTestPeer.h).
    friend class ProtocolGameTestPeer;

    // Handlers of the session's own messages.
    void parseLogin(const InputMessagePtr& msg);
    void parseGMActions(const InputMessagePtr& msg);
    void parseEnterGame(const InputMessagePtr& msg);
    void parseLoginWait(const InputMessagePtr& msg);
    void parseExtendedOpcode(const InputMessagePtr& msg);
    void parseError(const InputMessagePtr& msg);
    void parseChallenge(const InputMessagePtr& msg);
    void parsePendingGame(const InputMessagePtr& msg);
    void parsePing(const InputMessagePtr& msg);
    void parsePingBack(const InputMessagePtr& msg);
    // Map descriptions: the whole view, the four slices, one floor, the floor changes.
    void parseMapDescription(const InputMessagePtr& msg);
    void parseMapMoveNorth(const InputMessagePtr& msg);
    void parseMapMoveEast(const InputMessagePtr& msg);
    void parseMapMoveSouth(const InputMessagePtr& msg);
    void parseMapMoveWest(const InputMessagePtr& msg);
    void parseFloorDescription(const InputMessagePtr& msg);
    void parseFloorChangeUp(const InputMessagePtr& msg);
    void parseFloorChangeDown(const InputMessagePtr& msg);
    // A floor of a description at offset `offset`; `skip` runs on across calls of one message.
    void setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset,
                             int& skip);
    void cleanTile(const Position& position);
    void addThing(const ThingPtr& thing, const Position& position, int16_t stackPos);
    // The items of the square read since its last creature go to the map together.
    void addReadItems(const Position& position);
    // Container windows, equipment slots, inventory counts and item descriptions.
    void parseOpenContainer(const InputMessagePtr& msg);
    void parseCloseContainer(const InputMessagePtr& msg);
    void parseContainerAddItem(const InputMessagePtr& msg);
    void parseContainerUpdateItem(const InputMessagePtr& msg);
    void parseContainerRemoveItem(const InputMessagePtr& msg);
    void parseAddInventoryItem(const InputMessagePtr& msg);
    void parseItemInfo(const InputMessagePtr& msg);
    void parsePlayerInventory(const InputMessagePtr& msg);
    // World changes: things on tiles, effects, missiles and texts, the light, the map shader and the
    // automap flags (ProtocolGameWorld.cpp).
    void parseTileTransformThing(const InputMessagePtr& msg);
    void parseTileRemoveThing(const InputMessagePtr& msg);
    void parseCreatureMove(const InputMessagePtr& msg);
    void parseMagicEffect(const InputMessagePtr& msg);
    void parseRemoveMagicEffect(const InputMessagePtr& msg);
    void parseAnimatedText(const InputMessagePtr& msg);
    void parseDistanceMissile(const InputMessagePtr& msg);
    void parseWorldLight(const InputMessagePtr& msg);
    void parseMapShader(const InputMessagePtr& msg);
    void parseAutomapFlag(const InputMessagePtr& msg);
    // One property of a known creature each, every field read before the lookup; the trappers
    // (ProtocolGameCreatures.cpp).
    void parseCreatureOutfit(const InputMessagePtr& msg);
    void parseCreatureSpeed(const InputMessagePtr& msg);
    void parseCreatureSkulls(const InputMessagePtr& msg);
    void parseCreatureShields(const InputMessagePtr& msg);
    void parseCreatureType(const InputMessagePtr& msg);
    void parseCreatureShader(const InputMessagePtr& msg);
    void parseAttachedEffect(const InputMessagePtr& msg);
    void parsePlayerHelpers(const InputMessagePtr& msg);
    void parseCreatureMark(const InputMessagePtr& msg);
    void parseCreaturesMark(const InputMessagePtr& msg);
    void parseCreatureData(const InputMessagePtr& msg);
    void parseTrappers(const InputMessagePtr& msg);
    // Session notices, death, aware range, feature switches, screenshot, world time
    // (ProtocolGameNotices.cpp).
    void parseUpdateNeeded(const InputMessagePtr& msg);
    void parseLoginError(const InputMessagePtr& msg);
    void parseLoginAdvice(const InputMessagePtr& msg);
    void parseSessionEnd(const InputMessagePtr& msg);
    void parseBugReportFlag(const InputMessagePtr& msg);
    void parseDeath(const InputMessagePtr& msg);
    void parseMapChangeAwareRange(const InputMessagePtr& msg);
    void parseFeatures(const InputMessagePtr& msg);
    void parseTakeScreenshot(const InputMessagePtr& msg);
    void parseWorldTime(const InputMessagePtr& msg);
    // Channel and rule-violation notices.
    void parseOpenPrivateChannel(const InputMessagePtr& msg);
    void parseRuleViolationChannel(const InputMessagePtr& msg);
    void parseRuleViolationRemove(const InputMessagePtr& msg);
    void parseRuleViolationCancel(const InputMessagePtr& msg);
    void parseRuleViolationLock(const InputMessagePtr& msg);
    void parseOpenOwnPrivateChannel(const InputMessagePtr& msg);
    void parseCloseChannel(const InputMessagePtr& msg);
    // The VIP state and the tutorial hints.
    void parseVipState(const InputMessagePtr& msg);
    void parseTutorialHint(const InputMessagePtr& msg);
    // Single changes of a known creature, of one tile and of the local player
    // (ProtocolGameChanges.cpp).
    void parseDetachEffect(const InputMessagePtr& msg);
    void parseCreatureTyping(const InputMessagePtr& msg);
    void parseCreatureHealth(const InputMessagePtr& msg);
    void parseCreatureLight(const InputMessagePtr& msg);
    void parseCreatureUnpass(const InputMessagePtr& msg);
    void parseUpdateTile(const InputMessagePtr& msg);
    void parseTileAddThing(const InputMessagePtr& msg);
    void parseEmptyInventorySlot(const InputMessagePtr& msg);
    void parsePlayerStates(const InputMessagePtr& msg);
    void parseCancelTarget(const InputMessagePtr& msg);
    void parseCancelWalk(const InputMessagePtr& msg);
    void parseWalkWait(const InputMessagePtr& msg);
    void parseOpenPvpSituations(const InputMessagePtr& msg);
    void parseResourceBalance(const InputMessagePtr& msg);
    // Messages read only to be stepped over (ProtocolGameDropped.cpp), named by opcode.
    void skipMessage19(const InputMessagePtr& msg);
    void skipMessage2A(const InputMessagePtr& msg);
    void skipMessage61(const InputMessagePtr& msg);
    void skipMessage63(const InputMessagePtr& msg);
    void skipMessage85(const InputMessagePtr& msg);
    void skipMessage86(const InputMessagePtr& msg);
    void skipMessage98(const InputMessagePtr& msg);
    void skipMessage9D(const InputMessagePtr& msg);
    void skipMessage9E(const InputMessagePtr& msg);
    void skipMessageA8(const InputMessagePtr& msg);
    void skipMessageBA(const InputMessagePtr& msg);
    void skipMessageC3(const InputMessagePtr& msg);
    void skipMessageC6(const InputMessagePtr& msg);
    void skipMessageCD(const InputMessagePtr& msg);
    void skipMessageD9(const InputMessagePtr& msg);
    void skipMessageE1(const InputMessagePtr& msg);
    // The player's statistics, skills, information, blessings, modes, cooldowns, passive data,
    // resting area and unjustified points (ProtocolGamePlayerStats.cpp).
    void parsePlayerStats(const InputMessagePtr& msg);
    void parsePlayerSkills(const InputMessagePtr& msg);
    void parsePlayerInfo(const InputMessagePtr& msg);
    void parseBlessings(const InputMessagePtr& msg);
    void parsePlayerModes(const InputMessagePtr& msg);
    void parseSpellCooldown(const InputMessagePtr& msg);
    void parseSpellGroupCooldown(const InputMessagePtr& msg);
    void parseMultiUseCooldown(const InputMessagePtr& msg);
    void parsePassiveCooldown(const InputMessagePtr& msg);
    void parseRestingAreaState(const InputMessagePtr& msg);
    void parseUnjustifiedStats(const InputMessagePtr& msg);
    // The combat block of the skills message.
    void parseCombatStats(const InputMessagePtr& msg);
    // Talk and text messages; the channels, the VIP list, the editors, modal dialogs and the quest log.
    void parseTalk(const InputMessagePtr& msg);
    void parseTextMessage(const InputMessagePtr& msg);
    void parseChannelList(const InputMessagePtr& msg);
    void parseOpenChannel(const InputMessagePtr& msg);
    void parseChannelEvent(const InputMessagePtr& msg);
    void parseVipAdd(const InputMessagePtr& msg);
    // The VIP logout, or under VipGroups the list of VIP groups.
    void parseVipLogout(const InputMessagePtr& msg);
    void parseEditText(const InputMessagePtr& msg);
    void parseEditList(const InputMessagePtr& msg);
    void parseModalDialog(const InputMessagePtr& msg);
    void parseQuestLog(const InputMessagePtr& msg);
    void parseQuestLine(const InputMessagePtr& msg);

    // The feature windows' and the trades' handlers, one file a window. Each reads its whole message
    // into fresh records, then raises its "g_game" event or hands it to the session.
    // BestiaryReader.cpp:
    void parseBestiaryRaces(const InputMessagePtr& msg);
    void parseBestiaryOverview(const InputMessagePtr& msg);
    void parseBestiaryMonsterData(const InputMessagePtr& msg);
    void parseBestiaryCharmsData(const InputMessagePtr& msg);
    void parseBestiaryTracker(const InputMessagePtr& msg);
    // BosstiaryReader.cpp:
    void parseBosstiaryInfo(const InputMessagePtr& msg);
    void parseBosstiarySlots(const InputMessagePtr& msg);
    void parseBosstiaryCooldownTimer(const InputMessagePtr& msg);
    // CyclopediaReader.cpp:
    void parseCyclopediaCharacterInfo(const InputMessagePtr& msg);
    void parseCyclopediaItemDetail(const InputMessagePtr& msg);
    void parseCyclopediaHouseList(const InputMessagePtr& msg);
    // ForgeReader.cpp:
    void parseOpenForge(const InputMessagePtr& msg);
    void parseCloseForgeWindows(const InputMessagePtr& msg);
    // HighscoresReader.cpp:
    void parseHighscores(const InputMessagePtr& msg);
    // HuntingReader.cpp:
    void parseLootContainers(const InputMessagePtr& msg);
    void parseSupplyStash(const InputMessagePtr& msg);
    void parseTaskHuntingData(const InputMessagePtr& msg);
    // ImbuementsReader.cpp:
    void parseImbuementWindow(const InputMessagePtr& msg);
    void parseImbuementDurations(const InputMessagePtr& msg);
    void parseCloseImbuementWindow(const InputMessagePtr& msg);
    // MarketReader.cpp:
    void parseMarketBrowse(const InputMessagePtr& msg);
    void parseMarketDetail(const InputMessagePtr& msg);
    void parseMarketEnterOld(const InputMessagePtr& msg);
    void parseMarketEnter(const InputMessagePtr& msg);
    // OutfitWindowReader.cpp:
    void parseOpenOutfitWindow(const InputMessagePtr& msg);
    // PreyReader.cpp:
    void parsePreyData(const InputMessagePtr& msg);
    void parsePreyRerollPrice(const InputMessagePtr& msg);
    void parsePreyFreeRerolls(const InputMessagePtr& msg);
    void parsePreyTimeLeft(const InputMessagePtr& msg);
    // RewardsReader.cpp:
    void parseDailyReward(const InputMessagePtr& msg);
    void parseOpenRewardWall(const InputMessagePtr& msg);
    void parseRewardHistory(const InputMessagePtr& msg);
    void parseBlessDialog(const InputMessagePtr& msg);
    void parseDailyRewardCollectionState(const InputMessagePtr& msg);
    // StoreReader.cpp:
    void parseCoinBalance(const InputMessagePtr& msg);
    void parseCoinBalanceUpdating(const InputMessagePtr& msg);
    void parseCompleteStorePurchase(const InputMessagePtr& msg);
    void parseStoreError(const InputMessagePtr& msg);
    void parseShowDescription(const InputMessagePtr& msg);
    void parseStoreTransactionHistory(const InputMessagePtr& msg);
    void parseStore(const InputMessagePtr& msg);
    void parseStoreOffers(const InputMessagePtr& msg);
    // TrackersReader.cpp:
    void parseQuestTracker(const InputMessagePtr& msg);
    void parseUpdateLootTracker(const InputMessagePtr& msg);
    void parseKillTracker(const InputMessagePtr& msg);
    void parseUpdateImpactTracker(const InputMessagePtr& msg);
    void parseExperienceTracker(const InputMessagePtr& msg);
    void parsePartyAnalyzer(const InputMessagePtr& msg);
    void parseSupplyTracker(const InputMessagePtr& msg);
    // TradeReader.cpp:
    void parseOwnTrade(const InputMessagePtr& msg);
    void parseCounterTrade(const InputMessagePtr& msg);
    void parseOpenNpcTrade(const InputMessagePtr& msg);
    void parsePlayerGoods(const InputMessagePtr& msg);
    void parseCloseNpcTrade(const InputMessagePtr& msg);
    void parseCloseTrade(const InputMessagePtr& msg);
    // The one layout of the own and the counter offer; raises `event` of "g_game".
    void parseTradeOffer(const InputMessagePtr& msg, std::string_view event);

    // The client messages' shared pieces (ClientMessages.cpp).
    // A fresh message that starts with the opcode.
    static OutputMessagePtr begin(uint8_t opcode);
    void sendOpcodeOnly(uint8_t opcode);
    void sendU8(uint8_t opcode, uint8_t value);
    void sendU16(uint8_t opcode, uint16_t value);
    void sendU32(uint8_t opcode, uint32_t value);
    void sendString(uint8_t opcode, const std::string& text);
    // Positions go out as u16 x, u16 y, u8 z.
    static void addPosition(const OutputMessagePtr& msg, const Position& position);
    // A count that is u16 under the feature, else its low byte.
    static void addCount(const OutputMessagePtr& msg, uint16_t count, Qmr::GameFeature wideFeature);

    void buildAndSendLogin(uint32_t challengeTimestamp, uint8_t challengeRandom);
    // Handles the messages of the packet from its read position on, as parseMessage does. When
    // `pausable` and the network poll's slice is spent with messages left, it stops after a whole
    // message and answers false: a frame may hold thousands of messages.
    bool parseMessages(const InputMessagePtr& msg, bool pausable);
    // Parses what is left of a frame read from the connection, in slices of the network poll,
    // then reads the next frame.
    void receive(const InputMessagePtr& msg);
    // The dispatch's failure path: the error line and the "packet.log" record.
    void reportParseFailure(const InputMessage& msg, int opcode, int previousOpcode, std::string_view what);
    void wipeSecrets();
    // Whether the creature may take one more of the server's attached effects; warns once when not.
    bool admitsAttachedEffect(Creature& creature);
    // The creature name read from the message, cut to MaxCreatureNameLength.
    std::string readCreatureName(const InputMessagePtr& msg);
    // The server answered the login, or the game started: the secrets go, challenges are refused.
    void endLogin();
    // The game start of the dispatch and of the enter-game message, once per connection.
    void startGame();

    bool m_enableSendExtendedOpcode = false;
    bool m_gameInitialized = false;
    bool m_loginEnded = false;
    bool m_lateChallengeReported = false;
    bool m_attachedEffectBoundWarned = false;
    bool m_creatureNameBoundWarned = false;
    bool m_mapKnown = false;
    bool m_firstRecv = true;
    // The opcode of the message handled last, kept over a frame's pauses for the failure reports.
    int m_previousOpcode = -1;
    int64_t m_lastPartyAnalyzerTime = 0;
    // Whether a party analyzer message has been passed on yet.
    bool m_partyAnalyzerPassed = false;
    std::string m_accountName;
    std::string m_accountPassword;
    std::string m_authenticatorToken;
    std::string m_sessionKey;
    std::string m_characterName;
    LocalPlayerPtr m_localPlayer;
    // Told of every Map::cleanTile (a null thing, stack position -1) and Map::addThing call the map
    // descriptions make, in order, before the map acts on it; only tests set it.
    std::function<void(const Position&, const ThingPtr&, int16_t stackPos)> m_mapCallObserver;
    // The items of the square being read that the map has not taken yet; its storage is kept for
    // the next square.
    std::vector<TileItem> m_readItems;
    MillisSource m_millisSource;
};
