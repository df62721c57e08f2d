#pragma once

#include "engine/net/CryptBlockKey.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/RsaBlockKey.h"
#include "engine/resources/ResourceManager.h"
#include "game/base/GameConfig.h"
#include "game/session/ProtocolGame.h"
#include "tests/game/session/GameFixture.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/MsgBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What a test logs in with.
struct Credentials
{
    std::string account = "1";
    std::string password = "secret";
    std::string character = "Hero";
    std::string token;
    std::string sessionKey;
};

// The session fixture with what the protocol needs around it: the temporary directory as the user
// write directory (failures go to "packet.log"), the newest versions supported, the crypt services'
// RSA key in the message layer holding the public half of a key pair of the test's own, and the
// network's script classes.
class ProtocolGameFixture : public GameFixture
{
protected:
    using Bytes = gameserver::Bytes;
    using Feature = Qmr::GameFeature;

    void SetUp() override
    {
        static const CryptBlockKey cryptKey;
        rsablock::setKey(&cryptKey);
        loginKey().install();
        GameFixture::SetUp();
        // "packet.log" and the recordings go to the resource manager's write directory.
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
        // The newest frame layouts lie beyond the default last supported version.
        setLastSupportedVersion(1500);
    }

    void TearDown() override
    {
        setLastSupportedVersion(DefaultLastSupportedVersion);
        GameFixture::TearDown();
        rsablock::setKey(nullptr);
    }

    static constexpr uint16_t DefaultLastSupportedVersion = 1332;

    void setLastSupportedVersion(uint16_t version)
    {
        m_dir.write("data/setup.qmml", "game\n  last-supported-version: " + std::to_string(version) + "\n");
        g_gameConfig.init();
    }

    static const gameserver::LoginKey& loginKey()
    {
        static const gameserver::LoginKey key;
        return key;
    }

    // Both versions at `version`, the features on, a fresh server framing like the client, and a
    // login to it; returns once the server holds `messages` client messages.
    void connect(uint16_t version, const std::vector<Feature>& features, const Credentials& credentials = {},
                 size_t messages = 1)
    {
        g_game.setProtocolVersion(version);
        g_game.setClientVersion(version);
        for (Feature feature : features)
            g_game.enableFeature(feature);
        // The events of the tests start with the login.
        m_spy->take();
        gameserver::ServerSetup setup;
        setup.clientVersion = version;
        setup.checksum = g_game.getFeature(Feature::PacketChecksum);
        setup.sequenced = g_game.getFeature(Feature::PacketSequencing);
        setup.rsaXtea = g_game.getFeature(Feature::RsaXteaLogin);
        m_server = std::make_unique<gameserver::FakeGameServer>(g_ioService, setup, &loginKey());
        g_game.loginWorld(credentials.account, credentials.password, "World", "127.0.0.1", m_server->port(),
                          credentials.character, credentials.token, credentials.sessionKey, m_recordTo);
        if (messages == 0)
            ASSERT_TRUE(nettest::runUntil([this] { return m_server->accepted(); }));
        else
            ASSERT_TRUE(nettest::runUntil([this, messages] { return m_server->messages().size() >= messages; }));
    }

    ProtocolGamePtr protocol() const { return g_game.getProtocolGame(); }

    // A packet handed to the dispatch as the connection would hand it.
    static InputMessagePtr packet(const Bytes& bytes)
    {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(std::string(bytes.begin(), bytes.end()));
        return msg;
    }

    std::string readWriteFile(const std::string& name) const { return m_dir.read(name); }

    std::string m_recordTo;
};
