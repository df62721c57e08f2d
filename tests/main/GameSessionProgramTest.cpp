// Whole-program tests of a game session: the real executable logs in to the fake game server of
// tools/gameserver, which drives the protocol step by step, and its start script says what the
// session shows.
#include "game/assets/GameConst.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/WorldScene.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace program_test;
using gameserver::Bytes;
using gameserver::MsgBuilder;
using gameserver::WorldScene;

namespace {

// Replaces every `token` of `text` with `value`.
std::string replaced(std::string text, const std::string& token, const std::string& value)
{
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

std::string number(int value)
{
    return std::to_string(value);
}

// The start script of a session in the scene: the test's key and versions, the scene's assets and
// interface, and reports of what the session shows. @...@ stand for the test's values.
constexpr const char* SessionScript = R"lua(
g_resources.setWriteDir(g_resources.getWorkDir())
g_crypt.rsaSetPublicKey('@MODULUS@', '@EXPONENT@')
g_game.setProtocolVersion(@VERSION@)
g_game.setClientVersion(@VERSION@)
g_game.enableFeature(@RSA_XTEA_LOGIN@)
g_game.enableFeature(@PACKET_CHECKSUM@)
if not g_things.loadDat('/things/scene') then say('no dat') end
if not g_sprites.loadSpr('/things/scene') then say('no spr') end

local root = g_ui.displayUI('/scene')
local map = root:recursiveGetChildById('gameMapPanel')

local function place(position) return position.x .. ' ' .. position.y .. ' ' .. position.z end
local function groundAt(x, y, z)
  local tile = g_map.getTile({x = x, y = y, z = z})
  local ground = tile and tile:getGround()
  return ground and ground:getId() or 0
end

function g_game.onGameStart()
  map:followCreature(g_game.getLocalPlayer())
  say('game start')
end
function g_game.onMapKnown()
  local player = g_game.getLocalPlayer()
  local monster = g_map.getCreatureById(@MONSTER_ID@)
  say('map known: player ' .. player:getId() .. ' ' .. player:getName() .. ' at ' .. place(player:getPosition()) ..
      ', monster ' .. monster:getName() .. ' at ' .. place(monster:getPosition()) ..
      ', camera ' .. place(map:getCameraPosition()) ..
      ', grounds ' .. groundAt(@MIN_X@, @TOP_Y@, 7) .. ' ' .. groundAt(@MAX_X@, @MAX_Y@, 7) ..
      ' ' .. groundAt(@MIN_X@, @MIN_Y@, 7))
end
function g_game.onWorldLightChange(light, old)
  say('world light ' .. light.intensity .. ' ' .. light.color .. ' from ' .. old.intensity .. ' ' .. old.color)
end
local monsterMoves = 0
ticker = function()
  local monster = g_map.getCreatureById(@MONSTER_ID@)
  if monsterMoves == 0 and monster and monster:getPosition().y ~= @MONSTER_Y@ then
    monsterMoves = 1
    say('monster moved to ' .. place(monster:getPosition()) .. ', ground there ' ..
        groundAt(monster:getPosition().x, monster:getPosition().y, 7) .. ', creatures left behind ' ..
        #g_map.getTile({x = @MONSTER_X@, y = @MONSTER_Y@, z = 7}):getCreatures())
  end
end
g_dispatcher.cycleEvent(ticker, 10)
function g_game.onGameEnd()
  say('game end')
  g_app.exit()
end

g_game.loginWorld('1', 'secret', 'World', '127.0.0.1', @PORT@, 'Hero', '', '', '@RECORD@')
)lua";

// The interface: a grey panel over the window with the game view at (40, 30), 482 x 354 pixels.
constexpr const char* SceneInterface = "UIWidget\n"
                                       "  id: background\n"
                                       "  anchors.fill: parent\n"
                                       "  background-color: #404040\n"
                                       "  UIMap\n"
                                       "    id: gameMapPanel\n"
                                       "    size: 482 354\n"
                                       "    anchors.top: parent.top\n"
                                       "    anchors.left: parent.left\n"
                                       "    margin-top: 30\n"
                                       "    margin-left: 40\n";

// A work directory with the scene's assets, interface and start script, the fake server on a port
// of the system's choice with the test's login key, and the program running on them. The test
// thread polls the server and reads the program's output in one loop.
class SceneSession
{
public:
    explicit SceneSession(const std::string& record = {}) : m_server(m_context, setup(), &m_key)
    {
        writeGameSetup(m_dir);
        m_dir.write("things/scene.dat", m_scene.dat());
        m_dir.write("things/scene.spr", m_scene.spr());
        // Every creature loads the typing icon.
        m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {255, 255, 255, 255}));
        m_dir.write("scene.qmui", SceneInterface);
        std::string script = std::string(SayFunction) + SessionScript;
        const std::pair<std::string, std::string> values[] = {
            {"@MODULUS@", m_key.modulusDecimal()},
            {"@EXPONENT@", m_key.exponentDecimal()},
            {"@VERSION@", number(WorldScene::ClientVersion)},
            {"@RSA_XTEA_LOGIN@", number(int(Qmr::GameFeature::RsaXteaLogin))},
            {"@PACKET_CHECKSUM@", number(int(Qmr::GameFeature::PacketChecksum))},
            {"@MONSTER_ID@", std::to_string(WorldScene::MonsterId)},
            {"@MIN_X@", number(WorldScene::MinX)},
            {"@MAX_X@", number(WorldScene::MaxX)},
            {"@MIN_Y@", number(WorldScene::MinY)},
            {"@MAX_Y@", number(WorldScene::MaxY)},
            {"@TOP_Y@", number(WorldScene::PlayerStart.y - 6)},
            {"@MONSTER_X@", number(WorldScene::MonsterStart.x)},
            {"@MONSTER_Y@", number(WorldScene::MonsterStart.y)},
            {"@PORT@", number(m_server.port())},
            {"@RECORD@", record},
        };
        for (const auto& [token, value] : values)
            script = replaced(script, token, value);
        m_dir.write("init.lua", script);
        m_child.emplace(programPath(), std::vector<std::string>{}, m_dir.path());
    }

    gameserver::FakeGameServer& server() { return m_server; }
    WorldScene& scene() { return m_scene; }
    testing_support::SpawnedProcess& child() { return *m_child; }
    const gameserver::LoginKey& key() const { return m_key; }

    // Serves the connection and reads the program's output until `done` holds or 20 s have passed.
    bool until(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_context.restart();
            m_context.poll();
            m_child->readFor(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool untilSaid(const std::string& text)
    {
        return until([&] { return m_child->output().find(text) != std::string::npos; });
    }

private:
    static gameserver::ServerSetup setup()
    {
        gameserver::ServerSetup setup;
        setup.clientVersion = WorldScene::ClientVersion;
        setup.checksum = true;
        setup.rsaXtea = true;
        return setup;
    }

    testing_support::TempDir m_dir;
    gameserver::LoginKey m_key;
    asio::io_context m_context;
    gameserver::FakeGameServer m_server;
    WorldScene m_scene;
    std::optional<testing_support::SpawnedProcess> m_child;
};

} // namespace

// The start script's key and versions reach the login message; the server's login answer, enter
// game, world light and map description give the scripts the light, the player, the monster and
// the grounds where the server put them, and its creature move takes the monster to its new tile;
// the server's hang-up ends the game and the program exits cleanly.
TEST(GameSessionProgram, LogsInToTheServerAndReadsTheWorld)
{
    SceneSession session;
    gameserver::FakeGameServer& server = session.server();
    ASSERT_TRUE(session.until([&] { return !server.messages().empty(); })) << session.child().output();

    // The login with the block the test's key decrypts: the XTEA key, account 1, the character and
    // the password.
    ASSERT_TRUE(server.messages()[0].has_value());
    const Bytes& login = *server.messages()[0];
    const Bytes head = MsgBuilder().u8(0x0A).u16(10).u16(WorldScene::ClientVersion).build();
    ASSERT_GE(login.size(), head.size() + size_t(session.key().size()));
    EXPECT_EQ(Bytes(login.begin(), login.begin() + std::ptrdiff_t(head.size())), head);
    EXPECT_EQ(server.loginBlockStart(), head.size());
    ASSERT_TRUE(server.isXteaOn());
    const Bytes credentials = MsgBuilder().u8(0).u32(1).string("Hero").string("secret").build();
    const auto blockTail = login.begin() + std::ptrdiff_t(head.size() + 1 + 16);
    EXPECT_EQ(Bytes(blockTail, blockTail + std::ptrdiff_t(credentials.size())), credentials);

    server.send(session.scene().loginAnswer());
    server.send(session.scene().enterGame());
    ASSERT_TRUE(session.untilSaid("game start\n")) << session.child().output();
    server.send(session.scene().worldLight());
    server.send(session.scene().mapDescription());
    const std::string known = "map known: player " + std::to_string(WorldScene::PlayerId) + " Hero at 100 100 7" +
                              ", monster Rat at 103 101 7, camera 100 100 7, grounds " +
                              std::to_string(WorldScene::groundId(WorldScene::MinX, 94)) + " " +
                              std::to_string(WorldScene::groundId(WorldScene::MaxX, WorldScene::MaxY)) + " 0\n";
    ASSERT_TRUE(session.untilSaid(known)) << session.child().output();
    server.send(session.scene().monsterMove());
    const std::string moved = "monster moved to 103 102 7, ground there " +
                              std::to_string(WorldScene::groundId(103, 102)) + ", creatures left behind 0\n";
    ASSERT_TRUE(session.untilSaid(moved)) << session.child().output();

    server.hangUp();
    EXPECT_EQ(session.child().waitForExit(), 0) << session.child().output();
    EXPECT_TRUE(appearInOrder(session.child().output(),
                              {"game start\n", "world light 255 215 from 0 215\n", known, moved, "game end\n"}));
    EXPECT_EQ(session.child().output().find("ERROR"), std::string::npos) << session.child().output();
}
