// The server messages of the session itself: login success, GM actions, entering the game, the
// login queue, the server's errors, extended opcodes, the login challenge and the pings.
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <vector>

// Reads the server's session messages field by field and turns them into calls on g_game, script
// events, or both. Feature flags and the client version decide which fields exist, so each
// conditional read must match the server's layout or the fields after it shift. A challenge is
// answered with sendLoginPacket while m_loginEnded is unset. Both parseLogin and parsePendingGame
// call endLogin before the login or pending state is announced, and parseEnterGame tells the
// scripts before it calls startGame.
void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();

    if (g_game.getFeature(Qmr::GameFeature::ServerSpeedFormula)) {
        const double speedA = msg->getDouble();
        const double speedB = msg->getDouble();
        const double speedC = msg->getDouble();
        // The three static speeds are assigned only after all three doubles are read, so a message
        // ending among them leaves the old set intact.
        Creature::speedA = speedA;
        Creature::speedB = speedB;
        Creature::speedC = speedC;
    }

    bool canReportBugs = false;
    if (!g_game.getFeature(Qmr::GameFeature::NoBugReportFlag))
        canReportBugs = msg->getU8() != 0;

    const uint16_t clientVersion = g_game.getClientVersion();
    // The two version checks add up: client 1053 skips no byte here, 1054 skips one and 1058 skips
    // two.
    if (clientVersion > 1053)
        msg->getU8();
    if (clientVersion > 1057)
        msg->getU8();

    bool storeInit = false;
    std::string storeImagesUrl;
    uint16_t coinPackageSize = 0;
    if (g_game.getFeature(Qmr::GameFeature::StoreInit)) {
        storeImagesUrl = msg->getString();
        coinPackageSize = msg->getU16();
        storeInit = true;
    }
    if (clientVersion > 1280) {
        msg->getU8();
        if (g_game.getFeature(Qmr::GameFeature::ExtraCoinBalance))
            msg->getU8();
    }

    // Events and setters wait until the last field is read, so a truncated message throws before
    // scripts hear of the login.
    if (storeInit)
        g_lua.callGlobalField("g_game", "onStoreInit", storeImagesUrl, coinPackageSize);
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    // A protocol that scripts made for themselves has no session player.
    if (m_localPlayer)
        m_localPlayer->setId(playerId);
    // The beat, the bug report flag and the player id are already stored here, so onLogin handlers
    // can rely on them.
    endLogin();
    g_lua.callGlobalField("g_game", "onLogin");
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    // The message has no count, so its length comes from the version: 839 reads 32 bytes, 840
    // reads 23 and 850 reads 20.
    const int count = clientVersion < 840 ? 32 : clientVersion < 850 ? 23 : 20;
    std::vector<uint8_t> actions;
    actions.reserve(count);
    for (int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    g_game.setGMActions(actions);
    g_lua.callGlobalField("g_game", "onGMActions", std::vector<int>(actions.begin(), actions.end()));
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onEnterGame");
    startGame();
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const uint8_t seconds = msg->getU8();
    g_lua.callGlobalField("g_game", "onLoginWait", message, seconds);
}

void ProtocolGame::parseError(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onServerError", code, message);
}

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint8_t opcode = msg->getU8();
    const std::string buffer = msg->getString();
    // The buffer has been read by now, even for opcodes 0 and 2, which ignore it; other opcodes go
    // to this protocol's own script field rather than to g_game.
    if (opcode == 0)
        m_enableSendExtendedOpcode = true;
    else if (opcode == 2)
        g_game.processPingBack();
    else
        callLuaField("onExtendedOpcode", opcode, buffer);
}

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    if (g_game.getClientVersion() > 1404)
        msg->skipBytes(1);
    // Answered again after the login, it would send a login without its secrets (and swap the
    // XTEA key under the running session) each time the server asked.
    if (m_loginEnded) {
        // The flag limits the warning to one per protocol object, however often the challenge is
        // repeated.
        if (!m_lateChallengeReported)
            g_logger.warning(LateChallengeRefused);
        m_lateChallengeReported = true;
        return;
    }
    sendLoginPacket(timestamp, random);
}

void ProtocolGame::parsePendingGame(const InputMessagePtr&)
{
    endLogin();
    g_game.processPendingGame();
}

void ProtocolGame::parsePing(const InputMessagePtr&)
{
    g_game.processPing();
}

void ProtocolGame::parsePingBack(const InputMessagePtr&)
{
    g_game.processPingBack();
}
