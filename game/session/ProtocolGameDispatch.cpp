/*
 * Splits a received buffer into messages and runs the handler for each. parseMessages reads an
 * opcode byte, offers the message to the Lua hook "onOpcode" and, if the hook does not take it,
 * calls the handler that findHandler picks from a static table by client version and features. No
 * length stands between messages, so a handler must read exactly its own bytes or the next opcode
 * comes from the wrong place. An opcode without a handler drops the rest of the buffer, and an
 * exception ends the parsing with a report. m_previousOpcode lives in the object, so the reports
 * can name the message before, even across a pause.
 */
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"
#include "game/session/PacketLog.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetworkContext.h"
#include "engine/script/LuaEvents.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <string>

namespace {

using Handler = ProtocolGame::OpcodeHandler;
using Feature = Qmr::GameFeature;

// Table rows hold the feature as an int and not as the enum, because the same field also holds the
// marker AnyFeature for rows without a feature condition.
constexpr int feature(Feature f)
{
    return static_cast<int>(f);
}

// "{:02X} " for each byte, the whole dump cut after DumpByteLimit bytes with the count of the rest.
std::string formatBytes(const std::vector<uint8_t>& bytes, int total)
{
    std::string text;
    // Three characters for each byte, plus 16 for the closing note: 32 bytes reserve 112
    // characters. It is only a reservation, so a longer note still fits.
    text.reserve(bytes.size() * 3 + 16);
    for (const uint8_t byte : bytes)
        fmt::format_to(std::back_inserter(text), "{:02X} ", byte);
    // The total is the number of bytes there were, not the number passed in. With 100 bytes given
    // and a total of 500, the text ends in "... (400 more)"; with equal numbers no note is added.
    if (total > static_cast<int>(bytes.size()))
        fmt::format_to(std::back_inserter(text), "... ({} more)", total - static_cast<int>(bytes.size()));
    return text;
}

} // namespace

// A variant's handler and its name, spelt once so that the two cannot part.
#define OPCODE_HANDLER(member) .handler = &ProtocolGame::member, .name = #member

// Holds one entry for each value of an opcode byte, so any uint8_t is a valid index. The
// function-local static is initialised once, on the first call, even when threads race for it, and
// the returned reference stays valid until the program ends.
const std::array<ProtocolGame::OpcodeEntry, 256>& ProtocolGame::opcodeTable()
{
    // Built once. An opcode's variants are tried in order, so a conditional variant comes before the
    // one that serves otherwise.
    static const std::array<OpcodeEntry, 256> table = [] {
        // Slots that no line below fills are left without a handler, and findHandler passes over
        // them.
        std::array<OpcodeEntry, 256> t{};
        // The second row has no condition and would match every time if it stood first. In this
        // order parsePendingGame serves when PendingGameEntry is on, and parseLogin otherwise.
        t[0x0A] = {Handler{OPCODE_HANDLER(parsePendingGame), .feature = feature(Feature::PendingGameEntry)},
                   Handler{OPCODE_HANDLER(parseLogin)}};
        t[0x0B] = {Handler{OPCODE_HANDLER(parseGMActions)}};
        t[0x0F] = {Handler{OPCODE_HANDLER(parseEnterGame)}};
        t[0x16] = {Handler{OPCODE_HANDLER(parseLoginWait)}};
        t[0x17] = {Handler{OPCODE_HANDLER(parseLogin)}};
        // LatencyPing swaps the meaning of 0x1D and 0x1E. With it on, 0x1D is the ping and 0x1E
        // the answer; with it off, it is the other way round. The two entries must change
        // together.
        t[0x1D] = {Handler{OPCODE_HANDLER(parsePing), .feature = feature(Feature::LatencyPing)},
                   Handler{OPCODE_HANDLER(parsePingBack)}};
        t[0x1E] = {Handler{OPCODE_HANDLER(parsePingBack), .feature = feature(Feature::LatencyPing)},
                   Handler{OPCODE_HANDLER(parsePing)}};
        t[0x1F] = {Handler{OPCODE_HANDLER(parseChallenge)}};
        t[0x32] = {Handler{OPCODE_HANDLER(parseExtendedOpcode)}};
        t[0x4B] = {Handler{OPCODE_HANDLER(parseFloorDescription)}};
        t[0x64] = {Handler{OPCODE_HANDLER(parseMapDescription)}};
        t[0x65] = {Handler{OPCODE_HANDLER(parseMapMoveNorth)}};
        t[0x66] = {Handler{OPCODE_HANDLER(parseMapMoveEast)}};
        t[0x67] = {Handler{OPCODE_HANDLER(parseMapMoveSouth)}};
        t[0x68] = {Handler{OPCODE_HANDLER(parseMapMoveWest)}};
        t[0xBE] = {Handler{OPCODE_HANDLER(parseFloorChangeUp)}};
        t[0xBF] = {Handler{OPCODE_HANDLER(parseFloorChangeDown)}};
        t[0xED] = {Handler{OPCODE_HANDLER(parseError)}};
        // Containers, equipment slots, inventory counts and item descriptions.
        t[0x6E] = {Handler{OPCODE_HANDLER(parseOpenContainer)}};
        t[0x6F] = {Handler{OPCODE_HANDLER(parseCloseContainer)}};
        t[0x70] = {Handler{OPCODE_HANDLER(parseContainerAddItem)}};
        t[0x71] = {Handler{OPCODE_HANDLER(parseContainerUpdateItem)}};
        t[0x72] = {Handler{OPCODE_HANDLER(parseContainerRemoveItem)}};
        t[0x78] = {Handler{OPCODE_HANDLER(parseAddInventoryItem)}};
        t[0xF4] = {Handler{OPCODE_HANDLER(parseItemInfo)}};
        t[0xF5] = {Handler{OPCODE_HANDLER(parsePlayerInventory)}};
        // The trade windows and the outfit window.
        t[0x7A] = {Handler{OPCODE_HANDLER(parseOpenNpcTrade)}};
        t[0x7B] = {Handler{OPCODE_HANDLER(parsePlayerGoods)}};
        t[0x7D] = {Handler{OPCODE_HANDLER(parseOwnTrade)}};
        t[0x7E] = {Handler{OPCODE_HANDLER(parseCounterTrade)}};
        t[0xC8] = {Handler{OPCODE_HANDLER(parseOpenOutfitWindow)}};
        // World changes and the properties of known creatures.
        t[0x6B] = {Handler{OPCODE_HANDLER(parseTileTransformThing)}};
        t[0x6C] = {Handler{OPCODE_HANDLER(parseTileRemoveThing)}};
        t[0x6D] = {Handler{OPCODE_HANDLER(parseCreatureMove)}};
        t[0x82] = {Handler{OPCODE_HANDLER(parseWorldLight)}};
        t[0x83] = {Handler{OPCODE_HANDLER(parseMagicEffect)}};
        // A client of 1320 or later gets the removal of an effect; 1319 and below fail that row's
        // minimum and fall through to the animated text.
        t[0x84] = {Handler{OPCODE_HANDLER(parseRemoveMagicEffect), .minClientVersion = 1320},
                   Handler{OPCODE_HANDLER(parseAnimatedText)}};
        // With Opcode133Dropped on, the dispatch reads and drops 0x85 itself.
        t[0x85] = {Handler{OPCODE_HANDLER(parseDistanceMissile), .feature = feature(Feature::Opcode133Dropped),
                           .featureOff = true}};
        // From 1281 on 0x86 and 0x87 are other messages.
        t[0x86] = {Handler{OPCODE_HANDLER(parseCreatureMark), .maxClientVersion = 1280}};
        // The row for 1281 and later is written into the second slot further down, so this
        // assignment of the whole entry must stay above it.
        t[0x87] = {Handler{OPCODE_HANDLER(parseTrappers), .maxClientVersion = 1280}};
        t[0x8B] = {Handler{OPCODE_HANDLER(parseCreatureData)}};
        t[0x8E] = {Handler{OPCODE_HANDLER(parseCreatureOutfit)}};
        t[0x8F] = {Handler{OPCODE_HANDLER(parseCreatureSpeed)}};
        t[0x90] = {Handler{OPCODE_HANDLER(parseCreatureSkulls)}};
        t[0x91] = {Handler{OPCODE_HANDLER(parseCreatureShields)}};
        t[0x93] = {Handler{OPCODE_HANDLER(parseCreaturesMark)}};
        t[0x94] = {Handler{OPCODE_HANDLER(parsePlayerHelpers)}};
        t[0x95] = {Handler{OPCODE_HANDLER(parseCreatureType)}};
        t[0x34] = {Handler{OPCODE_HANDLER(parseAttachedEffect)}};
        t[0x36] = {Handler{OPCODE_HANDLER(parseCreatureShader)}};
        t[0x37] = {Handler{OPCODE_HANDLER(parseMapShader)}};
        t[0xDD] = {Handler{OPCODE_HANDLER(parseAutomapFlag)}};
        // Session notices, the death, the aware range, the feature switches, the world time.
        t[0x11] = {Handler{OPCODE_HANDLER(parseUpdateNeeded)}};
        t[0x14] = {Handler{OPCODE_HANDLER(parseLoginError)}};
        t[0x15] = {Handler{OPCODE_HANDLER(parseLoginAdvice)}};
        t[0x18] = {Handler{OPCODE_HANDLER(parseSessionEnd)}};
        t[0x1A] = {Handler{OPCODE_HANDLER(parseBugReportFlag)}};
        t[0x28] = {Handler{OPCODE_HANDLER(parseDeath)}};
        t[0x33] = {Handler{OPCODE_HANDLER(parseMapChangeAwareRange)}};
        t[0x43] = {Handler{OPCODE_HANDLER(parseFeatures)}};
        t[0x75] = {Handler{OPCODE_HANDLER(parseTakeScreenshot)}};
        t[0xEF] = {Handler{OPCODE_HANDLER(parseWorldTime)}};
        // Single changes of a creature, a tile and the local player.
        t[0x35] = {Handler{OPCODE_HANDLER(parseDetachEffect)}};
        t[0x38] = {Handler{OPCODE_HANDLER(parseCreatureTyping)}};
        t[0x8C] = {Handler{OPCODE_HANDLER(parseCreatureHealth)}};
        t[0x8D] = {Handler{OPCODE_HANDLER(parseCreatureLight)}};
        t[0x92] = {Handler{OPCODE_HANDLER(parseCreatureUnpass)}};
        t[0x69] = {Handler{OPCODE_HANDLER(parseUpdateTile)}};
        t[0x6A] = {Handler{OPCODE_HANDLER(parseTileAddThing)}};
        t[0x79] = {Handler{OPCODE_HANDLER(parseEmptyInventorySlot)}};
        t[0xA2] = {Handler{OPCODE_HANDLER(parsePlayerStates)}};
        t[0xA3] = {Handler{OPCODE_HANDLER(parseCancelTarget)}};
        t[0xB5] = {Handler{OPCODE_HANDLER(parseCancelWalk)}};
        t[0xB6] = {Handler{OPCODE_HANDLER(parseWalkWait)}};
        t[0xB8] = {Handler{OPCODE_HANDLER(parseOpenPvpSituations)}};
        t[0xEE] = {Handler{OPCODE_HANDLER(parseResourceBalance)}};
        // Channel and rule-violation notices; 0xAF and 0xB1 serve other messages from 1200 and 1310.
        t[0xAD] = {Handler{OPCODE_HANDLER(parseOpenPrivateChannel)}};
        t[0xAE] = {Handler{OPCODE_HANDLER(parseRuleViolationChannel)}};
        // Only the first slot is set here; the second is filled with the trackers below. The
        // bounds 1199 and 1200 meet without a gap or an overlap, so exactly one row fits any
        // version.
        t[0xAF][0] = Handler{OPCODE_HANDLER(parseRuleViolationRemove), .maxClientVersion = 1199};
        t[0xB0] = {Handler{OPCODE_HANDLER(parseRuleViolationCancel)}};
        // The partner of this row is the highscores handler in slot 1, which starts at 1310, right
        // after this row's last version.
        t[0xB1][0] = Handler{OPCODE_HANDLER(parseRuleViolationLock), .maxClientVersion = 1309};
        t[0xB2] = {Handler{OPCODE_HANDLER(parseOpenOwnPrivateChannel)}};
        t[0xB3] = {Handler{OPCODE_HANDLER(parseCloseChannel)}};
        // Window notices and the small feature-window messages.
        t[0x7C] = {Handler{OPCODE_HANDLER(parseCloseNpcTrade)}};
        t[0x7F] = {Handler{OPCODE_HANDLER(parseCloseTrade)}};
        t[0x89] = {Handler{OPCODE_HANDLER(parseCloseForgeWindows)}};
        t[0xCE] = {Handler{OPCODE_HANDLER(parseSupplyTracker)}};
        t[0xD3] = {Handler{OPCODE_HANDLER(parseVipState)}};
        t[0xDC] = {Handler{OPCODE_HANDLER(parseTutorialHint)}};
        t[0xDE] = {Handler{OPCODE_HANDLER(parseDailyRewardCollectionState)}};
        t[0xE6] = {Handler{OPCODE_HANDLER(parsePreyFreeRerolls)}};
        t[0xE7] = {Handler{OPCODE_HANDLER(parsePreyTimeLeft)}};
        t[0xEC] = {Handler{OPCODE_HANDLER(parseCloseImbuementWindow)}};
        // Read and dropped; the world changes' 0x85 and 0x86 rows come first.
        t[0x19] = {Handler{OPCODE_HANDLER(skipMessage19)}};
        t[0x2A] = {Handler{OPCODE_HANDLER(skipMessage2A)}};
        t[0x61] = {Handler{OPCODE_HANDLER(skipMessage61)}};
        t[0x63] = {Handler{OPCODE_HANDLER(skipMessage63)}};
        // Written by index on purpose: assigning a braced entry to t[0x85] here would replace the
        // missile row set above. The two rows test the same feature in opposite senses, so one of
        // them always fits.
        t[0x85][1] = Handler{OPCODE_HANDLER(skipMessage85), .feature = feature(Feature::Opcode133Dropped)};
        // Takes over where the row for the creature mark ends, at 1280. Both bounds have to move
        // together.
        t[0x86][1] = Handler{OPCODE_HANDLER(skipMessage86), .minClientVersion = 1281};
        t[0x98] = {Handler{OPCODE_HANDLER(skipMessage98)}};
        t[0x9D] = {Handler{OPCODE_HANDLER(skipMessage9D)}};
        t[0x9E] = {Handler{OPCODE_HANDLER(skipMessage9E)}};
        t[0xA8] = {Handler{OPCODE_HANDLER(skipMessageA8)}};
        t[0xBA] = {Handler{OPCODE_HANDLER(skipMessageBA)}};
        t[0xC3] = {Handler{OPCODE_HANDLER(skipMessageC3)}};
        t[0xC6] = {Handler{OPCODE_HANDLER(skipMessageC6)}};
        t[0xCD] = {Handler{OPCODE_HANDLER(skipMessageCD)}};
        t[0xD9] = {Handler{OPCODE_HANDLER(skipMessageD9)}};
        t[0xE1] = {Handler{OPCODE_HANDLER(skipMessageE1)}};
        // The player's statistics, skills, information and states.
        t[0x5E] = {Handler{OPCODE_HANDLER(parsePassiveCooldown)}};
        t[0x9C] = {Handler{OPCODE_HANDLER(parseBlessings)}};
        t[0x9F] = {Handler{OPCODE_HANDLER(parsePlayerInfo)}};
        t[0xA0] = {Handler{OPCODE_HANDLER(parsePlayerStats)}};
        t[0xA1] = {Handler{OPCODE_HANDLER(parsePlayerSkills)}};
        t[0xA4] = {Handler{OPCODE_HANDLER(parseSpellCooldown)}};
        t[0xA5] = {Handler{OPCODE_HANDLER(parseSpellGroupCooldown)}};
        t[0xA6] = {Handler{OPCODE_HANDLER(parseMultiUseCooldown)}};
        t[0xA7] = {Handler{OPCODE_HANDLER(parsePlayerModes)}};
        t[0xA9] = {Handler{OPCODE_HANDLER(parseRestingAreaState)}};
        t[0xB7] = {Handler{OPCODE_HANDLER(parseUnjustifiedStats)}};
        // Talk and text messages; channels, the VIP list, editors, modal dialogs and the quest log.
        t[0xAA] = {Handler{OPCODE_HANDLER(parseTalk)}};
        t[0xB4] = {Handler{OPCODE_HANDLER(parseTextMessage)}};
        t[0xAB] = {Handler{OPCODE_HANDLER(parseChannelList)}};
        t[0xAC] = {Handler{OPCODE_HANDLER(parseOpenChannel)}};
        t[0xF3] = {Handler{OPCODE_HANDLER(parseChannelEvent)}};
        t[0xD2] = {Handler{OPCODE_HANDLER(parseVipAdd)}};
        t[0xD4] = {Handler{OPCODE_HANDLER(parseVipLogout)}};
        t[0x96] = {Handler{OPCODE_HANDLER(parseEditText)}};
        t[0x97] = {Handler{OPCODE_HANDLER(parseEditList)}};
        t[0xFA] = {Handler{OPCODE_HANDLER(parseModalDialog)}};
        t[0xF0] = {Handler{OPCODE_HANDLER(parseQuestLog)}};
        t[0xF1] = {Handler{OPCODE_HANDLER(parseQuestLine)}};
        // The store.
        t[0xDF] = {Handler{OPCODE_HANDLER(parseCoinBalance)}};
        t[0xE0] = {Handler{OPCODE_HANDLER(parseStoreError)}};
        t[0xEA] = {Handler{OPCODE_HANDLER(parseShowDescription)}};
        t[0xF2] = {Handler{OPCODE_HANDLER(parseCoinBalanceUpdating)}};
        t[0xFB] = {Handler{OPCODE_HANDLER(parseStore)}};
        t[0xFC] = {Handler{OPCODE_HANDLER(parseStoreOffers)}};
        t[0xFD] = {Handler{OPCODE_HANDLER(parseStoreTransactionHistory)}};
        t[0xFE] = {Handler{OPCODE_HANDLER(parseCompleteStorePurchase)}};
        // The cyclopedia's character information, item details and house list.
        t[0x76] = {Handler{OPCODE_HANDLER(parseCyclopediaItemDetail)}};
        t[0xC7] = {Handler{OPCODE_HANDLER(parseCyclopediaHouseList)}};
        t[0xDA] = {Handler{OPCODE_HANDLER(parseCyclopediaCharacterInfo)}};
        // The bestiary and the bosstiary.
        t[0xD5] = {Handler{OPCODE_HANDLER(parseBestiaryRaces)}};
        t[0xD6] = {Handler{OPCODE_HANDLER(parseBestiaryOverview)}};
        t[0xD7] = {Handler{OPCODE_HANDLER(parseBestiaryMonsterData)}};
        t[0xD8] = {Handler{OPCODE_HANDLER(parseBestiaryCharmsData)}};
        t[0xB9] = {Handler{OPCODE_HANDLER(parseBestiaryTracker)}};
        t[0x73] = {Handler{OPCODE_HANDLER(parseBosstiaryInfo)}};
        t[0x62] = {Handler{OPCODE_HANDLER(parseBosstiarySlots)}};
        t[0xBD] = {Handler{OPCODE_HANDLER(parseBosstiaryCooldownTimer)}};
        // The market and, from 1310, the highscores page in place of the rule-violation lock.
        t[0xF6] = {Handler{OPCODE_HANDLER(parseMarketEnterOld), .maxClientVersion = 1280},
                   Handler{OPCODE_HANDLER(parseMarketEnter)}};
        t[0xF8] = {Handler{OPCODE_HANDLER(parseMarketDetail)}};
        t[0xF9] = {Handler{OPCODE_HANDLER(parseMarketBrowse)}};
        // Must not become an assignment of the whole entry, which would lose the rule-violation
        // row that serves versions up to 1309.
        t[0xB1][1] = Handler{OPCODE_HANDLER(parseHighscores), .minClientVersion = 1310};
        // Imbuements, prey and the forge; from 1281 on 0x87 is the forge window, after the trappers.
        t[0x5D] = {Handler{OPCODE_HANDLER(parseImbuementDurations)}};
        t[0xEB] = {Handler{OPCODE_HANDLER(parseImbuementWindow)}};
        t[0xE8] = {Handler{OPCODE_HANDLER(parsePreyData)}};
        t[0xE9] = {Handler{OPCODE_HANDLER(parsePreyRerollPrice)}};
        // Second slot of the entry whose first row is parseTrappers: at 1280 that one is chosen,
        // at 1281 this one.
        t[0x87][1] = Handler{OPCODE_HANDLER(parseOpenForge), .minClientVersion = 1281};
        // Daily rewards and blessings.
        t[0x9B] = {Handler{OPCODE_HANDLER(parseBlessDialog)}};
        t[0xE2] = {Handler{OPCODE_HANDLER(parseOpenRewardWall)}};
        t[0xE4] = {Handler{OPCODE_HANDLER(parseDailyReward)}};
        t[0xE5] = {Handler{OPCODE_HANDLER(parseRewardHistory)}};
        // The trackers and the party analyzer; below 1200 0xAF is the rule-violation notice above.
        t[0x2B] = {Handler{OPCODE_HANDLER(parsePartyAnalyzer)}};
        // Below 1200 this row fails its minimum, and the first slot, which ends at 1199, has
        // already matched.
        t[0xAF][1] = Handler{OPCODE_HANDLER(parseExperienceTracker), .minClientVersion = 1200};
        t[0xCC] = {Handler{OPCODE_HANDLER(parseUpdateImpactTracker)}};
        t[0xCF] = {Handler{OPCODE_HANDLER(parseUpdateLootTracker)}};
        t[0xD0] = {Handler{OPCODE_HANDLER(parseQuestTracker)}};
        t[0xD1] = {Handler{OPCODE_HANDLER(parseKillTracker)}};
        // Quick-loot containers, the supply stash and hunting tasks.
        t[0x29] = {Handler{OPCODE_HANDLER(parseSupplyStash)}};
        t[0xBB] = {Handler{OPCODE_HANDLER(parseTaskHuntingData)}};
        t[0xC0] = {Handler{OPCODE_HANDLER(parseLootContainers)}};
        return t;
    }();
    return table;
}

#undef OPCODE_HANDLER

// Returns the first variant whose version range and feature condition both hold, or null when none
// does. For 0xAF, version 1199 gets parseRuleViolationRemove; at 1200 the first row fails its
// maximum and the second gives parseExperienceTracker.
ProtocolGame::OpcodeHandler::Reader ProtocolGame::findHandler(uint8_t opcode)
{
    // The version and the features are asked for on every call and not cached, so a feature
    // switched by one message already counts for the next one in the same buffer.
    const uint16_t clientVersion = g_game.getClientVersion();
    for (const OpcodeHandler& variant : opcodeTable()[opcode]) {
        // An empty slot is skipped and does not end the search, so a variant in a later slot is
        // still found.
        if (!variant.handler)
            continue;
        // Both bounds are inclusive: a row with a maximum of 1280 still serves 1280.
        if (clientVersion < variant.minClientVersion || clientVersion > variant.maxClientVersion)
            continue;
        // A row is passed over when the feature's state equals featureOff. For 0x85 with
        // Opcode133Dropped on, the missile row has featureOff set, so true equals true and it is
        // skipped; the second row compares true with false and is taken. With the feature off the
        // results are reversed.
        if (variant.feature != OpcodeHandler::AnyFeature &&
            g_game.getFeature(static_cast<Qmr::GameFeature>(variant.feature)) == variant.featureOff)
            continue;
        return variant.handler;
    }
    return nullptr;
}

// Parses a buffer in one go. The previous opcode is reset to -1 so that reports do not name a
// message from an earlier buffer. The result can be ignored, since false is returned only when
// pausing is allowed.
void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    m_previousOpcode = -1;
    parseMessages(msg, false);
}

// Returns false only when it paused between two messages with bytes still unread; calling it again
// with the same message goes on at the next opcode. True means that this buffer is done with,
// which includes an unknown opcode and a failed handler.
bool ProtocolGame::parseMessages(const InputMessagePtr& msg, bool pausable)
{
    // A handler may end the session, which lets its share of this object go.
    const auto self = shared_from_this();
    // Stays -1 until the first opcode is read, so a failure before that is not reported under a
    // real opcode.
    int opcode = -1;
    // A reference to the member and not a copy, so that the value outlives a pause and is there
    // when parsing resumes.
    int& previousOpcode = m_previousOpcode;
    try {
        while (msg->getUnreadSize() > 0) {
            opcode = msg->getU8();

            // Without PendingGameEntry, the first opcode above 0x32 is taken as the sign that the
            // game has begun, and startGame runs before that message is handled. A challenge
            // (0x1F) or a login (0x0A) does not trigger it; a map description (0x64) does.
            if (!g_game.getFeature(Qmr::GameFeature::PendingGameEntry) && !m_gameInitialized && opcode > 0x32)
                startGame();

            // Taken after the opcode byte, so it marks the start of the message's own fields.
            const uint16_t savedPosition = msg->getReadPos();
            {
                // Puts the Lua stack back when this block is left, also through the continue
                // below; otherwise the hook's results would pile up with each message.
                const luaevent_detail::StackTopRestore restore;
                const int rets = luaCallLuaField("onOpcode", opcode, msg);
                // Negative indices count from the top of the Lua stack, so -rets is the first
                // result: with two results it is index -2. If it is true, the script has taken the
                // message and the loop goes on from where the script stopped reading, so the
                // script must have read the message to its end.
                if (rets > 0 && g_lua.toBoolean(-rets))
                    continue;
            }
            // The hook may have read some fields before declining the message; the handler has to
            // start again from the first one.
            msg->setReadPos(savedPosition);

            const OpcodeHandler::Reader handler = findHandler(static_cast<uint8_t>(opcode));
            if (!handler) {
                // At most 32 of the bytes that follow the opcode go into the warning. They are
                // peeked at, so the read position does not move until the skip below.
                const int unread = std::max(0, msg->getUnreadSize());
                const std::vector<uint8_t> next = msg->peekBytes(std::min(unread, 32));
                // Of one kind whatever the bytes, so that a flood of them is bounded in the log.
                g_logger.warning(UnhandledOpcode, opcode, opcode, unread, previousOpcode, previousOpcode,
                                 formatBytes(next, static_cast<int>(next.size())));
                // Without a handler the length of this message is unknown, so the start of the
                // next one cannot be found. The whole rest of the buffer is given up, including
                // any messages that follow.
                msg->skipBytes(static_cast<uint16_t>(unread));
                previousOpcode = opcode;
                break;
            }
            (this->*handler)(msg);
            // Set only after the handler has returned. When a handler throws, the report can thus
            // name both the failing opcode and the last one that went through.
            previousOpcode = opcode;
            // The pause is considered only between messages, never inside one, so no half-read
            // message has to be resumed. The unread bytes are checked before the time slice, so a
            // finished buffer returns true even if the slice is spent.
            if (pausable && msg->getUnreadSize() > 0 && netcontext::pollSliceSpent())
                return false;
        }
    } catch (const std::exception& e) {
        // The exception stops here and does not reach the caller. The read position is somewhere
        // inside the failed message, so the remaining bytes cannot be split into messages and the
        // loop is not entered again.
        reportParseFailure(*msg, opcode, previousOpcode, e.what());
    }
    return true;
}

// Writes one failure to both the logger and the packet log, with the same position, opcodes and
// bytes. The message is only peeked at, so its read position stays where the failure left it.
void ProtocolGame::reportParseFailure(const InputMessage& msg, int opcode, int previousOpcode, std::string_view what)
{
    // A handler may have skipped past the end before a read noticed it.
    const int unread = std::max(0, msg.getUnreadSize());
    // The dump starts at the read position, not at the start of the failed message: fields read
    // before the error are not in it.
    const std::vector<uint8_t> next = msg.peekBytes(std::min(unread, DumpByteLimit));
    // The full unread count is passed as the total, so a dump cut at DumpByteLimit still tells how
    // many bytes were left out.
    const std::string bytes = formatBytes(next, unread);
    const uint16_t protocolVersion = g_game.getProtocolVersion();
    // Of one kind whatever the bytes and the error, so that a flood of failures is bounded in the log.
    g_logger.error(ParseFailure, msg.getMessageSize(), unread, msg.getReadPos(), opcode, opcode, previousOpcode,
                   previousOpcode, protocolVersion, what, bytes);
    PacketLog::appendFailure(unread, msg.getReadPos(), protocolVersion, opcode, previousOpcode, what, bytes);
}
