// The small server messages the dispatch hands straight to the scripts or to the session: the
// session notices, the death, the aware range, the feature switches, the world time, the channel
// and rule-violation notices, the VIP state and the tutorial hints.
#include "game/session/ProtocolGame.h"

#include "game/map/Map.h"
#include "game/session/Game.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <string>

namespace {

using Feature = Qmr::GameFeature;

constexpr std::string_view ScriptTable = "g_game";

// The switches that decide how the next login is framed and encrypted: a session's server may not
// change them for the sessions after it.
bool protectsLogin(Feature feature)
{
    return feature == Feature::RsaXteaLogin || feature == Feature::LoginChallenge ||
           feature == Feature::PacketChecksum || feature == Feature::PacketSequencing;
}

} // namespace

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    const std::string text = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onUpdateNeeded", text);
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    endLogin();
    g_lua.callGlobalField(ScriptTable, "onLoginError", message);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onLoginAdvice", message);
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg)
{
    const uint8_t reason = msg->getU8();
    g_lua.callGlobalField(ScriptTable, "onSessionEnd", reason);
}

void ProtocolGame::parseBugReportFlag(const InputMessagePtr& msg)
{
    g_game.setCanReportBugs(msg->getU8() != 0);
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    uint8_t deathType = 0;
    uint8_t penalty = 100;
    const bool penaltyByte = g_game.getFeature(Feature::DeathPenaltyByte);
    if (g_game.getFeature(Feature::DeathTypeByte)) {
        deathType = msg->getU8();
        if (penaltyByte && deathType == 0)
            penalty = msg->getU8();
    } else if (penaltyByte) {
        penalty = msg->getU8();
    }
    if (g_game.getClientVersion() > 1280)
        msg->getU8();

    g_game.setDead(true);
    if (const LocalPlayerPtr player = g_game.getLocalPlayer(); player && player->isWalking())
        player->terminateWalk();
    g_lua.callGlobalField(ScriptTable, "onDeath", deathType, penalty);
}

void ProtocolGame::parseMapChangeAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    // The halves meet at the player's square: an even side gives one square less to the left
    // (top) than to the right (bottom).
    AwareRange range;
    range.left = static_cast<uint8_t>(width % 2 == 0 && width > 0 ? width / 2 - 1 : width / 2);
    range.right = static_cast<uint8_t>(width / 2);
    range.top = static_cast<uint8_t>(height % 2 == 0 && height > 0 ? height / 2 - 1 : height / 2);
    range.bottom = static_cast<uint8_t>(height / 2);
    g_map.setAwareRange(range);
    g_lua.callGlobalField(ScriptTable, "onMapChangeAwareRange", width, height);
}

void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t number = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        const auto feature = static_cast<Feature>(number);
        // A number outside the set throws the bit set's out-of-range error before the check below
        // could take it for a known switch.
        if (number < 128 && protectsLogin(feature)) {
            g_logger.warning(fmt::format(fmt::runtime(LoginFeatureRefused), number, enabled ? 1 : 0));
            continue;
        }
        g_game.setFeature(feature, enabled);
    }
}

void ProtocolGame::parseTakeScreenshot(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    g_lua.callGlobalField("LocalPlayer", "onTakeScreenshot", kind);
}

void ProtocolGame::parseWorldTime(const InputMessagePtr& msg)
{
    const uint8_t hour = msg->getU8();
    const uint8_t minute = msg->getU8();
    g_lua.callGlobalField(ScriptTable, "onChangeWorldTime", hour, minute);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    g_lua.callGlobalField(ScriptTable, "onOpenPrivateChannel", name);
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    g_lua.callGlobalField(ScriptTable, "onRuleViolationChannel", channelId);
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onRuleViolationRemove", name);
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onRuleViolationCancel", name);
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&)
{
    g_lua.callGlobalField(ScriptTable, "onRuleViolationLock");
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    const std::string name = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onOpenOwnPrivateChannel", channelId, name);
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    g_lua.callGlobalField(ScriptTable, "onCloseChannel", channelId);
}

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint32_t status = g_game.getFeature(Feature::PendingGameEntry) ? msg->getU8() : 1;
    g_game.processVipStateChange(id, status);
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg)
{
    const uint8_t hintId = msg->getU8();
    g_lua.callGlobalField(ScriptTable, "onTutorialHint", hintId);
}

