#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/net/NetworkContext.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/session/Client.h"
#include "game/session/Game.h"
#include "tests/engine/graphics/PngFiles.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tests/support/TempDir.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/ScriptSpy.h"
#include "tools/gameserver/ThingFixture.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// g_game on a fresh script state with the game's script API, g_map and the dispatchers over a
// temporary resource root and write directory, with the frame clock driven by the test; a session
// logs in to a FakeGameServer on the loopback. What the session keeps across sessions (versions,
// features, the settings) is put back after each test.
class GameFixture : public LuaFixture
{
protected:
    static constexpr uint16_t Version = 1098;
    // The frame clock's start, in ms; a session's times are counted from here.
    static constexpr int64_t Start = 100'000;

    void SetUp() override
    {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        // The map's clean-ups post their text work there.
        if (g_textDispatcher.bufferCount() == 0)
            g_textDispatcher.init();
        LuaFixture::SetUp();
        // The resource root and the write directory.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        // Every creature loads the typing icon.
        m_dir.write("images/game/console/typing.png", png_files::writeWithLibpng({}, 1));
        gamescripttest::registerScriptApi();
        g_things.init();
        g_map.init();
        g_clock.setMicros(Start * 1000);
        g_game.init();
        m_spy = std::make_unique<gameserver::ScriptSpy>();
        m_spy->watchGlobal("g_game", {"onProtocolVersionChange", "onClientVersionChange", "onGameStart", "onGameEnd",
                                      "onConnectionFailing", "onPendingGame", "onPing", "onPingBack",
                                      "onVipStateChange", "onConnectionError"});
    }

    void TearDown() override
    {
        g_game.cancelLogin();
        m_server.reset();
        nettest::drain();
        g_dispatcher.poll();
        g_textDispatcher.poll();
        g_game.terminate();
        g_game.setProtocolVersion(0);
        // A change of the client version clears the features.
        g_game.setClientVersion(g_game.getClientVersion() == Version ? Version + 1 : Version);
        g_game.setClientVersion(0);
        g_game.setPingDelay(1000);
        g_game.setWalkMaxSteps(1);
        g_game.setCustomOs(Qmr::OperatingSystem_t{});
        g_game.enableTileThingLuaCallback(false);
        m_spy.reset();
        g_map.clean();
        g_map.resetAwareRange();
        g_textDispatcher.poll();
        g_things.terminate();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
        LuaFixture::TearDown();
    }

    // Both versions at `Version` (their events taken), the features given on, and a login to a
    // fresh server; returns once the server holds the login message.
    void login(const std::vector<Qmr::GameFeature>& features = {})
    {
        g_game.setProtocolVersion(Version);
        g_game.setClientVersion(Version);
        for (Qmr::GameFeature feature : features)
            g_game.enableFeature(feature);
        m_spy->take();
        gameserver::ServerSetup setup;
        setup.clientVersion = Version;
        m_server = std::make_unique<gameserver::FakeGameServer>(g_ioService, setup);
        g_game.loginWorld("1", "secret", "World", "127.0.0.1", m_server->port(), "Hero", "", "", "");
        ASSERT_TRUE(nettest::runUntil([this] { return !m_server->messages().empty(); }));
    }

    // The readers' thing catalogue of the version's attribute band, loaded under that client version.
    gameserver::ThingFixture loadThingFixture(uint16_t catalogueVersion)
    {
        g_game.setClientVersion(catalogueVersion);
        gameserver::ThingFixture fixture(catalogueVersion);
        m_dir.write("things/fixture.dat", fixture.dat());
        EXPECT_TRUE(g_things.loadDat("/things/fixture"));
        return fixture;
    }

    // The server's enter-game message starts the game.
    void enterGame()
    {
        m_server->send({0x0F});
        ASSERT_TRUE(nettest::runUntil([] { return g_game.isOnline(); }));
    }

    // The client messages after the login not taken yet. A marker message that nothing else sends
    // follows them, so what has not arrived when the marker does was never sent.
    std::vector<gameserver::Bytes> takeSent()
    {
        // A session that ended after an earlier failure has no protocol to send the marker with.
        const ProtocolGamePtr protocol = g_game.getProtocolGame();
        if (!protocol) {
            ADD_FAILURE() << "the session has no protocol any more";
            return {};
        }
        protocol->sendChangeFightModes(9, 9, false, 9);
        EXPECT_TRUE(nettest::runUntil([this] {
            const auto& messages = m_server->messages();
            // With PvpModeByte the marker carries the PvP mode after its first bytes.
            return messages.size() > m_taken + 1 && messages.back() && messages.back()->size() >= Marker.size() &&
                   std::equal(Marker.begin(), Marker.end(), messages.back()->begin());
        }));
        return takeArrived(1);
    }
    // The same once the session has let its protocol go: everything until the server saw the end.
    std::vector<gameserver::Bytes> takeSentUntilEnd()
    {
        EXPECT_TRUE(nettest::runUntil([this] { return m_server->ended(); }));
        return takeArrived(0);
    }

    // Moves the frame clock to `ms` after the start and runs the dispatcher's due events and what
    // they send.
    void advanceTo(int64_t ms)
    {
        g_clock.setMicros((Start + ms) * 1000);
        g_dispatcher.poll();
        nettest::drain();
    }

    std::vector<std::string> events() { return m_spy->take(); }
    // The first line of the error of a failed script call.
    std::string errorOf(const std::string& code)
    {
        const std::string error = eval("select(2, pcall(function() " + code + " end))");
        return error.substr(0, error.find('\n'));
    }

    static inline const gameserver::Bytes Marker{0xA0, 9, 9, 0};

private:
    std::vector<gameserver::Bytes> takeArrived(size_t markers)
    {
        std::vector<gameserver::Bytes> sent;
        const auto& messages = m_server->messages();
        for (; m_taken + 1 < messages.size(); ++m_taken)
            sent.push_back(messages[m_taken + 1].value_or(gameserver::Bytes{}));
        sent.resize(sent.size() - markers);
        return sent;
    }

protected:
    testing_support::TempDir m_dir;
    std::unique_ptr<gameserver::ScriptSpy> m_spy;
    std::unique_ptr<gameserver::FakeGameServer> m_server;
    size_t m_taken = 0;
};
