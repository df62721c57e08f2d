// Feeds any bytes to the game protocol's dispatch on a logged-in session (a replay of an empty
// recording, so that the protocol holds the session's local player) over the thing catalogue of
// the readers' tests, in which every item id a message meets is valid. The input's first byte picks
// the client and protocol version among the thresholds the message layouts turn on, the next 16
// bytes are the 128 feature switches, the rest is a series of server packets, each as a u16 length
// (little-endian), one byte of clock steps of 50 ms to move the frame clock on by after the packet,
// and the packet's bytes (a length past the end takes what is left). Between packets the dispatchers
// run what is due, so that a packet meets what the ones before it left behind: walks, missiles and
// texts in flight, known creatures, expiring events. Every failure must stay inside
// the dispatch: nothing may escape parseMessage, the session keeps running, and the next input
// starts from a fresh session. Before the packet the map holds a small world around the local
// player (ground, a stack of items, a monster), so that the map, thing and creature readers meet known
// creatures and full tiles. The player's requests then act on what the packet built (the things and
// creatures on the player's tile, its outfit) under the same switches.

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/NetworkContext.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/session/Client.h"
#include "game/session/Game.h"
#include "game/session/ProtocolGame.h"
#include "game/world/Item.h"
#include "game/world/LocalPlayer.h"
#include "game/world/Monster.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tools/gameserver/ThingFixture.h"

#include <physfs.h>
#include <sanitizer/lsan_interface.h>

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The versions at which some message layout changes, and the ones on either side. Later bands
// join at the end so that the seeds keep their versions.
constexpr std::array<uint16_t, 70> Versions = {740,  750,  839,  840,  849,  850,  862,  863,  1053, 1054, 1057, 1058,
                                               1200, 1280, 1281, 1309, 1310, 1319, 1320, 1332, 1333, 1334, 1404, 1405,
                                               899,  900,  972,  973,  1339, 1340, 1059, 1075, 1076, 1202, 1203, 1096,
                                               1097, 1199, 1315, 1316, 1331, 970,  971,  1009, 1010, 1036, 1041, 1055,
                                               1100, 1101, 1290, 1291, 1299, 1300, 1311, 1250, 1251, 1409, 1410,
                                               1149, 1150, 1229, 1230, 949,  950,  980,  981,  1269, 1270, 1282};

// The world before each packet; the seeds' map descriptions are written around the same centre with
// the same ids (tools/fuzz/FuzzSeeds.cpp).
const Position Centre(100, 100, 7);
constexpr uint32_t PlayerId = 0x10000001;
constexpr uint32_t MonsterId = 0x40000001;
uint16_t groundId = 0;
uint16_t stackableId = 0;

// Before the first input, so that what lives for the whole run is not taken for a leak of one.
void setUp()
{
    // The replayed login's cast errors and the like are not what the harness looks at.
    std::cerr.rdbuf(nullptr);
    char pattern[] = "/tmp/protocol-game-fuzz.XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root)
        std::abort();
    std::filesystem::create_directories(std::filesystem::path(root) / "data");
    std::filesystem::create_directories(std::filesystem::path(root) / "records");
    // Every version of Versions is supported.
    std::ofstream(std::filesystem::path(root) / "data" / "setup.qmml") << "game\n  last-supported-version: 1410\n";
    std::ofstream(std::filesystem::path(root) / "records" / "empty.rec");

    g_dispatcher.init();
    g_textDispatcher.init();
    g_lua.init();
    std::atexit([] { g_lua.closeState(); });
    // As the application does at exit: events still scheduled (a creature's walk checks, say) go
    // with their closures, which may hold the objects that hold the events. Registered after the
    // script state's close, so it runs before it.
    std::atexit([] {
        g_dispatcher.shutdown();
        g_textDispatcher.shutdown();
    });
    PHYSFS_init(nullptr);
    g_resources.addSearchPath(std::string(root) + "/", false);
    g_resources.setWriteDir(root);
    gamescripttest::registerScriptApi();
    g_gameConfig.init();
    g_things.init();
    g_map.init();
    g_game.init();
    // The readers get past their items; the item flags of the catalogue do not depend on the
    // version the inputs pick.
    g_game.setClientVersion(1098);
    const gameserver::ThingFixture fixture(1098);
    std::ofstream(std::filesystem::path(root) / "fixture.dat", std::ios::binary) << fixture.dat();
    if (!g_things.loadDat("/fixture"))
        std::abort();
    groundId = fixture.itemWith(ThingAttr::Ground);
    stackableId = fixture.itemWith(ThingAttr::Stackable);
}

// Ground under the 3 x 3 square around the centre, a stack on the player's tile, the local player
// (known by its id) in the middle and a monster east of it; the map's centre on the player.
void placeWorld(const LocalPlayerPtr& player)
{
    g_map.setCentralPosition(Centre);
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy)
            g_map.addThing(Item::create(groundId), Position(Centre.x + dx, Centre.y + dy, Centre.z));
    }
    const ItemPtr stack = Item::create(stackableId);
    stack->setCount(5);
    g_map.addThing(stack, Centre);
    g_map.addThing(Item::create(20000), Centre);
    if (player) {
        player->setId(PlayerId);
        g_map.addCreature(player);
        g_map.addThing(player, Centre);
    }
    const auto monster = std::make_shared<Monster>();
    monster->setId(MonsterId);
    monster->setName("rat");
    g_map.addCreature(monster);
    g_map.addThing(monster, Position(Centre.x + 1, Centre.y, Centre.z));
}

void drain()
{
    for (int pass = 0; pass < 100; ++pass) {
        g_ioService.restart();
        if (g_ioService.poll() == 0)
            break;
    }
    g_dispatcher.poll();
    g_textDispatcher.poll();
}

// Requests about the world the packet described; none may fail, whatever the things are.
void act()
{
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    if (!player)
        return;
    const Position here = player->getPosition();
    g_game.walk(Qmr::Direction::North);
    g_game.autoWalk({Qmr::Direction::East, Qmr::Direction{9}}, here);
    g_game.changeOutfit(player->getOutfit());
    const TilePtr tile = g_map.getTile(here);
    if (!tile)
        return;
    // A copy: the requests' events may change the tile.
    const std::vector<ThingPtr> things = tile->getThings();
    for (const ThingPtr& thing : things) {
        g_game.look(thing, true);
        g_game.move(thing, here.translatedToDirection(Qmr::Direction::South), 0);
        g_game.rotate(thing);
        g_game.use(thing);
        if (thing->isItem()) {
            const auto item = std::static_pointer_cast<Item>(thing);
            g_game.useWith(item, player);
            g_game.equipItem(item);
            g_game.requestItemInfo(item, 0);
            g_game.open(item, nullptr);
            g_game.inspectNpcTrade(item);
            g_game.sellItem(item, 1, false);
            g_game.requestTrade(item, player);
            g_game.sendQuickLoot(1, item);
            g_game.createMarketOffer(0, static_cast<uint16_t>(item->getId()), 1, 1, 1, 0);
        } else if (thing->isCreature()) {
            const auto creature = std::static_pointer_cast<Creature>(thing);
            g_game.attack(creature);
            g_game.follow(creature);
        }
    }
    g_game.stop();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // What the script API's registration allocates is reachable only from the script engine's own
    // heap, which the leak checker does not scan: it lives for the whole run and is no leak.
    __lsan_disable();
    setUp();
    __lsan_enable();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 17)
        return 0;

    const uint16_t version = Versions[data[0] % Versions.size()];
    g_game.setProtocolVersion(version);
    g_game.setClientVersion(version);
    for (int bit = 0; bit < 128; ++bit)
        g_game.setFeature(static_cast<Qmr::GameFeature>(bit), (data[1 + bit / 8] >> (bit % 8)) & 1);

    g_game.playRecord("empty.rec");
    // A login the switches make impossible (RsaXteaLogin without a key) has already ended the attempt.
    const ProtocolGamePtr protocol = g_game.getProtocolGame();
    if (!protocol) {
        drain();
        return 0;
    }
    placeWorld(g_game.getLocalPlayer());
    size_t at = 17;
    while (at + 3 <= size) {
        const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 3);
        const int steps = data[at + 2];
        at += 3;
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(std::string(reinterpret_cast<const char*>(data + at), length));
        at += length;
        protocol->parseMessage(msg);
        g_clock.setMicros(g_clock.micros() + int64_t(steps) * 50'000);
        drain();
        // A packet may have ended the session (a hang-up, a death with a logout).
        if (g_game.getProtocolGame() != protocol)
            break;
    }
    act();

    g_game.forceLogout();
    g_game.cancelLogin();
    // The clock stands still between inputs; moving it on lets what the input scheduled run now (a
    // player's pending position check holds the player until it runs), and what those events
    // schedule in turn.
    for (int pass = 0; pass < 4; ++pass) {
        g_clock.setMicros(g_clock.micros() + 60'000'000);
        drain();
    }
    // Cleaning the map posts the creatures' disappearance. It runs now, with what it posts in turn,
    // not in the next input nor, after the last one, in the exit handler: exit destroys the
    // thread-locals and the statics made since the handler's registration before the handler
    // runs, and the events' script calls use both.
    g_map.clean();
    for (int pass = 0; pass < 100; ++pass) {
        const uint64_t ran = g_dispatcher.ranCount() + g_textDispatcher.ranCount();
        drain();
        if (g_dispatcher.ranCount() + g_textDispatcher.ranCount() == ran)
            break;
    }
    g_lua.collectGarbage();
    if (g_game.isOnline() || g_game.getProtocolGame())
        std::abort();
    return 0;
}
