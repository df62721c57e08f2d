#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>

namespace {

using Handler = ProtocolGame::OpcodeHandler;
using Feature = Qmr::GameFeature;

constexpr int feature(Feature f)
{
    return static_cast<int>(f);
}

// "{:02X} " for each byte, the whole dump cut after DumpByteLimit bytes with the count of the rest.
std::string formatBytes(const std::vector<uint8_t>& bytes, int total)
{
    std::string text;
    text.reserve(bytes.size() * 3 + 16);
    for (const uint8_t byte : bytes)
        fmt::format_to(std::back_inserter(text), "{:02X} ", byte);
    if (total > static_cast<int>(bytes.size()))
        fmt::format_to(std::back_inserter(text), "... ({} more)", total - static_cast<int>(bytes.size()));
    return text;
}

// Appends the record to "packet.log" in the user write directory; the file is the user's alone,
// a link planted in its place is not followed, and at the cap the file moves aside as
// "packet.log.1" so that a flood of bad packets never fills the disk.
void appendPacketLog(const std::string& record)
{
    const std::string writeDir = g_resources.getWriteDir();
    if (writeDir.empty())
        return;
    const std::filesystem::path path = std::filesystem::path(writeDir) / ProtocolGame::PacketLogName;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size + record.size() > ProtocolGame::PacketLogCap)
        std::filesystem::rename(path, std::filesystem::path(writeDir) / ProtocolGame::PacketLogOldName, error);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::fchmod(fd, 0600) == 0) {
        const size_t length = std::min(record.size(), ProtocolGame::PacketLogCap);
        size_t written = 0;
        while (written < length) {
            const ssize_t count = ::write(fd, record.data() + written, length - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            written += static_cast<size_t>(count);
        }
    }
    ::close(fd);
}

} // namespace

const std::array<ProtocolGame::OpcodeEntry, 256>& ProtocolGame::opcodeTable()
{
    // Built once; later message families add their rows here. An opcode's variants are tried in
    // order, so a conditional variant comes before the one that serves otherwise.
    static const std::array<OpcodeEntry, 256> table = [] {
        std::array<OpcodeEntry, 256> t{};
        t[0x0A] = {Handler{.handler = &ProtocolGame::parsePendingGame, .feature = feature(Feature::PendingGameEntry)},
                   Handler{.handler = &ProtocolGame::parseLogin}};
        t[0x0B] = {Handler{.handler = &ProtocolGame::parseGMActions}};
        t[0x0F] = {Handler{.handler = &ProtocolGame::parseEnterGame}};
        t[0x16] = {Handler{.handler = &ProtocolGame::parseLoginWait}};
        t[0x17] = {Handler{.handler = &ProtocolGame::parseLogin}};
        t[0x1D] = {Handler{.handler = &ProtocolGame::parsePing, .feature = feature(Feature::LatencyPing)},
                   Handler{.handler = &ProtocolGame::parsePingBack}};
        t[0x1E] = {Handler{.handler = &ProtocolGame::parsePingBack, .feature = feature(Feature::LatencyPing)},
                   Handler{.handler = &ProtocolGame::parsePing}};
        t[0x1F] = {Handler{.handler = &ProtocolGame::parseChallenge}};
        t[0x32] = {Handler{.handler = &ProtocolGame::parseExtendedOpcode}};
        t[0x4B] = {Handler{.handler = &ProtocolGame::parseFloorDescription}};
        t[0x64] = {Handler{.handler = &ProtocolGame::parseMapDescription}};
        t[0x65] = {Handler{.handler = &ProtocolGame::parseMapMoveNorth}};
        t[0x66] = {Handler{.handler = &ProtocolGame::parseMapMoveEast}};
        t[0x67] = {Handler{.handler = &ProtocolGame::parseMapMoveSouth}};
        t[0x68] = {Handler{.handler = &ProtocolGame::parseMapMoveWest}};
        t[0xBE] = {Handler{.handler = &ProtocolGame::parseFloorChangeUp}};
        t[0xBF] = {Handler{.handler = &ProtocolGame::parseFloorChangeDown}};
        t[0xED] = {Handler{.handler = &ProtocolGame::parseError}};
        // Containers, equipment slots, inventory counts and item descriptions.
        t[0x6E] = {Handler{.handler = &ProtocolGame::parseOpenContainer}};
        t[0x6F] = {Handler{.handler = &ProtocolGame::parseCloseContainer}};
        t[0x70] = {Handler{.handler = &ProtocolGame::parseContainerAddItem}};
        t[0x71] = {Handler{.handler = &ProtocolGame::parseContainerUpdateItem}};
        t[0x72] = {Handler{.handler = &ProtocolGame::parseContainerRemoveItem}};
        t[0x78] = {Handler{.handler = &ProtocolGame::parseAddInventoryItem}};
        t[0xF4] = {Handler{.handler = &ProtocolGame::parseItemInfo}};
        t[0xF5] = {Handler{.handler = &ProtocolGame::parsePlayerInventory}};
        // The trade windows and the outfit window.
        t[0x7A] = {Handler{.handler = &ProtocolGame::parseOpenNpcTrade}};
        t[0x7B] = {Handler{.handler = &ProtocolGame::parsePlayerGoods}};
        t[0x7D] = {Handler{.handler = &ProtocolGame::parseOwnTrade}};
        t[0x7E] = {Handler{.handler = &ProtocolGame::parseCounterTrade}};
        t[0xC8] = {Handler{.handler = &ProtocolGame::parseOpenOutfitWindow}};
        // World changes and the properties of known creatures.
        t[0x6B] = {Handler{.handler = &ProtocolGame::parseTileTransformThing}};
        t[0x6C] = {Handler{.handler = &ProtocolGame::parseTileRemoveThing}};
        t[0x6D] = {Handler{.handler = &ProtocolGame::parseCreatureMove}};
        t[0x82] = {Handler{.handler = &ProtocolGame::parseWorldLight}};
        t[0x83] = {Handler{.handler = &ProtocolGame::parseMagicEffect}};
        t[0x84] = {Handler{.handler = &ProtocolGame::parseRemoveMagicEffect, .minClientVersion = 1320},
                   Handler{.handler = &ProtocolGame::parseAnimatedText}};
        // With Opcode133Dropped on, the dispatch reads and drops 0x85 itself.
        t[0x85] = {Handler{.handler = &ProtocolGame::parseDistanceMissile,
                           .feature = feature(Feature::Opcode133Dropped),
                           .featureOff = true}};
        // From 1281 on 0x86 and 0x87 are other messages.
        t[0x86] = {Handler{.handler = &ProtocolGame::parseCreatureMark, .maxClientVersion = 1280}};
        t[0x87] = {Handler{.handler = &ProtocolGame::parseTrappers, .maxClientVersion = 1280}};
        t[0x8B] = {Handler{.handler = &ProtocolGame::parseCreatureData}};
        t[0x8E] = {Handler{.handler = &ProtocolGame::parseCreatureOutfit}};
        t[0x8F] = {Handler{.handler = &ProtocolGame::parseCreatureSpeed}};
        t[0x90] = {Handler{.handler = &ProtocolGame::parseCreatureSkulls}};
        t[0x91] = {Handler{.handler = &ProtocolGame::parseCreatureShields}};
        t[0x93] = {Handler{.handler = &ProtocolGame::parseCreaturesMark}};
        t[0x94] = {Handler{.handler = &ProtocolGame::parsePlayerHelpers}};
        t[0x95] = {Handler{.handler = &ProtocolGame::parseCreatureType}};
        t[0x34] = {Handler{.handler = &ProtocolGame::parseAttachedEffect}};
        t[0x36] = {Handler{.handler = &ProtocolGame::parseCreatureShader}};
        t[0x37] = {Handler{.handler = &ProtocolGame::parseMapShader}};
        t[0xDD] = {Handler{.handler = &ProtocolGame::parseAutomapFlag}};
        // Session notices, the death, the aware range, the feature switches, the world time.
        t[0x11] = {Handler{.handler = &ProtocolGame::parseUpdateNeeded}};
        t[0x14] = {Handler{.handler = &ProtocolGame::parseLoginError}};
        t[0x15] = {Handler{.handler = &ProtocolGame::parseLoginAdvice}};
        t[0x18] = {Handler{.handler = &ProtocolGame::parseSessionEnd}};
        t[0x1A] = {Handler{.handler = &ProtocolGame::parseBugReportFlag}};
        t[0x28] = {Handler{.handler = &ProtocolGame::parseDeath}};
        t[0x33] = {Handler{.handler = &ProtocolGame::parseMapChangeAwareRange}};
        t[0x43] = {Handler{.handler = &ProtocolGame::parseFeatures}};
        t[0x75] = {Handler{.handler = &ProtocolGame::parseTakeScreenshot}};
        t[0xEF] = {Handler{.handler = &ProtocolGame::parseWorldTime}};
        // Single changes of a creature, a tile and the local player.
        t[0x35] = {Handler{.handler = &ProtocolGame::parseDetachEffect}};
        t[0x38] = {Handler{.handler = &ProtocolGame::parseCreatureTyping}};
        t[0x8C] = {Handler{.handler = &ProtocolGame::parseCreatureHealth}};
        t[0x8D] = {Handler{.handler = &ProtocolGame::parseCreatureLight}};
        t[0x92] = {Handler{.handler = &ProtocolGame::parseCreatureUnpass}};
        t[0x69] = {Handler{.handler = &ProtocolGame::parseUpdateTile}};
        t[0x6A] = {Handler{.handler = &ProtocolGame::parseTileAddThing}};
        t[0x79] = {Handler{.handler = &ProtocolGame::parseEmptyInventorySlot}};
        t[0xA2] = {Handler{.handler = &ProtocolGame::parsePlayerStates}};
        t[0xA3] = {Handler{.handler = &ProtocolGame::parseCancelTarget}};
        t[0xB5] = {Handler{.handler = &ProtocolGame::parseCancelWalk}};
        t[0xB6] = {Handler{.handler = &ProtocolGame::parseWalkWait}};
        t[0xB8] = {Handler{.handler = &ProtocolGame::parseOpenPvpSituations}};
        t[0xEE] = {Handler{.handler = &ProtocolGame::parseResourceBalance}};
        // Channel and rule-violation notices; 0xAF and 0xB1 serve other messages from 1200 and 1310.
        t[0xAD] = {Handler{.handler = &ProtocolGame::parseOpenPrivateChannel}};
        t[0xAE] = {Handler{.handler = &ProtocolGame::parseRuleViolationChannel}};
        t[0xAF][0] = Handler{.handler = &ProtocolGame::parseRuleViolationRemove, .maxClientVersion = 1199};
        t[0xB0] = {Handler{.handler = &ProtocolGame::parseRuleViolationCancel}};
        t[0xB1][0] = Handler{.handler = &ProtocolGame::parseRuleViolationLock, .maxClientVersion = 1309};
        t[0xB2] = {Handler{.handler = &ProtocolGame::parseOpenOwnPrivateChannel}};
        t[0xB3] = {Handler{.handler = &ProtocolGame::parseCloseChannel}};
        // Window notices and the small feature-window messages.
        t[0x7C] = {Handler{.handler = &ProtocolGame::parseCloseNpcTrade}};
        t[0x7F] = {Handler{.handler = &ProtocolGame::parseCloseTrade}};
        t[0x89] = {Handler{.handler = &ProtocolGame::parseCloseForgeWindows}};
        t[0xCE] = {Handler{.handler = &ProtocolGame::parseSupplyTracker}};
        t[0xD3] = {Handler{.handler = &ProtocolGame::parseVipState}};
        t[0xDC] = {Handler{.handler = &ProtocolGame::parseTutorialHint}};
        t[0xDE] = {Handler{.handler = &ProtocolGame::parseDailyRewardCollectionState}};
        t[0xE6] = {Handler{.handler = &ProtocolGame::parsePreyFreeRerolls}};
        t[0xE7] = {Handler{.handler = &ProtocolGame::parsePreyTimeLeft}};
        t[0xEC] = {Handler{.handler = &ProtocolGame::parseCloseImbuementWindow}};
        // Read and dropped; the world changes' 0x85 and 0x86 rows come first.
        t[0x19] = {Handler{.handler = &ProtocolGame::skipMessage19}};
        t[0x2A] = {Handler{.handler = &ProtocolGame::skipMessage2A}};
        t[0x61] = {Handler{.handler = &ProtocolGame::skipMessage61}};
        t[0x63] = {Handler{.handler = &ProtocolGame::skipMessage63}};
        t[0x85][1] = Handler{.handler = &ProtocolGame::skipMessage85, .feature = feature(Feature::Opcode133Dropped)};
        t[0x86][1] = Handler{.handler = &ProtocolGame::skipMessage86, .minClientVersion = 1281};
        t[0x98] = {Handler{.handler = &ProtocolGame::skipMessage98}};
        t[0x9D] = {Handler{.handler = &ProtocolGame::skipMessage9D}};
        t[0x9E] = {Handler{.handler = &ProtocolGame::skipMessage9E}};
        t[0xA8] = {Handler{.handler = &ProtocolGame::skipMessageA8}};
        t[0xBA] = {Handler{.handler = &ProtocolGame::skipMessageBA}};
        t[0xC3] = {Handler{.handler = &ProtocolGame::skipMessageC3}};
        t[0xC6] = {Handler{.handler = &ProtocolGame::skipMessageC6}};
        t[0xCD] = {Handler{.handler = &ProtocolGame::skipMessageCD}};
        t[0xD9] = {Handler{.handler = &ProtocolGame::skipMessageD9}};
        t[0xE1] = {Handler{.handler = &ProtocolGame::skipMessageE1}};
        // The player's statistics, skills, information and states.
        t[0x5E] = {Handler{.handler = &ProtocolGame::parsePassiveCooldown}};
        t[0x9C] = {Handler{.handler = &ProtocolGame::parseBlessings}};
        t[0x9F] = {Handler{.handler = &ProtocolGame::parsePlayerInfo}};
        t[0xA0] = {Handler{.handler = &ProtocolGame::parsePlayerStats}};
        t[0xA1] = {Handler{.handler = &ProtocolGame::parsePlayerSkills}};
        t[0xA4] = {Handler{.handler = &ProtocolGame::parseSpellCooldown}};
        t[0xA5] = {Handler{.handler = &ProtocolGame::parseSpellGroupCooldown}};
        t[0xA6] = {Handler{.handler = &ProtocolGame::parseMultiUseCooldown}};
        t[0xA7] = {Handler{.handler = &ProtocolGame::parsePlayerModes}};
        t[0xA9] = {Handler{.handler = &ProtocolGame::parseRestingAreaState}};
        t[0xB7] = {Handler{.handler = &ProtocolGame::parseUnjustifiedStats}};
        // Talk and text messages; channels, the VIP list, editors, modal dialogs and the quest log.
        t[0xAA] = {Handler{.handler = &ProtocolGame::parseTalk}};
        t[0xB4] = {Handler{.handler = &ProtocolGame::parseTextMessage}};
        t[0xAB] = {Handler{.handler = &ProtocolGame::parseChannelList}};
        t[0xAC] = {Handler{.handler = &ProtocolGame::parseOpenChannel}};
        t[0xF3] = {Handler{.handler = &ProtocolGame::parseChannelEvent}};
        t[0xD2] = {Handler{.handler = &ProtocolGame::parseVipAdd}};
        t[0xD4] = {Handler{.handler = &ProtocolGame::parseVipLogout}};
        t[0x96] = {Handler{.handler = &ProtocolGame::parseEditText}};
        t[0x97] = {Handler{.handler = &ProtocolGame::parseEditList}};
        t[0xFA] = {Handler{.handler = &ProtocolGame::parseModalDialog}};
        t[0xF0] = {Handler{.handler = &ProtocolGame::parseQuestLog}};
        t[0xF1] = {Handler{.handler = &ProtocolGame::parseQuestLine}};
        // The store.
        t[0xDF] = {Handler{.handler = &ProtocolGame::parseCoinBalance}};
        t[0xE0] = {Handler{.handler = &ProtocolGame::parseStoreError}};
        t[0xEA] = {Handler{.handler = &ProtocolGame::parseShowDescription}};
        t[0xF2] = {Handler{.handler = &ProtocolGame::parseCoinBalanceUpdating}};
        t[0xFB] = {Handler{.handler = &ProtocolGame::parseStore}};
        t[0xFC] = {Handler{.handler = &ProtocolGame::parseStoreOffers}};
        t[0xFD] = {Handler{.handler = &ProtocolGame::parseStoreTransactionHistory}};
        t[0xFE] = {Handler{.handler = &ProtocolGame::parseCompleteStorePurchase}};
        // The cyclopedia's character information, item details and house list.
        t[0x76] = {Handler{.handler = &ProtocolGame::parseCyclopediaItemDetail}};
        t[0xC7] = {Handler{.handler = &ProtocolGame::parseCyclopediaHouseList}};
        t[0xDA] = {Handler{.handler = &ProtocolGame::parseCyclopediaCharacterInfo}};
        // The bestiary and the bosstiary.
        t[0xD5] = {Handler{.handler = &ProtocolGame::parseBestiaryRaces}};
        t[0xD6] = {Handler{.handler = &ProtocolGame::parseBestiaryOverview}};
        t[0xD7] = {Handler{.handler = &ProtocolGame::parseBestiaryMonsterData}};
        t[0xD8] = {Handler{.handler = &ProtocolGame::parseBestiaryCharmsData}};
        t[0xB9] = {Handler{.handler = &ProtocolGame::parseBestiaryTracker}};
        t[0x73] = {Handler{.handler = &ProtocolGame::parseBosstiaryInfo}};
        t[0x62] = {Handler{.handler = &ProtocolGame::parseBosstiarySlots}};
        t[0xBD] = {Handler{.handler = &ProtocolGame::parseBosstiaryCooldownTimer}};
        // The market and, from 1310, the highscores page in place of the rule-violation lock.
        t[0xF6] = {Handler{.handler = &ProtocolGame::parseMarketEnterOld, .maxClientVersion = 1280},
                   Handler{.handler = &ProtocolGame::parseMarketEnter}};
        t[0xF8] = {Handler{.handler = &ProtocolGame::parseMarketDetail}};
        t[0xF9] = {Handler{.handler = &ProtocolGame::parseMarketBrowse}};
        t[0xB1][1] = Handler{.handler = &ProtocolGame::parseHighscores, .minClientVersion = 1310};
        // Imbuements, prey and the forge; from 1281 on 0x87 is the forge window, after the trappers.
        t[0x5D] = {Handler{.handler = &ProtocolGame::parseImbuementDurations}};
        t[0xEB] = {Handler{.handler = &ProtocolGame::parseImbuementWindow}};
        t[0xE8] = {Handler{.handler = &ProtocolGame::parsePreyData}};
        t[0xE9] = {Handler{.handler = &ProtocolGame::parsePreyRerollPrice}};
        t[0x87][1] = Handler{.handler = &ProtocolGame::parseOpenForge, .minClientVersion = 1281};
        // Daily rewards and blessings.
        t[0x9B] = {Handler{.handler = &ProtocolGame::parseBlessDialog}};
        t[0xE2] = {Handler{.handler = &ProtocolGame::parseOpenRewardWall}};
        t[0xE4] = {Handler{.handler = &ProtocolGame::parseDailyReward}};
        t[0xE5] = {Handler{.handler = &ProtocolGame::parseRewardHistory}};
        // The trackers and the party analyzer; below 1200 0xAF is the rule-violation notice above.
        t[0x2B] = {Handler{.handler = &ProtocolGame::parsePartyAnalyzer}};
        t[0xAF][1] = Handler{.handler = &ProtocolGame::parseExperienceTracker, .minClientVersion = 1200};
        t[0xCC] = {Handler{.handler = &ProtocolGame::parseUpdateImpactTracker}};
        t[0xCF] = {Handler{.handler = &ProtocolGame::parseUpdateLootTracker}};
        t[0xD0] = {Handler{.handler = &ProtocolGame::parseQuestTracker}};
        t[0xD1] = {Handler{.handler = &ProtocolGame::parseKillTracker}};
        // Quick-loot containers, the supply stash and hunting tasks.
        t[0x29] = {Handler{.handler = &ProtocolGame::parseSupplyStash}};
        t[0xBB] = {Handler{.handler = &ProtocolGame::parseTaskHuntingData}};
        t[0xC0] = {Handler{.handler = &ProtocolGame::parseLootContainers}};
        return t;
    }();
    return table;
}

ProtocolGame::OpcodeHandler::Member ProtocolGame::findHandler(uint8_t opcode)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    for (const OpcodeHandler& variant : opcodeTable()[opcode]) {
        if (!variant.handler)
            continue;
        if (clientVersion < variant.minClientVersion || clientVersion > variant.maxClientVersion)
            continue;
        if (variant.feature != OpcodeHandler::AnyFeature &&
            g_game.getFeature(static_cast<Qmr::GameFeature>(variant.feature)) == variant.featureOff)
            continue;
        return variant.handler;
    }
    return nullptr;
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    // A handler may end the session, which lets its share of this object go.
    const auto self = shared_from_this();
    int opcode = -1;
    int previousOpcode = -1;
    try {
        while (msg->getUnreadSize() > 0) {
            opcode = msg->getU8();

            if (!g_game.getFeature(Qmr::GameFeature::PendingGameEntry) && !m_gameInitialized && opcode > 0x32) {
                g_game.processGameStart();
                m_gameInitialized = true;
            }

            const uint16_t savedPosition = msg->getReadPos();
            {
                const luaevent_detail::StackTopRestore restore;
                const int rets = luaCallLuaField("onOpcode", opcode, msg);
                if (rets > 0 && g_lua.toBoolean(-rets))
                    continue;
            }
            msg->setReadPos(savedPosition);

            const OpcodeHandler::Member handler = findHandler(static_cast<uint8_t>(opcode));
            if (!handler) {
                const int unread = std::max(0, msg->getUnreadSize());
                const std::vector<uint8_t> next = msg->peekBytes(std::min(unread, 32));
                g_logger.warning(fmt::format(fmt::runtime(UnhandledOpcode), opcode, opcode, unread, previousOpcode,
                                             previousOpcode, formatBytes(next, static_cast<int>(next.size()))));
                msg->skipBytes(static_cast<uint16_t>(unread));
                previousOpcode = opcode;
                break;
            }
            (this->*handler)(msg);
            previousOpcode = opcode;
        }
    } catch (const std::exception& e) {
        reportParseFailure(*msg, opcode, previousOpcode, e.what());
    }
}

void ProtocolGame::reportParseFailure(const InputMessage& msg, int opcode, int previousOpcode, std::string_view what)
{
    // A handler may have skipped past the end before a read noticed it.
    const int unread = std::max(0, msg.getUnreadSize());
    const std::vector<uint8_t> next = msg.peekBytes(std::min(unread, DumpByteLimit));
    const std::string bytes = formatBytes(next, unread);
    const uint16_t protocolVersion = g_game.getProtocolVersion();
    g_logger.error(fmt::format(fmt::runtime(ParseFailure), msg.getMessageSize(), unread, msg.getReadPos(), opcode,
                               opcode, previousOpcode, previousOpcode, protocolVersion, what, bytes));
    appendPacketLog(fmt::format(fmt::runtime(PacketLogRecord), unread, msg.getReadPos(), protocolVersion, opcode,
                                opcode, previousOpcode, previousOpcode, what, bytes));
}
