#pragma once

// The real executable logged in to the fake game server of tools/gameserver, and a flood of frames
// written to it from a thread: the pieces of the hostile-server program tests and the flood
// benchmark.
#include "game/base/GameConst.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/FrameReference.h"
#include "tools/gameserver/MapDescriptionEncoder.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/WorldScene.h"

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace program_test {

// Logs in with the session's key and says the first world time, every 25th tick of a 10 ms cycle,
// each frame rate the application reports and the exit. @...@ stand for the session's values;
// @SCENE@ for the scene's part, empty without one.
constexpr const char* HostileSessionScript = R"lua(
g_crypt.rsaSetPublicKey('@MODULUS@', '@EXPONENT@')
g_game.setProtocolVersion(@VERSION@)
g_game.setClientVersion(@VERSION@)
g_game.enableFeature(@RSA_XTEA_LOGIN@)
g_game.enableFeature(@PACKET_CHECKSUM@)
@SCENE@
local times = 0
function g_game.onChangeWorldTime(hour, minute)
  times = times + 1
  if times == 1 then say('world time ' .. hour .. ':' .. minute) end
end
local ticks = 0
ticker = function()
  ticks = ticks + 1
  if ticks % 25 == 0 then say('tick ' .. ticks) end
end
g_dispatcher.cycleEvent(ticker, 10)
function g_app.onFps(fps) say('fps ' .. fps) end
g_app.onExit = function() say('exit after ' .. times .. ' world times') end
g_game.loginWorld('1', 'secret', 'World', '127.0.0.1', @PORT@, 'Hero', '', '', '')
)lua";

// The scene's part of the script: its assets, a game view that follows the player, and a word at
// the game's start.
constexpr const char* HostileSceneScript = R"lua(
if not g_things.loadDat('/things/scene') then say('no dat') end
if not g_sprites.loadSpr('/things/scene') then say('no spr') end
local map = g_ui.displayUI('/scene'):recursiveGetChildById('gameMapPanel')
function g_game.onGameStart()
  map:followCreature(g_game.getLocalPlayer())
  say('game start')
end
)lua";

constexpr const char* HostileSceneInterface = "UIWidget\n"
                                              "  anchors.fill: parent\n"
                                              "  UIMap\n"
                                              "    id: gameMapPanel\n"
                                              "    size: 482 354\n"
                                              "    anchors.top: parent.top\n"
                                              "    anchors.left: parent.left\n";

// Every `token` of `text` replaced with `value`.
inline std::string replaced(std::string text, const std::string& token, const std::string& value)
{
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// Writes to the server's connection from a thread of its own until it has written what it was
// asked for, or is destroyed, or the connection breaks. The caller no longer serves the server
// meanwhile, so the socket has one user.
class Flood
{
public:
    using Bytes = gameserver::Bytes;

    explicit Flood(gameserver::FakeGameServer& server) : m_server(server) {}
    ~Flood() { stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // The frame 4096 times to a write, `writes` times (none meaning without end), then the tail once.
    void start(const Bytes& frame, std::optional<int> writes = std::nullopt, Bytes tail = {})
    {
        Bytes chunk;
        for (int i = 0; i < 4096; ++i)
            chunk.insert(chunk.end(), frame.begin(), frame.end());
        stream([chunk, writes, tail = std::move(tail), written = 0]() mutable -> Bytes {
            if (!writes || written < *writes) {
                ++written;
                return chunk;
            }
            return std::exchange(tail, {});
        });
    }

    // Writes what `next` makes, one result to a write, until it makes nothing. Runs on the flood's
    // thread.
    void stream(std::function<Bytes()> next)
    {
        m_thread = std::thread([this, next = std::move(next)] {
            try {
                for (Bytes bytes; !m_stop && !(bytes = next()).empty();) {
                    m_server.sendRaw(bytes);
                    m_written += bytes.size();
                }
            } catch (const std::system_error&) {
                // The client has gone.
            }
        });
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // The bytes written so far.
    uint64_t written() const { return m_written; }

private:
    gameserver::FakeGameServer& m_server;
    std::atomic<bool> m_stop = false;
    std::atomic<uint64_t> m_written = 0;
    std::thread m_thread;
};

// The program logged in to the fake server, which frames like the client (checksum and XTEA). In
// the scene (gameserver::WorldScene) it loads the scene's assets and shows a game view, and
// enterScene() takes it into the game there.
class HostileSession
{
public:
    using Bytes = gameserver::Bytes;
    static constexpr uint16_t Version = gameserver::WorldScene::ClientVersion;

    // `extraScript` joins the start script after the scene's part; `files` (path, contents) are
    // written to the work directory before the program starts.
    using Files = std::vector<std::pair<std::string, std::string>>;
    explicit HostileSession(bool inScene = false, const std::string& extraScript = "", const Files& files = {})
        : m_server(m_context, setup(), &m_key), m_flood(m_server)
    {
        writeGameSetup(m_dir);
        for (const auto& [path, contents] : files)
            m_dir.write(path, contents);
        std::string script = std::string(SayFunction) + HostileSessionScript;
        script = replaced(script, "@SCENE@", std::string(inScene ? HostileSceneScript : "") + extraScript);
        const std::pair<std::string, std::string> values[] = {
            {"@MODULUS@", m_key.modulusDecimal()},
            {"@EXPONENT@", m_key.exponentDecimal()},
            {"@VERSION@", std::to_string(Version)},
            {"@RSA_XTEA_LOGIN@", std::to_string(int(Qmr::GameFeature::RsaXteaLogin))},
            {"@PACKET_CHECKSUM@", std::to_string(int(Qmr::GameFeature::PacketChecksum))},
            {"@PORT@", std::to_string(m_server.port())},
        };
        for (const auto& [token, value] : values)
            script = replaced(script, token, value);
        m_dir.write("init.lua", script);
        if (inScene) {
            m_dir.write("things/scene.dat", m_scene.dat());
            m_dir.write("things/scene.spr", m_scene.spr());
            // Every creature loads the typing icon.
            m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {255, 255, 255, 255}));
            m_dir.write("scene.qmui", HostileSceneInterface);
            withSmallTextures([&] { m_child.emplace(programPath(), std::vector<std::string>{}, m_dir.path()); });
        } else {
            m_child.emplace(programPath(), std::vector<std::string>{}, m_dir.path());
        }
    }
    ~HostileSession()
    {
        // The program goes first: the flood then ends on the broken connection.
        m_child.reset();
    }
    HostileSession(const HostileSession&) = delete;
    HostileSession& operator=(const HostileSession&) = delete;

    // Serves the connection until the login message has arrived.
    bool loggedIn()
    {
        return serveUntil([&] { return !m_server.messages().empty(); }) && m_server.isXteaOn();
    }

    // After loggedIn(): answers the login with the scene's game, its map and creatures, and serves
    // the connection until the program has said that the game started.
    bool enterScene()
    {
        m_server.send(m_scene.loginAnswer());
        m_server.send(m_scene.enterGame());
        m_server.send(m_scene.mapDescription());
        return serveUntil([&] { return m_child->output().find("game start\n") != std::string::npos; });
    }

    // The payload framed as the server frames it now.
    Bytes frame(const Bytes& payload) const
    {
        return gameserver::referenceServerFrame(Version, m_server.switches(), m_server.xteaKey(), payload, false);
    }

    Flood& flood() { return m_flood; }
    const testing_support::TempDir& dir() const { return m_dir; }
    testing_support::SpawnedProcess& child() { return *m_child; }

private:
    static gameserver::ServerSetup setup()
    {
        gameserver::ServerSetup setup;
        setup.clientVersion = Version;
        setup.checksum = true;
        setup.rsaXtea = true;
        return setup;
    }

    // Serves the connection and reads the program's output until `done` holds or 20 s have passed.
    bool serveUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            m_context.restart();
            m_context.poll();
            m_child->readFor(std::chrono::milliseconds(2));
        }
        return done();
    }

    testing_support::TempDir m_dir;
    gameserver::LoginKey m_key;
    asio::io_context m_context;
    gameserver::FakeGameServer m_server;
    gameserver::WorldScene m_scene;
    Flood m_flood;
    std::optional<testing_support::SpawnedProcess> m_child;
};

// 0xEF: the world time 12:30.
inline const gameserver::Bytes WorldTime{0xEF, 12, 30};

// 0x64 around the scene's player whose first 100 tiles hold 300 grounds each (a tile takes 256
// entries, its last 44 spill into the next one): every entry past "max-things" is an error line,
// 27,800 of them, each with its own position and stack position. The rest of the view is empty.
inline gameserver::Bytes crowdedMapDescription()
{
    using gameserver::WorldScene;
    gameserver::MsgBuilder b;
    b.u8(gameserver::MapDescriptionEncoder::MapDescription);
    b.position(WorldScene::PlayerStart.x, WorldScene::PlayerStart.y, WorldScene::PlayerStart.z);
    constexpr int Tiles = 100;
    for (int tile = 0; tile < Tiles; ++tile) {
        for (int thing = 0; thing < 300; ++thing)
            b.u16(uint16_t(WorldScene::FirstGroundId));
        b.u16(0xFF00);
    }
    // Eight floors of 18 x 14 positions, two taken by each crowded tile.
    const gameserver::MapGeometry view;
    gameserver::MapDescriptionEncoder::skipTiles(b, 8 * view.width() * view.height() - 2 * Tiles);
    return b.build();
}

// The payload of a frame whose read fails, different in every frame: an error message (0xED)
// whose text claims 400 bytes and carries 100, the frame's number among them.
inline gameserver::Bytes badRead(uint64_t number)
{
    gameserver::MsgBuilder b;
    b.u8(0xED).u8(1).u16(400).u64(number);
    for (int i = 0; i < 92; ++i)
        b.u8(uint8_t(number * 31 + i));
    return b.build();
}

// One write of a flood of failing reads: `BadReadsPerWrite` frames of badRead, numbered from
// `first` on.
constexpr uint64_t BadReadsPerWrite = 256;
inline gameserver::Bytes badReads(const HostileSession& session, uint64_t first)
{
    gameserver::Bytes frames;
    for (uint64_t i = 0; i < BadReadsPerWrite; ++i) {
        const gameserver::Bytes frame = session.frame(badRead(first + i));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

} // namespace program_test
