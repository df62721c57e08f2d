#pragma once

#include "game/session/ClientMessages.h"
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
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The client side of one game-server connection: the login message with its RSA block, the first
// received message, the end of the session on a connection error, and the dispatch of every
// received packet, opcode by opcode, to its handler (each first offered to the script field
// "onOpcode"): its own members read the session's, the map's and the world's messages, the feature
// windows' reader units (StoreReader, MarketReader, ...) theirs; its ClientMessages writes every
// other message it sends. The game session makes one per login attempt and drops it when the
// session ends; scripts may make their own ("ProtocolGame.create"). Owned by shared pointers; used
// on the logic thread only.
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
    static constexpr std::string_view LateChallengeRefused =
        "Login challenge refused: the login was already answered";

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
    // Every other message of the session is written by its encoder. The scripts' extended opcodes
    // go there too; sendExtendedOpcode is their entry.
    ClientMessages& messages() { return m_messages; }
    void sendExtendedOpcode(uint8_t opcode, const std::string& buffer);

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
        using Reader = void (*)(ProtocolGame&, const InputMessagePtr&);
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

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& msg) override;
    void onError(const std::error_code& error) override;
    void onSend() override {}

private:
    // Tests reach the map-call observer through it (tests/game/session/ProtocolGameTestPeer.h).
    friend class ProtocolGameTestPeer;

    // The table's entry for a member handler.
    template<void (ProtocolGame::*Member)(const InputMessagePtr&)>
    static void callMember(ProtocolGame& protocol, const InputMessagePtr& msg)
    {
        (protocol.*Member)(msg);
    }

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
    // The server answered the login, or the game started: the secrets go, challenges are refused.
    void endLogin();
    // The game start of the dispatch and of the enter-game message, once per connection.
    void startGame();

    bool m_enableSendExtendedOpcode = false;
    bool m_gameInitialized = false;
    bool m_loginEnded = false;
    bool m_lateChallengeReported = false;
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
    ClientMessages m_messages{*this};
};
