// Whole-program tests of a game session: the real executable logs in to the fake game server of
// tools/gameserver, which drives the protocol step by step, and its start script says what the
// session shows.
#include "game/base/GameConst.h"
#include "engine/core/Const.h"
#include "tests/main/MapViewGeometry.h"
#include "tests/main/ProgramScreenshot.h"
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/FakeGameServer.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/WorldScene.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <asio.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <functional>
#include <map>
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

g_window.setTitle('@TITLE@')
local root = g_ui.displayUI('/scene')
local map = root:recursiveGetChildById('gameMapPanel')
local stamp = map:getChildById('stamp')
-- Only the tiles are under test: no names and bars over them.
map:setDrawNames(false)
map:setDrawHealthBars(false)
map:setDrawManaBar(false)

-- Scripts see a position that is no place as nil.
local function place(position) return position and position.x .. ' ' .. position.y .. ' ' .. position.z or 'none' end
-- A stage is a state of the screen that the test reads from screenshots. While one lasts, every
-- tick asks for a screenshot of its own name. The stamp, a child of the map, carries the stage's
-- colour from the tick after the one that saw the state: ticks run in distinct logic iterations,
-- so the interface showing the colour was prepared after a map that shows the state. Whatever
-- changes the screen ends the stage (or the state waiting for its tick) at once.
local stage = nil
local armed = nil
local stagesSeen = {}
local shots = 0
local function arm(name, colour)
  armed = {name = name, colour = colour}
  stagesSeen[name] = true
end
local function begin()
  stage = armed.name
  shots = 0
  stamp:setBackgroundColor(armed.colour)
  armed = nil
  say('stage ' .. stage)
end
local function pause()
  stage = nil
  armed = nil
  stamp:setBackgroundColor('@IDLE_STAMP@')
end
-- One screenshot at a time: the next is asked for once the last one's file is there, so the read-backs
-- never crowd the main thread's frames out.
local lastShot = nil
local function shoot()
  if not stage or not @SHOTS@ or (lastShot and not g_resources.fileExists('/' .. lastShot)) then return end
  shots = shots + 1
  lastShot = stage .. '-' .. shots .. '.png'
  g_app.doScreenshot(lastShot)
  say('shot ' .. lastShot)
end

local function groundAt(x, y, z)
  local tile = g_map.getTile({x = x, y = y, z = z})
  local ground = tile and tile:getGround()
  return ground and ground:getId() or 0
end

function g_game.onGameStart()
  local player = g_game.getLocalPlayer()
  map:followCreature(player)
  player.onPositionChange = function(creature, newPosition, oldPosition)
    pause()
    say('player moved to ' .. place(newPosition))
  end
  say('game start')
end
root.onKeyDown = function(widget, key, modifiers)
  if key == @KEY_UP@ then
    pause()
    say('walk ' .. tostring(g_game.walk(0)))
    return true
  end
  if key == @KEY_ESCAPE@ then
    g_app.exit()
    return true
  end
  if key == @KEY_Z@ then
    pause()
    local zoomed = map:zoomIn()
    local visible = map:getVisibleDimension()
    say('zoom ' .. tostring(zoomed) .. ' to ' .. map:getZoom() .. ', ' .. visible.width .. ' x ' .. visible.height)
    arm('zoomed', '@ZOOMED_STAMP@')
    return true
  end
  return false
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
  local player = g_game.getLocalPlayer()
  if armed then
    begin()
  elseif not stage and not stagesSeen.view and monsterMoves == 1 and monster and not monster:isWalking() and
      player and place(player:getPosition()) == '@PLAYER_START@' then
    arm('view', '@VIEW_STAMP@')
  elseif not stage and not stagesSeen.walked and player and place(player:getPosition()) == '@PLAYER_NORTH@' and
      not player:isWalking() then
    arm('walked', '@WALKED_STAMP@')
  end
  shoot()
end
g_dispatcher.cycleEvent(ticker, 10)
function g_game.onGameEnd()
  say('game end')
  g_app.exit()
end

@EXTRA@
@START@
)lua";

// The interface: a grey panel over the window with the game view at (40, 30), 482 x 354 pixels
// and lights on, and the stamp over the map's top-left corner, between the tile centres.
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
                                       "    margin-left: 40\n"
                                       "    draw-lights: true\n"
                                       "    UIWidget\n"
                                       "      id: stamp\n"
                                       "      size: 9 9\n"
                                       "      anchors.top: parent.top\n"
                                       "      anchors.left: parent.left\n"
                                       "      margin-top: 4\n"
                                       "      margin-left: 4\n"
                                       "      background-color: #c80000\n";

// The stamp colours of the stages, as the screenshot shows them (0xRRGGBBAA) and as the script sets them.
struct StampColour
{
    uint32_t rgba;
    const char* text;
};
constexpr StampColour IdleStamp{0xc80000ff, "#c80000"};
constexpr StampColour ViewStamp{0xc81000ff, "#c81000"};
constexpr StampColour WalkedStamp{0xc82000ff, "#c82000"};
constexpr StampColour ZoomedStamp{0xc83000ff, "#c83000"};

uint32_t packed(const WorldScene::Rgba& colour)
{
    return uint32_t(colour[0]) << 24 | uint32_t(colour[1]) << 16 | uint32_t(colour[2]) << 8 | uint32_t(colour[3]);
}

// The names of the files of a directory that were written whole (closed after writing, or renamed
// into place), as inotify reports them.
class WriteWatch
{
public:
    explicit WriteWatch(const std::filesystem::path& directory) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    bool written(const std::string& name)
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; m_fd >= 0 && (got = read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0)
                    m_written.insert(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_written.count(name) > 0;
    }

private:
    int m_fd;
    std::set<std::string> m_written;
};

// How the program comes to its session: logging in to the test's server (recorded under a name
// when one is given), or replaying a recording made so.
struct SessionStart
{
    enum class Kind
    {
        Login,
        Replay
    } kind = Kind::Login;
    std::string record;
    // Whether the stages ask for screenshots.
    bool shots = false;
    // Start script code of the test's own, run before the session starts; @...@ as in the script.
    std::string extra;
};

// A work directory with the scene's assets, interface and start script, the fake server on a port
// of the system's choice with the test's login key, and the program running on them. The test
// thread polls the server and reads the program's output in one loop.
class SceneSession
{
public:
    explicit SceneSession(const SessionStart& start = {}, const std::string& recording = {})
        : m_server(m_context, setup(), &m_key), m_title("game session test " + std::to_string(::getpid())),
          m_watch(m_dir.path())
    {
        writeGameSetup(m_dir);
        m_dir.write("things/scene.dat", m_scene.dat());
        m_dir.write("things/scene.spr", m_scene.spr());
        // Every creature loads the typing icon.
        m_dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {255, 255, 255, 255}));
        m_dir.write("scene.qmui", SceneInterface);
        if (!recording.empty())
            m_dir.write("records/" + start.record, recording);
        const std::string login = "g_game.loginWorld('1', 'secret', 'World', '127.0.0.1', " + number(m_server.port()) +
                                  ", 'Hero', '', '', '" + start.record + "')";
        const std::string replay = "g_game.playRecord('" + start.record + "')";
        std::string script = replaced(std::string(SayFunction) + SessionScript, "@EXTRA@", start.extra);
        const std::pair<std::string, std::string> values[] = {
            {"@TITLE@", m_title},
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
            {"@PLAYER_START@", "100 100 7"},
            {"@PLAYER_NORTH@", "100 99 7"},
            {"@KEY_UP@", number(int(Fw::Key::Up))},
            {"@KEY_Z@", number(int(Fw::Key::Z))},
            {"@KEY_ESCAPE@", number(int(Fw::Key::Escape))},
            {"@SHOTS@", start.shots ? "true" : "false"},
            {"@IDLE_STAMP@", IdleStamp.text},
            {"@VIEW_STAMP@", ViewStamp.text},
            {"@WALKED_STAMP@", WalkedStamp.text},
            {"@ZOOMED_STAMP@", ZoomedStamp.text},
            {"@START@", start.kind == SessionStart::Kind::Login ? login : replay},
        };
        for (const auto& [token, value] : values)
            script = replaced(script, token, value);
        m_dir.write("init.lua", script);
        withSmallTextures([&] { m_child.emplace(programPath(), std::vector<std::string>{}, m_dir.path()); });
    }

    gameserver::FakeGameServer& server() { return m_server; }
    WorldScene& scene() { return m_scene; }
    testing_support::SpawnedProcess& child() { return *m_child; }
    const gameserver::LoginKey& key() const { return m_key; }
    const testing_support::TempDir& dir() const { return m_dir; }
    const std::string& title() const { return m_title; }

    // Serves the connection and reads the program's output until `done` holds or 20 s have passed.
    // Answers the login and enters the scene's world; true once the start script says the game started.
    bool enterGame()
    {
        m_server.send(m_scene.loginAnswer());
        m_server.send(m_scene.enterGame());
        return untilSaid("game start\n");
    }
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

    // A screenshot of the stage that shows its state. The program draws the map and the interface one
    // after the other, so a frame may join a fresh interface to an older map: the shot taken is the
    // one after a shot that already showed the stage's stamp. Its read-back comes after the earlier
    // one, which already saw an interface prepared after a map with the state, so the frame it reads
    // was drawn entirely from such pools. Empty when the stage ends or the time runs out first.
    Screenshot stageShot(const std::string& stage, const StampColour& stamp)
    {
        bool stamped = false;
        for (int& shot = m_shots[stage];;) {
            ++shot;
            const std::string file = stage + "-" + std::to_string(shot) + ".png";
            if (!until([&] { return m_child->output().find("shot " + file + "\n") != std::string::npos; }) ||
                !until([&] { return m_watch.written(file); }))
                return {};
            Screenshot image = decodePng(m_dir.read(file));
            const bool shows = image.width > StampPoint.x && image.height > StampPoint.y &&
                               image.at(StampPoint.x, StampPoint.y) == stamp.rgba;
            if (stamped && shows)
                return image;
            stamped = shows;
        }
    }

    // The stamp's centre in the window: the map widget at (40, 30), the stamp 4 pixels inside it.
    static constexpr struct
    {
        int x, y;
    } StampPoint{40 + 4 + 4, 30 + 4 + 4};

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
    std::string m_title;
    WriteWatch m_watch;
    std::optional<testing_support::SpawnedProcess> m_child;
    // The last screenshot taken of each stage.
    std::map<std::string, int> m_shots;
};

// The game view widget of the scene's interface, and its defaults: zoom 11 at the aspect 15 / 11.
constexpr Box MapWidget{40, 30, 40 + 482 - 1, 30 + 354 - 1};
constexpr float DefaultAspect = 15.0f / 11.0f;

// What the scene shows at `position`, with the monster and the player where the test put them.
uint32_t expectedAt(int x, int y, const gameserver::MapPosition& player, const gameserver::MapPosition& monster)
{
    if (x == player.x && y == player.y)
        return packed(WorldScene::PlayerColour);
    if (x == monster.x && y == monster.y)
        return packed(WorldScene::MonsterColour);
    return packed(WorldScene::groundColour(x, y));
}

// Every tile of the view whose box lies inside the map area shows at its centre what the scene
// has there, the camera standing on the player.
testing::AssertionResult showsTheScene(const Screenshot& shot, const ViewGeometry& view,
                                       const gameserver::MapPosition& player, const gameserver::MapPosition& monster)
{
    int checked = 0;
    for (int dy = -view.visibleHeight / 2 - 1; dy <= view.visibleHeight / 2 + 1; ++dy)
        for (int dx = -view.visibleWidth / 2 - 1; dx <= view.visibleWidth / 2 + 1; ++dx) {
            const Box box = view.tile(dx, dy);
            if (box.x1 < view.rect.x1 || box.y1 < view.rect.y1 || box.x2 > view.rect.x2 || box.y2 > view.rect.y2)
                continue;
            const int x = (box.x1 + box.x2) / 2;
            const int y = (box.y1 + box.y2) / 2;
            const uint32_t expected = expectedAt(player.x + dx, player.y + dy, player, monster);
            ++checked;
            if (shot.at(x, y) != expected)
                return testing::AssertionFailure()
                       << "tile (" << player.x + dx << ", " << player.y + dy << ") at (" << x << ", " << y
                       << "): " << std::hex << shot.at(x, y) << ", expected " << expected;
        }
    if (checked < (view.visibleWidth - 2) * (view.visibleHeight - 2))
        return testing::AssertionFailure() << "only " << checked << " whole tiles inside the map area";
    return testing::AssertionSuccess() << checked << " tiles";
}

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

    ASSERT_TRUE(session.enterGame()) << session.child().output();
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

// The widgets' update before the pool jobs is installed in the program: a creature widget showing
// the world's monster marks it with its image colour, which nothing but that update gives the
// monster while the interface is prepared in a pool job beside the map.
TEST(GameSessionProgram, CreatureWidgetMarksTheWorldCreatureItShows)
{
    SessionStart start;
    start.extra = R"lua(
local mapKnown = g_game.onMapKnown
function g_game.onMapKnown()
  mapKnown()
  local monster = g_map.getCreatureById(@MONSTER_ID@)
  local portrait = UICreature.create()
  root:addChild(portrait)
  portrait:setCreature(monster)
  portrait:setImageColor('#ff0000')
  say('portrait shows the monster, marked ' .. tostring(monster:isMarked()))
  local said = false
  portraitWatch = function()
    if not said and monster:isMarked() then
      said = true
      say('monster marked by the portrait')
    end
  end
  g_dispatcher.cycleEvent(portraitWatch, 10)
end
)lua";
    SceneSession session(start);
    gameserver::FakeGameServer& server = session.server();
    ASSERT_TRUE(session.until([&] { return !server.messages().empty(); })) << session.child().output();
    ASSERT_TRUE(session.enterGame()) << session.child().output();
    server.send(session.scene().mapDescription());
    ASSERT_TRUE(session.untilSaid("portrait shows the monster, marked false\n")) << session.child().output();
    ASSERT_TRUE(session.untilSaid("monster marked by the portrait\n")) << session.child().output();

    server.hangUp();
    EXPECT_EQ(session.child().waitForExit(), 0) << session.child().output();
    EXPECT_EQ(session.child().output().find("ERROR"), std::string::npos) << session.child().output();
}

namespace {

// The last message the server received whose first byte is `opcode`, or none.
std::optional<Bytes> lastWithOpcode(const gameserver::FakeGameServer& server, uint8_t opcode)
{
    std::optional<Bytes> found;
    for (const std::optional<Bytes>& message : server.messages())
        if (message && !message->empty() && message->front() == opcode)
            found = message;
    return found;
}

} // namespace

// The store through the fake server: the game start opens it, the categories (with the coin
// balance that precedes them at this version) reach the scripts grouped, the page the scripts ask
// for next comes back as one offer page with its sub-offer.
TEST(GameSessionProgram, TheStoreShowsTheCategoriesAndThePageTheScriptsAskFor)
{
    SessionStart start;
    start.extra = R"lua(
local gameStart = g_game.onGameStart
function g_game.onGameStart()
  gameStart()
  g_game.openStore(0, '')
end
function g_game.onResourcesBalanceChange(balance, old, kind)
  say('balance ' .. kind .. ' ' .. balance .. ' from ' .. old)
end
function g_game.onParseStoreGetCategories(categories)
  local names = {}
  for _, category in ipairs(categories) do
    names[#names + 1] = category.name .. (category.parent and (' in ' .. category.parent) or '') ..
                        ' (' .. #category.subCategories .. ')'
  end
  say('store categories ' .. table.concat(names, ', '))
  g_game.requestStoreOffers('Mounts', '', 0, 0)
end
function g_game.onParseStoreCreateProducts(page)
  local offer = page.offers[1]
  local sub = offer.subOffers[1]
  say('store page ' .. page.categoryName .. ': ' .. #page.offers .. ' offer, ' .. offer.id .. ' ' .. offer.name ..
      ' for ' .. offer.price .. ' with ' .. offer.icon .. ', ' .. #offer.subOffers .. ' sub-offer ' .. sub.name ..
      ' of ' .. sub.parent)
end
)lua";
    SceneSession session(start);
    gameserver::FakeGameServer& server = session.server();
    ASSERT_TRUE(session.until([&] { return !server.messages().empty(); })) << session.child().output();
    ASSERT_TRUE(session.enterGame()) << session.child().output();
    // Without StoreOpenArguments the request is the opcode alone.
    ASSERT_TRUE(session.until([&] { return lastWithOpcode(server, 0xFA).has_value(); })) << session.child().output();
    EXPECT_EQ(*lastWithOpcode(server, 0xFA), Bytes{0xFA});

    MsgBuilder categories;
    categories.u8(0xFB).u8(1).u32(250).u32(30).u16(3);
    categories.string("Mounts").string("dropped").u8(1).string("mounts.png").string("");
    categories.string("Horses").string("dropped").u8(0).string("Mounts");
    categories.string("Boosts").string("dropped").u8(0).string("");
    server.send(categories.build());
    ASSERT_TRUE(session.untilSaid("store categories Mounts (1), Horses in Mounts (0), Boosts (0)\n"))
        << session.child().output();
    ASSERT_TRUE(session.until([&] { return lastWithOpcode(server, 0xFB).has_value(); })) << session.child().output();
    EXPECT_EQ(*lastWithOpcode(server, 0xFB), MsgBuilder().u8(0xFB).u8(2).string("Mounts").string("").u8(0).u8(0).build());

    MsgBuilder page;
    page.u8(0xFC).string("Mounts").u16(1);
    page.u32(5).string("Horse").string("fast").u32(250).u8(0).u8(0);
    page.u8(2).string("one.png").string("two.png");
    page.u16(1).string("Small").string("a small one").u8(1).string("s.png").string("Mounts");
    server.send(page.build());
    ASSERT_TRUE(session.untilSaid("store page Mounts: 1 offer, 5 Horse for 250 with two.png, 1 sub-offer Small of "
                                  "Mounts\n"))
        << session.child().output();

    server.hangUp();
    EXPECT_EQ(session.child().waitForExit(), 0) << session.child().output();
    const std::string& output = session.child().output();
    EXPECT_TRUE(appearInOrder(output, {"game start\n", "balance 90 250 from 0\n", "balance 91 30 from 0\n",
                                       "store categories", "store page", "game end\n"}))
        << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
}

namespace {

// Presses and releases a key through XTest.
void tap(Display* display, KeySym keysym)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
    XSync(display, False);
}

size_t countOpcode(const gameserver::FakeGameServer& server, uint8_t opcode)
{
    size_t found = 0;
    for (const std::optional<Bytes>& message : server.messages())
        found += message && !message->empty() && message->front() == opcode ? 1 : 0;
    return found;
}

constexpr uint32_t Black = 0x000000ff;
constexpr uint32_t Panel = 0x404040ff;

// The black frame lies one pixel outside the map area all round, the panel beyond it.
testing::AssertionResult framed(const Screenshot& shot, const Box& rect)
{
    const struct
    {
        int x, y;
        uint32_t expected;
    } probes[] = {
        {rect.x1 - 1, (rect.y1 + rect.y2) / 2, Black},
        {rect.x2 + 1, (rect.y1 + rect.y2) / 2, Black},
        {(rect.x1 + rect.x2) / 2, rect.y1 - 1, Black},
        {(rect.x1 + rect.x2) / 2, rect.y2 + 1, Black},
        {rect.x1 - 1, rect.y1 - 1, Black},
        {rect.x2 + 1, rect.y2 + 1, Black},
        {rect.x1 - 2, (rect.y1 + rect.y2) / 2, Panel},
        {rect.x2 + 2, (rect.y1 + rect.y2) / 2, Panel},
        {(rect.x1 + rect.x2) / 2, rect.y1 - 2, Panel},
        {(rect.x1 + rect.x2) / 2, rect.y2 + 2, Panel},
    };
    for (const auto& probe : probes)
        if (shot.at(probe.x, probe.y) != probe.expected)
            return testing::AssertionFailure() << "(" << probe.x << ", " << probe.y << "): " << std::hex
                                               << shot.at(probe.x, probe.y) << ", expected " << probe.expected;
    return testing::AssertionSuccess();
}

// The recording up to the server's answer to the walk, held open by the world light sent again ten
// minutes later, so that the replay shows the scene before the walk for as long as the test looks.
std::string heldBeforeTheWalk(const std::string& recording)
{
    const std::string walkAnswer = "6d640064000701640063";
    const std::string light = "82ffd7";
    std::string kept;
    std::string lightLine;
    long long last = 0;
    size_t from = 0;
    while (from < recording.size()) {
        size_t end = recording.find('\n', from);
        end = end == std::string::npos ? recording.size() : end;
        const std::string line = recording.substr(from, end - from);
        from = end + 1;
        std::istringstream fields(line);
        std::string direction, hex;
        long long time = 0;
        fields >> direction >> time >> hex;
        if (direction == "<" && hex.find(walkAnswer) != std::string::npos)
            break;
        if (direction == "<" && lightLine.empty() && hex.find(light) != std::string::npos)
            lightLine = hex;
        last = time;
        kept += line + "\n";
    }
    if (lightLine.empty())
        return {};
    return kept + "< " + std::to_string(last + 600000) + " " + lightLine + "\n";
}

} // namespace

// The whole session in the real window, read back from the program's own screenshots: after the
// server's light, view and monster move every tile lies where the widget's and the map view's
// arithmetic put it, the monster on its new tile, the frame one pixel outside the map and the
// child over it; an Up press through XTest reaches the server as one step north, whose answer
// moves the view one row north; zoomIn grows the tiles as 13 x 9 predicts. The session's recording
// replayed shows the same pixels as the session up to the walk.
TEST(X11GameSessionProgram, TheWindowShowsTheWorldAndTheUpKeyWalksThePlayer)
{
    const std::string record = "scene.record";
    SceneSession session({SessionStart::Kind::Login, record, true});
    gameserver::FakeGameServer& server = session.server();
    WorldScene& scene = session.scene();
    testing_support::SpawnedProcess& child = session.child();
    ASSERT_TRUE(session.until([&] { return !server.messages().empty(); })) << child.output();
    server.send(scene.loginAnswer());
    server.send(scene.enterGame());
    ASSERT_TRUE(session.untilSaid("game start\n")) << child.output();
    server.send(scene.worldLight());
    server.send(scene.mapDescription());
    ASSERT_TRUE(session.untilSaid("map known: ")) << child.output();
    server.send(scene.monsterMove());

    // The view around the player at the default zoom: 15 x 11 tiles of 32 pixels in 480 x 352.
    const ViewGeometry view(MapWidget, 11, DefaultAspect);
    ASSERT_EQ(view.rect.x1, 41);
    ASSERT_EQ(view.rect.width(), 480);
    ASSERT_EQ(view.rect.height(), 352);
    const Screenshot shown = session.stageShot("view", ViewStamp);
    ASSERT_GT(shown.width, 0) << child.output();
    EXPECT_TRUE(showsTheScene(shown, view, WorldScene::PlayerStart, WorldScene::MonsterEnd));
    const Box left = view.tile(WorldScene::MonsterStart.x - WorldScene::PlayerStart.x,
                               WorldScene::MonsterStart.y - WorldScene::PlayerStart.y);
    EXPECT_EQ(shown.at(left.x1 + 16, left.y1 + 16),
              packed(WorldScene::groundColour(WorldScene::MonsterStart.x, WorldScene::MonsterStart.y)));
    EXPECT_TRUE(framed(shown, view.rect));
    // The child over the map's corner, the map right beside it.
    EXPECT_EQ(shown.at(44, 34), ViewStamp.rgba);
    EXPECT_EQ(shown.at(52, 42), ViewStamp.rgba);
    EXPECT_EQ(shown.at(53, 42), packed(WorldScene::groundColour(93, 95)));

    // The Up key: one step north to the server, whose answer moves the player and the view.
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, session.title());
    ASSERT_NE(window, 0u) << child.output();
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    tap(display, XK_Up);
    ASSERT_TRUE(session.untilSaid("walk true\n")) << child.output();
    ASSERT_TRUE(session.until([&] { return countOpcode(server, 0x65) > 0; })) << child.output();
    server.send(scene.playerStepNorth());
    const Screenshot walked = session.stageShot("walked", WalkedStamp);
    ASSERT_GT(walked.width, 0) << child.output();
    EXPECT_TRUE(showsTheScene(walked, view, WorldScene::PlayerNorth, WorldScene::MonsterEnd));
    EXPECT_EQ(countOpcode(server, 0x65), 1u);

    // Zoomed in to 9 rows: 13 x 9 tiles scaled into the narrower map area.
    tap(display, XK_z);
    ASSERT_TRUE(session.untilSaid("zoom true to 9, 13 x 9\n")) << child.output();
    const Screenshot zoomed = session.stageShot("zoomed", ZoomedStamp);
    ASSERT_GT(zoomed.width, 0) << child.output();
    const ViewGeometry closer(MapWidget, 9, DefaultAspect);
    ASSERT_EQ(closer.rect.width(), 469);
    EXPECT_TRUE(showsTheScene(zoomed, closer, WorldScene::PlayerNorth, WorldScene::MonsterEnd));
    EXPECT_TRUE(framed(zoomed, closer.rect));
    // The centre tile, the player's, reaches from edge to edge of its predicted box and no further.
    const Box centre = closer.tile(0, 0);
    EXPECT_EQ(centre.width(), 39);
    const uint32_t player = packed(WorldScene::PlayerColour);
    const int middleX = (centre.x1 + centre.x2) / 2;
    const int middleY = (centre.y1 + centre.y2) / 2;
    EXPECT_EQ(zoomed.at(centre.x1 + 1, middleY), player);
    EXPECT_EQ(zoomed.at(centre.x2 - 1, middleY), player);
    EXPECT_EQ(zoomed.at(middleX, centre.y1 + 1), player);
    EXPECT_EQ(zoomed.at(middleX, centre.y2 - 1), player);
    EXPECT_EQ(zoomed.at(centre.x1 - 2, middleY), packed(WorldScene::groundColour(99, 99)));
    EXPECT_EQ(zoomed.at(centre.x2 + 2, middleY), packed(WorldScene::groundColour(101, 99)));
    EXPECT_EQ(zoomed.at(middleX, centre.y1 - 2), packed(WorldScene::groundColour(100, 98)));
    EXPECT_EQ(zoomed.at(middleX, centre.y2 + 2), packed(WorldScene::groundColour(100, 100)));
    XCloseDisplay(display);

    server.hangUp();
    ASSERT_EQ(child.waitForExit(), 0) << child.output();
    EXPECT_EQ(child.output().find("ERROR"), std::string::npos) << child.output();

    // The recording replayed up to the walk: the same frame as the session's.
    const std::string recording = heldBeforeTheWalk(session.dir().read("records/" + record));
    ASSERT_FALSE(recording.empty()) << session.dir().read("records/" + record);
    SceneSession replay({SessionStart::Kind::Replay, record, true}, recording);
    const Screenshot replayed = replay.stageShot("view", ViewStamp);
    ASSERT_GT(replayed.width, 0) << replay.child().output();
    EXPECT_EQ(replayed.width, shown.width);
    EXPECT_EQ(replayed.height, shown.height);
    EXPECT_TRUE(replayed.pixels == shown.pixels);
    Display* replayDisplay = openDisplay();
    ASSERT_NE(replayDisplay, nullptr);
    const Window replayWindow = findWindow(replayDisplay, replay.title());
    ASSERT_NE(replayWindow, 0u) << replay.child().output();
    XSetInputFocus(replayDisplay, replayWindow, RevertToPointerRoot, CurrentTime);
    tap(replayDisplay, XK_Escape);
    XCloseDisplay(replayDisplay);
    EXPECT_EQ(replay.child().waitForExit(), 0) << replay.child().output();
}
