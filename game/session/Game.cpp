#include "game/session/Game.h"

#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/map/Map.h"
#include "game/session/Client.h"
#include "game/session/MessageModes.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Container.h"
#include "game/world/LocalPlayer.h"
#include "game/world/LocalPlayerActions.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/core/ClientVersion.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/Connection.h"
#include "engine/net/PacketPlayer.h"
#include "engine/net/PacketRecorder.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <utility>

Game g_game;

namespace {

constexpr std::string_view ScriptTable = "g_game";

// The operating system this build reports when the scripts set no code of their own.
constexpr std::string_view BuildOsName = "linux";

// The extended opcode that carries the ping under PingAsExtendedOpcode.
constexpr uint8_t ExtendedPingOpcode = 2;

constexpr uint16_t TargetFpsOnline = 0;
constexpr uint16_t TargetFpsOffline = 60;

uint16_t osCode(std::string_view name)
{
    if (name == "windows")
        return static_cast<uint16_t>(Qmr::OperatingSystem_t::Windows);
    if (name == "mac")
        return static_cast<uint16_t>(Qmr::OperatingSystem_t::Mac);
    return static_cast<uint16_t>(Qmr::OperatingSystem_t::Linux);
}

void cancelEvent(ScheduledEventPtr& event)
{
    if (event) {
        event->cancel();
        event = nullptr;
    }
}

} // namespace

// The local player's actions that the world objects start.
class Game::Actions final : public LocalPlayerActions
{
public:
    explicit Actions(Game& game) : m_game(game) {}

    CreaturePtr getAttackingCreature() const override { return m_game.m_attackingCreature; }
    CreaturePtr getFollowingCreature() const override { return m_game.m_followingCreature; }
    void attack(const CreaturePtr& creature) override { m_game.attack(creature); }
    void follow(const CreaturePtr& creature) override { m_game.follow(creature); }
    void stop() override { m_game.stop(); }
    void autoWalk(const std::vector<Qmr::Direction>& directions, const Position& start) override
    {
        m_game.autoWalk(directions, start);
    }
    void sendTyping(bool typing) override
    {
        if (ProtocolGame* messages = m_game.gameActionMessages())
            messages->sendTyping(typing);
    }

private:
    Game& m_game;
};

Game::Game() : m_pingTimestamp(g_clock.micros()), m_actions(std::make_unique<Actions>(*this)) {}

Game::~Game() = default;

void Game::init()
{
    LocalPlayerActions::install(m_actions.get());
    m_publishesProfile = true;
    publishProfile();
}

void Game::terminate()
{
    cancelEvent(m_pingEvent);
    cancelEvent(m_checkConnectionEvent);
    g_map.clearContainers();
    m_vips.clear();
    m_vipBoundWarned = false;
    m_localPlayer = nullptr;
    g_map.setLocalPlayer(nullptr);
    m_attackingCreature = nullptr;
    m_followingCreature = nullptr;
    disconnectProtocolGame();
    m_online = false;
    LocalPlayerActions::install(nullptr);
    m_publishesProfile = false;
    ProtocolProfile::publish({});
    clientversion::set(0);
}

void Game::setProtocolVersion(uint16_t version)
{
    if (version == m_protocolVersion)
        return;
    checkVersionChange(version, ProtocolVersionWhileOnline, ProtocolVersionNotSupported);

    m_protocolVersion = version;
    publishProfile();
    Proto::buildMessageModesMap(version);
    g_lua.callGlobalField(ScriptTable, "onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    if (version == m_clientVersion)
        return;
    checkVersionChange(version, ClientVersionWhileOnline, ClientVersionNotSupported);

    m_clientVersion = version;
    m_features.reset();
    publishProfile();
    g_lua.callGlobalField(ScriptTable, "onClientVersionChange", version);
}

void Game::checkVersionChange(uint16_t version, std::string_view whileOnline, std::string_view notSupported) const
{
    if (m_online)
        throw stdext::exception(whileOnline);
    if (version != 0 && (version < FirstSupportedVersion || version > g_gameConfig.getLastSupportedVersion()))
        throw stdext::exception(fmt::runtime(notSupported), version);
}

void Game::setFeature(Qmr::GameFeature feature, bool enabled)
{
    m_features.set(static_cast<size_t>(feature), enabled);
    publishProfile();
}

void Game::setServerBeat(uint16_t beat)
{
    m_serverBeat = beat;
    publishProfile();
}

void Game::publishProfile() const
{
    if (!m_publishesProfile)
        return;
    ProtocolProfile profile;
    profile.clientVersion = m_clientVersion;
    profile.protocolVersion = m_protocolVersion;
    profile.serverBeat = m_serverBeat;
    for (size_t bit = 0; bit < ProtocolProfile::FeatureCount; ++bit)
        profile.set(static_cast<Qmr::GameFeature>(bit), m_features.test(bit));
    ProtocolProfile::publish(profile);
    // The networking and the sound catalogue read the client version in the engine.
    clientversion::set(m_clientVersion);
}

bool Game::isUsingProtobuf() const
{
    return m_protocolVersion > 1280 && !getFeature(Qmr::GameFeature::HybridAssets);
}

void Game::loginWorld(std::string_view account, std::string_view password, std::string_view worldName,
                      std::string_view worldHost, int worldPort, std::string_view characterName,
                      std::string_view authenticatorToken, std::string_view sessionKey, std::string_view recordTo)
{
    if (m_protocolGame || m_online)
        throw stdext::exception(AlreadyOnlineOrLogging);
    if (m_protocolVersion == 0)
        throw stdext::exception(ProtocolVersionNotSet);

    resetGameStates();

    m_localPlayer = std::make_shared<LocalPlayer>();
    adoptLocalPlayer();
    m_localPlayer->callLuaField("onCreate");
    m_localPlayer->setName(std::string(characterName));

    m_protocolGame = std::make_shared<ProtocolGame>();
    if (!recordTo.empty()) {
        // A name the recorder refuses is logged by it; the session goes on unrecorded.
        const auto recorder = std::make_shared<PacketRecorder>(std::string(recordTo));
        if (recorder->isOpen())
            m_protocolGame->setRecorder(recorder);
    }
    m_protocolGame->setAccountName(account);
    m_protocolGame->setAccountPassword(password);
    m_protocolGame->setAuthenticatorToken(authenticatorToken);
    m_protocolGame->setSessionKey(sessionKey);
    m_protocolGame->setCharacterName(characterName);
    m_protocolGame->connect(worldHost, static_cast<uint16_t>(worldPort));

    m_characterName = characterName;
    m_worldName = worldName;
}

void Game::playRecord(std::string_view file)
{
    if (m_protocolGame || m_online)
        throw stdext::exception(AlreadyOnlineOrLogging);
    if (m_protocolVersion == 0)
        throw stdext::exception(ProtocolVersionNotSet);

    const auto player = std::make_shared<PacketPlayer>(std::string(file));
    resetGameStates();

    m_localPlayer = std::make_shared<LocalPlayer>();
    adoptLocalPlayer();
    m_localPlayer->setName("Player");
    m_protocolGame = std::make_shared<ProtocolGame>();
    // The replay opens the protocol as a connect would; the login it sends goes nowhere.
    m_protocolGame->playRecord(player);

    m_characterName = "Player";
    m_worldName = "Record";
}

void Game::cancelLogin()
{
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    if (m_online)
        processGameEnd();
    disconnectProtocolGame();
}

void Game::forceLogout()
{
    if (!m_online)
        return;
    if (m_protocolGame)
        m_protocolGame->sendLogout();
    processGameEnd();
    disconnectProtocolGame();
}

void Game::safeLogout()
{
    if (m_online && m_protocolGame)
        m_protocolGame->sendLogout();
}

void Game::processGameStart()
{
    m_online = true;
    g_app.setTargetFps(TargetFpsOnline);

    if (m_protocolGame)
        m_protocolGame->sendChangeFightModes(static_cast<uint8_t>(m_fightMode), static_cast<uint8_t>(m_chaseMode),
                                             m_safeFight, static_cast<uint8_t>(m_pvpMode));

    // A second start without a reset between must not leave the first one's events running.
    cancelEvent(m_pingEvent);
    cancelEvent(m_checkConnectionEvent);
    if (getFeature(Qmr::GameFeature::LatencyPing) || getFeature(Qmr::GameFeature::PingAsExtendedOpcode))
        schedulePing();
    m_checkConnectionEvent = g_dispatcher.cycleEvent([this] { watchConnection(); }, ConnectionWatchPeriod);

    // Scripts see the start once the message that caused it has been handled.
    g_dispatcher.addEvent([] { g_lua.callGlobalField(ScriptTable, "onGameStart"); });
}

void Game::processGameEnd()
{
    if (!m_online)
        return;

    g_app.setTargetFps(TargetFpsOffline);
    m_online = false;
    g_lua.callGlobalField(ScriptTable, "onGameEnd");

    if (m_connectionFailing) {
        g_lua.callGlobalField(ScriptTable, "onConnectionFailing", false);
        m_connectionFailing = false;
    }

    resetGameStates();
    m_worldName.clear();
    m_characterName.clear();
    g_map.cleanDynamicThings();
}

void Game::processPendingGame()
{
    g_lua.callGlobalField(ScriptTable, "onPendingGame");
    if (m_protocolGame)
        m_protocolGame->sendEnterGame();
}

void Game::processPing()
{
    g_lua.callGlobalField(ScriptTable, "onPing");
    if (m_protocolGame)
        m_protocolGame->sendPingBack();
}

void Game::processPingBack()
{
    ++m_pingReceived;
    if (m_pingReceived == m_pingSent) {
        const int64_t ping = (g_clock.micros() - m_pingTimestamp) / 1000;
        if (ping != m_ping) {
            m_ping = ping;
            if (m_localPlayer)
                m_localPlayer->setPing(ping);
            g_lua.callGlobalField(ScriptTable, "onPingBack", ping);
        }
    } else {
        g_logger.error(InvalidPing);
    }
    schedulePing();
}

bool Game::acceptsVip(uint32_t id)
{
    if (m_vips.size() < MaxVips || m_vips.contains(id))
        return true;
    if (!m_vipBoundWarned) {
        g_logger.warning(fmt::runtime(TooManyVips), MaxVips, id);
        m_vipBoundWarned = true;
    }
    return false;
}

bool Game::setVip(uint32_t id, Vip vip)
{
    if (!acceptsVip(id))
        return false;
    m_vips[id] = std::move(vip);
    return true;
}

void Game::processVipStateChange(uint32_t id, uint32_t status)
{
    if (!acceptsVip(id))
        return;
    Vip& vip = m_vips[id];
    std::get<1>(vip) = status;
    g_lua.callGlobalField(ScriptTable, "onVipStateChange", id, status, std::get<5>(vip));
}

void Game::setPlayerModes(Qmr::FightModes fightMode, Qmr::ChaseModes chaseMode, bool safeFight, Qmr::PVPModes pvpMode)
{
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeFight;
    m_pvpMode = pvpMode;
}

void Game::resetGameStates()
{
    m_online = false;
    m_dead = false;
    m_serverBeat = 50;
    publishProfile();
    m_sequence = 0;
    m_ping = -1;
    m_fightMode = Qmr::FightModes::Balanced;
    m_chaseMode = Qmr::ChaseModes::Stand;
    m_pvpMode = Qmr::PVPModes::Pvp0;
    m_safeFight = true;
    m_canReportBugs = false;

    m_followingCreature = nullptr;
    m_attackingCreature = nullptr;
    m_localPlayer = nullptr;
    g_map.setLocalPlayer(nullptr);

    m_unjustifiedPoints = UnjustifiedPoints{};
    m_pingSent = 0;
    m_pingReceived = 0;

    closeContainers();

    cancelEvent(m_pingEvent);
    cancelEvent(m_checkConnectionEvent);

    g_map.clearContainers();
    m_vips.clear();
    m_vipBoundWarned = false;
    m_gmActions.clear();

    g_map.resetAwareRange();
}

void Game::releaseProtocolGame()
{
    disconnectProtocolGame();
}

void Game::ping()
{
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingSent != m_pingReceived)
        return;

    if (getFeature(Qmr::GameFeature::PingAsExtendedOpcode)) {
        // Only a ping that left counts: one the protocol refuses (and logs) would otherwise block
        // every later one.
        const bool enabled = m_protocolGame->isSendExtendedOpcodeEnabled();
        m_protocolGame->sendExtendedOpcode(ExtendedPingOpcode, {});
        if (!enabled)
            return;
    } else {
        m_protocolGame->sendPing();
    }
    ++m_pingSent;
    m_pingTimestamp = g_clock.micros();
}

bool Game::isConnectionOk() const
{
    return !isConnectionFailing();
}

bool Game::isConnectionFailing() const
{
    if (!m_protocolGame)
        return true;
    const ConnectionPtr& connection = m_protocolGame->getConnection();
    return connection && connection->isConnected() &&
           connection->getElapsedSinceLastActivity() >= ConnectionSilenceMicros;
}

void Game::watchConnection()
{
    const bool failing = isConnectionFailing();
    if (failing == m_connectionFailing)
        return;
    g_lua.callGlobalField(ScriptTable, "onConnectionFailing", failing);
    m_connectionFailing = failing;
}

bool Game::canPerformGameAction() const
{
    return m_online && m_localPlayer && !m_dead && m_protocolGame && m_protocolGame->isConnected();
}

uint16_t Game::getOs() const
{
    return m_customOs != 0 ? m_customOs : osCode(BuildOsName);
}

ContainerPtr Game::getContainer(int id) const
{
    return g_map.getContainer(id);
}

std::map<int, ContainerPtr> Game::getContainers() const
{
    return g_map.getContainers();
}

ContainerPtr Game::setContainer(int id, const ContainerPtr& container)
{
    return g_map.setContainer(id, container);
}

ContainerPtr Game::removeContainer(int id)
{
    return g_map.removeContainer(id);
}

void Game::setWalkMaxSteps(uint8_t steps)
{
    m_walkMaxSteps = steps;
    if (m_localPlayer)
        m_localPlayer->setWalkMaxSteps(steps);
}

void Game::enableTileThingLuaCallback(bool enable)
{
    g_map.setTileThingLuaCallback(enable);
}

bool Game::isTileThingLuaCallbackEnabled() const
{
    return g_map.isTileThingLuaCallbackEnabled();
}

void Game::adoptLocalPlayer()
{
    g_map.setLocalPlayer(m_localPlayer);
    m_localPlayer->setWalkMaxSteps(m_walkMaxSteps);
    m_localPlayer->setPing(m_ping);
}

std::string Game::formatCreatureName(std::string_view name) const
{
    std::string formatted(name);
    if (!getFeature(Qmr::GameFeature::CapitalizeCreatureNames))
        return formatted;
    for (size_t i = 0; i < formatted.size(); ++i) {
        char& c = formatted[i];
        if ((i == 0 || formatted[i - 1] == ' ') && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return formatted;
}

void Game::changeMapAwareRange(uint8_t width, uint8_t height)
{
    if (!canPerformGameAction() || !getFeature(Qmr::GameFeature::AwareRangeRequest))
        return;
    m_protocolGame->sendChangeMapAwareRange(width, height);
}

void Game::schedulePing()
{
    cancelEvent(m_pingEvent);
    m_pingEvent = g_dispatcher.scheduleEvent([this] { ping(); }, m_pingDelay);
}

void Game::disconnectProtocolGame()
{
    if (const ProtocolGamePtr protocol = std::exchange(m_protocolGame, nullptr))
        protocol->disconnect();
}

void Game::closeContainers()
{
    for (const auto& [id, container] : g_map.getContainers()) {
        if (container)
            container->onClose();
    }
}
