#pragma once

#include "game/base/GameConst.h"
#include "game/assets/RecordFields.h"
#include "game/assets/declarations.h"
#include "game/session/declarations.h"
#include "game/world/declarations.h"

#include "engine/core/declarations.h"
#include "engine/net/declarations.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

struct CharacterInfoFamiliar;
struct CharacterInfoMounts;
struct CharacterInfoOutfits;
struct CyclopediaCharacterCombatStats;
struct CyclopediaCharacterItemSummary;
struct CyclopediaCharacterMiscStats;
struct CyclopediaCharacterRecentDeaths;
struct CyclopediaCharacterRecentPvPKills;
struct OutfitColorStruct;

// The server's seven unjustified-kill counters of the local player.
struct UnjustifiedPoints
{
    bool operator==(const UnjustifiedPoints& other) const = default;

    uint8_t killsDay = 0;
    uint8_t killsDayRemaining = 0;
    uint8_t killsWeek = 0;
    uint8_t killsWeekRemaining = 0;
    uint8_t killsMonth = 0;
    uint8_t killsMonthRemaining = 0;
    uint8_t skullTime = 0;
};

template<> struct RecordFields<UnjustifiedPoints>
{
    static constexpr auto list = std::tuple{field("killsDay", &UnjustifiedPoints::killsDay),
                                            field("killsDayRemaining", &UnjustifiedPoints::killsDayRemaining),
                                            field("killsWeek", &UnjustifiedPoints::killsWeek),
                                            field("killsWeekRemaining", &UnjustifiedPoints::killsWeekRemaining),
                                            field("killsMonth", &UnjustifiedPoints::killsMonth),
                                            field("killsMonthRemaining", &UnjustifiedPoints::killsMonthRemaining),
                                            field("skullTime", &UnjustifiedPoints::skullTime)};
};

// The game session: the client and protocol versions with the feature switches that decide every
// wire layout, and one session's state (local player, protocol, containers, VIP list, modes, ping
// and connection watch) from login through game start to game end. Its script events are fields
// of the global table "g_game". Used on the logic thread only (the main thread before the loops
// run); the draw-pool jobs read the versions, features and online flag while the logic thread
// waits for them. The one instance is g_game, alive for the whole run.
class Game
{
public:
    // A VIP entry: name, status, description, icon id, notify on login, group ids.
    using Vip = std::tuple<std::string, uint32_t, std::string, int, bool, std::vector<uint8_t>>;

    static constexpr std::string_view ProtocolVersionWhileOnline = "Unable to change protocol version while online";
    static constexpr std::string_view ClientVersionWhileOnline = "Unable to change client version while online";
    static constexpr std::string_view ProtocolVersionNotSupported = "Protocol version {} not supported";
    static constexpr std::string_view ClientVersionNotSupported = "Client version {} not supported";
    static constexpr std::string_view AlreadyOnlineOrLogging =
        "Unable to login into a world while already online or logging.";
    static constexpr std::string_view ProtocolVersionNotSet = "Must set a valid game protocol version before logging.";
    static constexpr std::string_view InvalidPing = "got an invalid ping from server";
    // The smallest version other than 0 that the session accepts.
    static constexpr uint16_t FirstSupportedVersion = 740;
    // A connection silent for this long counts as failing.
    static constexpr int64_t ConnectionSilenceMicros = 5'000'000;
    static constexpr int ConnectionWatchPeriod = 1000;

    Game();
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Start-up (main thread, after the map): installs the session as the one the assets, world
    // objects and the map read. terminate lets the session's objects go without events or messages
    // and puts the start values back.
    void init();
    void terminate();

    // Versions and features. Changing a version while online, or to a value outside 740 to the
    // game setup's last supported version (0 means "not set" and is always taken), throws; an equal
    // value does nothing. A new client version clears every feature.
    void setProtocolVersion(uint16_t version);
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    void setClientVersion(uint16_t version);
    uint16_t getClientVersion() const { return m_clientVersion; }
    // Numbers 128 and above throw the bit set's out-of-range error.
    void enableFeature(Qmr::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Qmr::GameFeature feature) { setFeature(feature, false); }
    void setFeature(Qmr::GameFeature feature, bool enabled);
    bool getFeature(Qmr::GameFeature feature) const { return m_features.test(static_cast<size_t>(feature)); }
    bool isUsingProtobuf() const;

    // Session. loginWorld and playRecord throw while a protocol exists or the game is online, and
    // while no protocol version is set.
    void loginWorld(std::string_view account, std::string_view password, std::string_view worldName,
                    std::string_view worldHost, int worldPort, std::string_view characterName,
                    std::string_view authenticatorToken, std::string_view sessionKey, std::string_view recordTo);
    void playRecord(std::string_view file);
    void cancelLogin();
    void forceLogout();
    void safeLogout();

    // Called by the game protocol's message handlers.
    void processGameStart();
    void processGameEnd();
    void processPendingGame();
    void processPing();
    void processPingBack();
    void processVipStateChange(uint32_t id, uint32_t status);
    // The character information tabs that reach the scripts as tables built here
    // (GameCyclopedia.cpp); skills and pairs are wire-order lists of [number, value].
    void processCyclopediaCharacterCombatStats(const CyclopediaCharacterCombatStats& stats, double mitigation,
                                               const std::vector<std::vector<uint16_t>>& specialSkills,
                                               const std::vector<std::vector<uint16_t>>& extraSkills,
                                               const std::vector<uint16_t>& values,
                                               const std::vector<std::tuple<uint8_t, uint16_t>>& bytePairs,
                                               const std::vector<std::tuple<uint16_t, uint16_t>>& wordPairs);
    void processCyclopediaCharacterMiscStats(const CyclopediaCharacterMiscStats& stats);
    void processCyclopediaCharacterRecentDeaths(const CyclopediaCharacterRecentDeaths& deaths);
    void processCyclopediaCharacterRecentPvpKills(const CyclopediaCharacterRecentPvPKills& kills);
    void processCyclopediaCharacterItemSummary(const CyclopediaCharacterItemSummary& summary);
    void processCyclopediaCharacterAppearances(const OutfitColorStruct& colors,
                                               const std::vector<CharacterInfoOutfits>& outfits,
                                               const std::vector<CharacterInfoMounts>& mounts,
                                               const std::vector<CharacterInfoFamiliar>& familiars);
    void resetGameStates();

    // The states the server's small messages set (death, open PvP situations, unjustified points,
    // the modes), stored without events or messages of their own.
    void setDead(bool dead) { m_dead = dead; }
    void setOpenPvpSituations(uint8_t situations) { m_openPvpSituations = situations; }
    void setUnjustifiedPoints(const UnjustifiedPoints& points) { m_unjustifiedPoints = points; }
    void setPlayerModes(Qmr::FightModes fightMode, Qmr::ChaseModes chaseMode, bool safeFight, Qmr::PVPModes pvpMode);
    // The attack and follow sequence last sent.
    uint32_t getSequence() const { return m_sequence; }

    // The login answer's values and the GM action flags.
    void setServerBeat(uint16_t beat);
    void setCanReportBugs(bool enable) { m_canReportBugs = enable; }
    void setGMActions(const std::vector<uint8_t>& actions) { m_gmActions = actions; }
    // The connection error path of the session's own protocol: disconnects it and lets it go.
    void releaseProtocolGame();

    // Ping and connection watch.
    void ping();
    void setPingDelay(int delay) { m_pingDelay = static_cast<uint16_t>(delay); }
    // The last round trip in ms (low 32 bits), -1 before the first.
    int getPing() const { return static_cast<int>(m_ping); }
    bool isConnectionOk() const;

    bool isOnline() const { return m_online; }
    bool isLogging() const { return m_protocolGame && !m_online; }
    bool isDead() const { return m_dead; }
    bool canPerformGameAction() const;
    uint16_t getServerBeat() const { return m_serverBeat; }
    bool canReportBugs() const { return m_canReportBugs; }
    bool isGM() const { return !m_gmActions.empty(); }
    std::vector<uint8_t> getGMActions() const { return m_gmActions; }
    std::string getCharacterName() const { return m_characterName; }
    std::string getWorldName() const { return m_worldName; }
    LocalPlayerPtr getLocalPlayer() const { return m_localPlayer; }
    ProtocolGamePtr getProtocolGame() const { return m_protocolGame; }
    CreaturePtr getAttackingCreature() const { return m_attackingCreature; }
    CreaturePtr getFollowingCreature() const { return m_followingCreature; }
    UnjustifiedPoints getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    uint8_t getOpenPvpSituations() const { return m_openPvpSituations; }
    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }
    void setWalkMaxSteps(uint8_t steps);
    // The map keeps the switch its tiles read.
    void enableTileThingLuaCallback(bool enable);
    bool isTileThingLuaCallbackEnabled() const;
    void setCustomOs(Qmr::OperatingSystem_t os) { m_customOs = static_cast<uint16_t>(os); }
    // The custom code when set, else the build's own (10 on this Linux build).
    uint16_t getOs() const;
    std::unordered_map<uint32_t, Vip> getVips() const { return m_vips; }
    // The open container with the id, or none; an unknown id is not entered.
    ContainerPtr getContainer(int id) const;
    // The map keeps the open containers (g_map.getContainers).
    std::map<int, ContainerPtr> getContainers() const;
    // The container messages' changes of the table: setContainer answers the container it
    // replaced, removeContainer the one it took out (each null when the id had none).
    ContainerPtr setContainer(int id, const ContainerPtr& container);
    ContainerPtr removeContainer(int id);

    Qmr::FightModes getFightMode() const { return m_fightMode; }
    Qmr::ChaseModes getChaseMode() const { return m_chaseMode; }
    bool isSafeFight() const { return m_safeFight; }
    Qmr::PVPModes getPVPMode() const { return m_pvpMode; }

    // With CapitalizeCreatureNames the first letter and every letter after a blank are upper-cased.
    std::string formatCreatureName(std::string_view name) const;
    // Asks the server for another map aware range (needs AwareRangeRequest and a game action).
    void changeMapAwareRange(uint8_t width, uint8_t height);

    // The player's actions on the world (GameActions.cpp). Each tests canPerformGameAction first and
    // otherwise returns at once, silently, with its failure value; then it updates the client-side
    // state of the action, raises its "g_game" event and sends one fresh message. The world changes
    // only with the server's answer.
    static constexpr std::string_view AutoWalkPathTooGreat = "Auto walk path too great";
    static constexpr std::string_view MountNotSupported =
        "ProtocolGame::sendMountStatus does not support the current protocol.";
    // The most directions one auto-walk message carries.
    static constexpr size_t MaxAutoWalkSteps = 127;
    // The thing id that stands for a creature in the look and move messages.
    static constexpr uint16_t CreatureThingId = 99;

    // Walking. walk answers whether it sent the step; forceWalk raises "onForceWalk" also for a
    // direction that sends nothing.
    bool walk(Qmr::Direction direction);
    void forceWalk(Qmr::Direction direction);
    // At most 127 directions from `start`; the first step is predicted when the map and the local
    // player allow it.
    void autoWalk(const std::vector<Qmr::Direction>& directions, const Position& start);
    void turn(Qmr::Direction direction);
    void stop();

    // Combat. Attacking (following) the creature already attacked (followed) cancels; the local
    // player is refused. The cancels send their message even when nothing was attacked (followed).
    void attack(CreaturePtr creature);
    void follow(CreaturePtr creature);
    void cancelAttack() { attack(nullptr); }
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();
    // No test and no message: stores and raises "onAttackingCreatureChange" on a change.
    void setAttackingCreature(const CreaturePtr& creature);
    // A stored creature that is removed counts as none.
    bool isAttacking() const;
    bool isFollowing() const;

    // The modes change only while a game action is possible; each change sends all four.
    void setFightMode(Qmr::FightModes mode);
    void setChaseMode(Qmr::ChaseModes mode);
    void setSafeFight(bool on);
    // Does nothing without PvpModeByte.
    void setPVPMode(Qmr::PVPModes mode);

    // Things: an empty pointer does nothing.
    void look(const ThingPtr& thing, bool isBattleList = false);
    // Nothing is sent when the thing already stands at `to`; the count is raised to at least 1.
    void move(const ThingPtr& thing, const Position& to, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    void useWith(const ItemPtr& item, const ThingPtr& target);
    void useInventoryItem(uint16_t itemId);
    void useInventoryItemWith(uint16_t itemId, const ThingPtr& target);
    void equipItem(const ItemPtr& item);
    // `value` is the tier where the tier form is sent, else the count.
    void equipItemId(uint16_t itemId, uint8_t value);
    void requestItemInfo(const ItemPtr& item, uint8_t index);
    void browseField(const Position& position);
    void sendGmTeleport(const Position& position);

    // Containers: only requests; the server's messages open and close the windows. open answers the
    // container id it asked for, -1 when nothing was sent.
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    void seekInContainer(uint8_t containerId, uint16_t index);
    // The lowest id whose entry is missing or empty; no action test.
    int findEmptyContainerId() const;
    // The first item of the open containers with the id and tier and, unless `subType` is -1, the
    // sub type; no action test.
    ItemPtr findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const;

    // Outfit and mount. mount logs MountNotSupported and sends nothing without OutfitMount.
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void mount(bool mounted);

    // The VIP table holds at most MaxVips entries, far more than a server lets a player have: an
    // entry for a new id past that is refused (the first time in a session with TooManyVips), and
    // neither the add message nor the status change of that id reaches the scripts.
    static constexpr size_t MaxVips = 1000;
    static constexpr std::string_view TooManyVips = "more than {} VIP entries: the VIP {} is ignored";
    // The VIP add message's entry, created or replaced whole; false when refused.
    bool setVip(uint32_t id, Vip vip);

    // The player's requests to other players and the staff (GameSocialActions.cpp), in the common
    // frame of the actions (only debugReport goes without the action test: it needs just a
    // protocol). Empty texts and names, unknown VIP ids and unknown group actions send nothing;
    // nothing changes locally except the VIP table.
    static constexpr std::string_view TooManyTrackedMissions =
        "Unable to request the quest tracker: {} missions do not fit its count of at most 255";
    void talk(const std::string& text);
    void talkChannel(Qmr::MessageMode mode, uint16_t channelId, const std::string& text);
    void talkPrivate(Qmr::MessageMode mode, const std::string& receiver, const std::string& text);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    // A zero byte follows up to client version 909.
    void partyShareExperience(bool active);
    // The party analyzer's actions (GamePartyAnalyzer.cpp): reset (0), price type (1) and price
    // value (2), each with an empty list.
    void sendPartyAnalyzerReset();
    void sendPartyAnalyzerPriceType();
    void sendPartyAnalyzerPriceValue();
    void addVip(const std::string& name);
    // The entry goes from the table before the request leaves.
    void removeVip(uint32_t id);
    // Changes the entry (name and status stay); the server hears of it only under VipDetails.
    void editVip(uint32_t id, const std::string& description, uint32_t iconId, bool notifyLogin,
                 const std::vector<uint8_t>& groupIds);
    void editVipGroups(Qmr::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    // A byte 3 precedes the text above protocol version 1000.
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                             const std::string& statement, uint16_t statementId, bool ipBanishment);
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void editText(uint32_t id, const std::string& text);
    void editList(uint32_t id, uint8_t listType, const std::string& text);
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);
    // Mission ids in ascending order, each with its name above client version 1409. More than
    // 255 missions do not fit the count byte: TooManyTrackedMissions is logged and nothing sent.
    void sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& missions);
    void answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);

    // The feature windows' requests (GameFeatureRequests.cpp). Each tests canPerformGameAction and
    // otherwise returns at once, silently; then it sends one fresh message with the arguments in
    // their declared widths. They change no local state and raise no event, except leaveMarket,
    // which needs only a protocol and raises "onMarketLeave". An empty item or creature where one
    // is needed sends nothing.
    static constexpr std::string_view TooManyRewardEntries =
        "Unable to request the daily reward: {} entries do not fit the entry count of at most 255";
    // The most entries one daily-reward request carries (its count is one byte).
    static constexpr size_t MaxRewardEntries = 255;

    // NPC trade and trade with another player.
    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, uint16_t amount, bool flag1, bool flag2);
    void sellItem(const ItemPtr& item, uint16_t amount, bool flag);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, uint8_t index);
    void acceptTrade();
    void rejectTrade();

    // Market. Up to client version 1250 browseMarket sends the item id alone; from 1251 the kind,
    // then the item id unless it is 0. createMarketOffer sends the tier only for an item type with
    // a classification.
    void leaveMarket();
    void browseMarket(uint8_t kind, uint16_t itemId);
    void createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t flag);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);

    // Store: the store window, its page requests (kinds 0 to 5), purchases by product type, the
    // coin transfer and the transaction history.
    void openStore(uint8_t serviceType, const std::string& category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void requestStoreOffers(const std::string& text1, const std::string& text2, uint8_t value1, uint8_t value2);
    void sendRequestUsefulThings(uint8_t value);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t value1, uint8_t value2);
    void sendRequestStoreSearch(const std::string& text, uint8_t value1, uint8_t value2);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& text1, uint8_t value,
                       const std::string& text2);
    void transferCoins(const std::string& receiver, uint16_t amount);
    void openTransactionHistory(uint8_t value);
    // Above client version 1096: u32 a and the low byte of b; up to 1096 the low 16 bits of a and u32 b.
    void requestTransactionHistory(uint32_t a, uint32_t b);

    // Prey, imbuements, the supply stash, highscores and blessings.
    void preyAction(uint8_t slot, uint8_t action, uint16_t option);
    void preyRequest();
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool flag);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void imbuementDurations(bool flag);
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t value);
    void requestHighscore(uint8_t a, uint8_t b, uint32_t c, const std::string& text, uint8_t d, uint8_t e,
                          uint16_t page, uint8_t f);
    void requestBless();

    // Quick loot and inspection. inspectionObject sends only for InspectType1 and InspectType3.
    void sendQuickLoot(uint8_t variant, const ItemPtr& item);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                uint8_t stackPos, bool flag);
    // The count goes out as given, whatever the length of the list.
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds);
    void inspectionNormalObject(const Position& position);
    void inspectionObject(Qmr::InspectObjectTypes type, uint16_t id, uint8_t count);

    // Bestiary, charms, the bestiary tracker, character information, house auctions, the bosstiary
    // and the reward wall.
    void requestBestiary();
    void requestBestiaryOverview(const std::string& name);
    void requestBestiarySearch(uint16_t raceId);
    void requestSendBuyCharmRune(uint8_t a, uint8_t b, uint16_t c);
    void sendStatusTrackerBestiary(uint16_t raceId, bool status);
    void requestSendCharacterInfo(uint32_t playerId, Qmr::CyclopediaCharacterInfoType_t type, uint16_t a, uint16_t b);
    void requestSendCyclopediaHouseAuction(Qmr::CyclopediaHouseAuctionType_t type, uint32_t a, uint32_t b, uint64_t c,
                                           const std::string& text);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t action, uint32_t raceId);
    void sendOpenRewardWall();
    void requestOpenRewardHistory();
    // More than MaxRewardEntries entries log TooManyRewardEntries and send nothing.
    void requestGetRewardDaily(uint8_t value, const std::map<uint16_t, uint8_t>& entries);

private:
    class Actions;

    // Throws when a version may not change now, or not to this value.
    void checkVersionChange(uint16_t version, std::string_view whileOnline, std::string_view notSupported) const;
    void watchConnection();
    bool isConnectionFailing() const;
    void schedulePing();
    // Whether the VIP table has room for the id (or holds it); logs TooManyVips the first time not.
    bool acceptsVip(uint32_t id);
    void disconnectProtocolGame();
    void closeContainers();

    // The session's protocol to send through: sessionMessages while a protocol is there (a script
    // event raised on the way may have ended it), gameActionMessages while canPerformGameAction
    // holds; null otherwise.
    ProtocolGame* sessionMessages() const;
    ProtocolGame* gameActionMessages() const;
    void sendPartyAnalyzerAction(uint8_t action);
    // The attack and follow sequence: counted up to protocol 962, the creature's id from 963.
    uint32_t nextSequence(const CreaturePtr& creature);
    void sendFightModes();
    // A thing's id in the look and move messages: CreatureThingId for a creature.
    static uint16_t thingId(const ThingPtr& thing);
    // Hands the new local player to the map, with the walking limits it reads.
    void adoptLocalPlayer();
    // Hands the versions, the features and the beat to their readers below the session and in the
    // engine, between init and terminate (outside, they read the start values).
    void publishProfile() const;

    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    ProtocolGamePtr m_protocolGame;
    Qmr::FightModes m_fightMode = Qmr::FightModes::Balanced;
    Qmr::ChaseModes m_chaseMode = Qmr::ChaseModes::Stand;
    bool m_safeFight = true;
    Qmr::PVPModes m_pvpMode = Qmr::PVPModes::Pvp0;
    uint16_t m_customOs = 0;
    UnjustifiedPoints m_unjustifiedPoints;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_checkConnectionEvent;
    bool m_publishesProfile = false;
    bool m_online = false;
    bool m_dead = false;
    bool m_connectionFailing = false;
    bool m_canReportBugs = false;
    uint8_t m_walkMaxSteps = 1;
    uint8_t m_openPvpSituations = 0;
    uint16_t m_serverBeat = 50;
    uint16_t m_pingDelay = 1000;
    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    int32_t m_pingSent = 0;
    int32_t m_pingReceived = 0;
    uint32_t m_sequence = 0;
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
    std::bitset<128> m_features;
    std::unordered_map<uint32_t, Vip> m_vips;
    bool m_vipBoundWarned = false;
    int64_t m_pingTimestamp = 0;
    int64_t m_ping = -1;
    std::unique_ptr<Actions> m_actions;
};

extern Game g_game;
