// Whole map views read into the map: a 0x64 view at floor 7 (8 floors of 18 x 14, 2016 positions,
// two to four things a tile: a ground, then plain and stackable items) written by the test server's
// encoder and handed to ProtocolGame::parseMessage, which empties and fills every tile of the real
// map. Beside it, the floor: the same bytes walked with the message getters in the reader's order
// (the skip counts, the look-ahead, the ids and the count bytes), building nothing. Both report
// messages per second; the reader's time over the floor's is the cost of making the tiles.
// The stream benchmarks add creatures: the same view with a monster on every fourth tile of floor 7,
// followed by one 0x6D move per monster (by its id, one square east), read through the dispatch
// without and with a script "onOpcode" hook that lets every message through, beside the bare walk
// of the same bytes (the creature blocks stepped over by their length).
#include "bench/BenchAssets.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/script/LuaInterface.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"
#include "game/session/Client.h"
#include "game/session/Game.h"
#include "game/session/ProtocolGame.h"
#include "tests/game/script/GameScriptRegistration.h"
#include "tests/support/TempDir.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/MapDescriptionEncoder.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/ThingFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gameserver::MapDescriptionEncoder;
using gameserver::MapGeometry;
using gameserver::MapThing;
using gameserver::ThingFixture;

constexpr uint16_t CentreX = 1000, CentreY = 1000;
constexpr uint8_t CentreZ = 7;

struct Setup
{
    testing_support::TempDir dir;
    std::string view;
    // The view with the monsters, then their moves.
    std::string stream;
    // Each monster one square back west and east again, after the stream.
    std::string moves;
    int monsters = 0;
    // The bytes of one monster's block, all of one length.
    size_t blockLength = 0;
    // Whether an item id carries a count byte, for the floor's walk.
    std::vector<bool> counted;
    ProtocolGamePtr protocol;
    // A view whose first 100 positions hold 300 grounds each, far past the tile's cap.
    std::string crowded;
};

// The game layer as the client starts it, the readers' catalogue loaded, and the view written once.
Setup& setup()
{
    static Setup* made = [] {
        auto* s = new Setup;
        // The program registers its script API once, on a fresh script state: a class an earlier
        // benchmark of the run registered in the current one would be made twice.
        g_lua.init();
        benchassets::mount(s->dir);
        s->dir.write("data/setup.qmml", "game\n  last-supported-version: 1500\n");
        // The typing icon every new creature takes, which the client's assets carry: without it each
        // monster of the stream would try and fail to read the file, a cost the client does not pay.
        s->dir.write("images/game/console/typing.png", sprfixtures::png(1, 1, {0, 0, 0, 255}));
        g_dispatcher.init();
        g_textDispatcher.init();
        gamescripttest::registerScriptApi();
        // The hook receives the message as a script object.
        netbindings::registerNetworkClasses();
        g_gameConfig.init();
        g_things.init();
        g_map.init();
        g_game.init();
        g_game.setProtocolVersion(1098);
        g_game.setClientVersion(1098);
        const ThingFixture fixture(1098);
        s->dir.write("things/fixture.dat", fixture.dat());
        if (!g_things.loadDat("/things/fixture"))
            std::abort();

        const uint16_t ground = fixture.itemWith(ThingAttr::Ground);
        const uint16_t stackable = fixture.itemWith(ThingAttr::Stackable);
        const uint16_t plain = ThingFixture::FirstItemId + 1000;
        MapDescriptionEncoder world;
        const auto& g = world.geometry();
        uint32_t random = 12345;
        for (int z = 0; z <= g.seaFloor; ++z) {
            const int offset = CentreZ - z;
            for (int x = 0; x < g.width(); ++x) {
                for (int y = 0; y < g.height(); ++y) {
                    random = random * 1664525u + 1013904223u;
                    std::vector<MapThing> things = {MapThing::item(ground)};
                    const int more = 1 + int(random >> 24) % 3;
                    for (int i = 0; i < more; ++i) {
                        if ((random >> (8 + i)) & 1)
                            things.push_back(MapThing::item(stackable, uint8_t(1 + i)));
                        else
                            things.push_back(MapThing::item(uint16_t(plain + i)));
                    }
                    world.setTile({uint16_t(CentreX - g.left + offset + x), uint16_t(CentreY - g.top + offset + y),
                                   uint8_t(z)},
                                  std::move(things));
                }
            }
        }
        gameserver::MsgBuilder message;
        world.mapDescription(message, {CentreX, CentreY, CentreZ});
        s->view.assign(message.build().begin(), message.build().end());

        // Monsters on every fourth square of floor 7 (offset 0), over the ground and under the items.
        const gameserver::CreatureLayout layout;
        std::vector<uint32_t> ids;
        for (int x = 0; x < g.width(); x += 2) {
            for (int y = 0; y < g.height(); y += 2) {
                gameserver::CreatureBlock monster;
                monster.id = 0x40000000u + uint32_t(ids.size());
                monster.type = 1;
                monster.name = "rat";
                const gameserver::Bytes block = monster.encode(layout);
                s->blockLength = block.size();
                const gameserver::MapPosition at{uint16_t(CentreX - g.left + x), uint16_t(CentreY - g.top + y), CentreZ};
                world.setTile(at, {MapThing::item(ground), MapThing::creature(block), MapThing::item(plain)});
                ids.push_back(monster.id);
            }
        }
        s->monsters = int(ids.size());
        gameserver::MsgBuilder stream;
        world.mapDescription(stream, {CentreX, CentreY, CentreZ});
        for (size_t i = 0; i < ids.size(); ++i) {
            const int x = int(i) / ((g.height() + 1) / 2) * 2;
            const int y = int(i) % ((g.height() + 1) / 2) * 2;
            stream.u8(0x6D).u16(0xFFFF).u32(ids[i]).position(uint16_t(CentreX - g.left + x + 1),
                                                               uint16_t(CentreY - g.top + y), CentreZ);
        }
        s->stream.assign(stream.build().begin(), stream.build().end());
        gameserver::MsgBuilder moves;
        for (const int step : {0, 1}) {
            for (size_t i = 0; i < ids.size(); ++i) {
                const int x = int(i) / ((g.height() + 1) / 2) * 2;
                const int y = int(i) % ((g.height() + 1) / 2) * 2;
                moves.u8(0x6D).u16(0xFFFF).u32(ids[i]).position(uint16_t(CentreX - g.left + x + step),
                                                                uint16_t(CentreY - g.top + y), CentreZ);
            }
        }
        s->moves.assign(moves.build().begin(), moves.build().end());

        const auto& types = g_things.getThingTypes(ThingCategory::Item);
        s->counted.resize(types.size());
        for (size_t id = 0; id < types.size(); ++id)
            s->counted[id] = types[id]->isStackable() || types[id]->isFluidContainer() || types[id]->isSplash() ||
                             types[id]->isChargeable();
        gameserver::MsgBuilder crowded;
        crowded.u8(MapDescriptionEncoder::MapDescription).position(CentreX, CentreY, CentreZ);
        constexpr int CrowdedTiles = 100;
        for (int tile = 0; tile < CrowdedTiles; ++tile) {
            for (int thing = 0; thing < 300; ++thing)
                crowded.u16(ground);
            crowded.u16(0xFF00);
        }
        // A tile ends after 256 entries, so each crowded run takes two positions.
        MapDescriptionEncoder::skipTiles(crowded, (g.seaFloor + 1) * g.width() * g.height() - 2 * CrowdedTiles);
        s->crowded.assign(crowded.build().begin(), crowded.build().end());
        s->protocol = std::make_shared<ProtocolGame>();
        return s;
    }();
    return *made;
}

// What a benchmark leaves when it ends: the game the first view started ended and the map emptied,
// with the events that raises run while the script classes are bound, as a later benchmark of the
// run (which may start the script state again, or change the client version) needs.
void leaveGame()
{
    g_game.processGameEnd();
    g_map.clean();
    g_dispatcher.poll();
    g_textDispatcher.poll();
}

void MapDescriptionIntoTheMap(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.view);
        s.protocol->parseMessage(msg);
        // The view's script events and the text clean-ups run after the packet, as in the client's loop.
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    if (g_map.getTile(Position(CentreX, CentreY, CentreZ))->getThingCount() < 2)
        state.SkipWithError("the view did not reach the map");
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(s.view.size());
    leaveGame();
}
BENCHMARK(MapDescriptionIntoTheMap)->Unit(benchmark::kMicrosecond);

// One view of 30,000 grounds on 100 crowded positions: the reading, the "too many things" lines
// (held back by the logger's bound) and the map's work on the things past each tile's cap.
void CrowdedMapDescriptionIntoTheMap(benchmark::State& state)
{
    Setup& s = setup();
    // The lines are held back and summarised as in the running client.
    g_logger.setRepeatsSummarised(true);
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.crowded);
        s.protocol->parseMessage(msg);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    // The first position of the view, on the centre's floor, took 256 of them.
    const TilePtr& first = g_map.getTile(Position(CentreX - MapGeometry().left, CentreY - MapGeometry().top, CentreZ));
    if (!first || first->getThingCount() != g_gameConfig.getTileMaxThings() + 1)
        state.SkipWithError("the crowded view did not reach the map");
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes"] = double(s.crowded.size());
    g_logger.flushRepeats(true);
    g_logger.setRepeatsSummarised(false);
    leaveGame();
}
BENCHMARK(CrowdedMapDescriptionIntoTheMap)->Unit(benchmark::kMillisecond);

// The reader's walk over a view with nothing made: the skip counts, the look-ahead, the ids and the
// count bytes; a creature block is stepped over by its length (no item id is the block's marker).
uint32_t walkView(InputMessage& msg, const Setup& s)
{
    const MapGeometry g = MapDescriptionEncoder().geometry();
    const int positions = (g.seaFloor + 1) * g.width() * g.height();
    uint32_t sum = msg.getU8();
    sum += msg.getU16() + msg.getU16() + msg.getU8();
    int skip = 0;
    for (int position = 0; position < positions; ++position) {
        if (skip > 0) {
            --skip;
            continue;
        }
        for (int entry = 0; entry < MapDescriptionEncoder::MaxTileEntries; ++entry) {
            const uint16_t ahead = msg.peekU16();
            if (ahead >= 0xFF00) {
                skip = msg.getU16() & 0xFF;
                break;
            }
            const uint16_t id = msg.getU16();
            sum += id;
            if (id == gameserver::CreatureBlock::New) {
                sum += msg.getU32();
                msg.skipBytes(uint16_t(s.blockLength - 6));
            } else if (id < s.counted.size() && s.counted[id]) {
                sum += msg.getU8();
            }
        }
    }
    return sum;
}

// The floor: the reader's walk over the same bytes with nothing made.
void MapDescriptionBareReading(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.view);
        benchmark::DoNotOptimize(walkView(*msg, s));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MapDescriptionBareReading)->Unit(benchmark::kMicrosecond);

// The protocol's script field "onOpcode": a function that lets the message through, or none.
void setOpcodeHook(const ProtocolGamePtr& protocol, bool set)
{
    g_lua.pushObject(protocol);
    g_lua.setGlobal("__benchProtocol");
    g_lua.loadBuffer(set ? "__benchProtocol.onOpcode = function(self, opcode, msg) return false end"
                         : "__benchProtocol.onOpcode = nil",
                     "@/bench.lua");
    if (g_lua.safeCall(0, 0) != 0)
        std::abort();
}

// Between rounds, untimed, the clock moves on in 16 ms frames with a poll each, as the client's
// loop runs, for a step and the server's beat: each walk ends and its events run instead of piling
// up in the dispatcher.
void runFrames()
{
    const MapGeometry g = MapDescriptionEncoder().geometry();
    const TilePtr& walker = g_map.getTile(Position(CentreX - g.left + 1, CentreY - g.top, CentreZ));
    const CreaturePtr creature = walker ? walker->getTopCreature() : nullptr;
    constexpr int64_t FrameMillis = 16;
    const int64_t stepMillis = creature ? int64_t(creature->getStepDuration()) : 1000;
    for (int64_t frame = 0; frame <= (stepMillis + ProtocolProfile::current().serverBeat) / FrameMillis; ++frame) {
        g_clock.setMicros(g_clock.micros() + FrameMillis * 1000);
        g_dispatcher.poll();
    }
}

// The view with its monsters and their moves through the dispatch; argument 1 sets the hook.
void ViewAndCreatureMovesIntoTheMap(benchmark::State& state)
{
    Setup& s = setup();
    setOpcodeHook(s.protocol, state.range(0) != 0);
    // What a new creature logs is not part of the measure.
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogLevel::Fatal);
    // The monsters are made once, before the measure: each round finds them known.
    auto first = std::make_shared<InputMessage>();
    first->setBuffer(s.stream);
    s.protocol->parseMessage(first);
    g_dispatcher.poll();
    runFrames();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.stream);
        s.protocol->parseMessage(msg);
        g_dispatcher.poll();
        g_textDispatcher.poll();
        state.PauseTiming();
        runFrames();
        state.ResumeTiming();
    }
    g_logger.setLevel(level);
    setOpcodeHook(s.protocol, false);
    const MapGeometry g = MapDescriptionEncoder().geometry();
    const TilePtr& moved = g_map.getTile(Position(CentreX - g.left + 1, CentreY - g.top, CentreZ));
    if (!moved || !moved->getTopCreature())
        state.SkipWithError("the moves did not reach the map");
    state.SetItemsProcessed(state.iterations());
    state.counters["messages"] = double(1 + s.monsters);
    state.counters["bytes"] = double(s.stream.size());
    leaveGame();
}
BENCHMARK(ViewAndCreatureMovesIntoTheMap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Only the moves, the monsters stepping west and back east, through the dispatch; argument 1 sets
// the hook. The messages are small, so that the hook's share of each shows.
void CreatureMovesIntoTheMap(benchmark::State& state)
{
    Setup& s = setup();
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogLevel::Fatal);
    auto first = std::make_shared<InputMessage>();
    first->setBuffer(s.stream);
    s.protocol->parseMessage(first);
    setOpcodeHook(s.protocol, state.range(0) != 0);
    runFrames();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.moves);
        s.protocol->parseMessage(msg);
        g_dispatcher.poll();
        state.PauseTiming();
        runFrames();
        state.ResumeTiming();
    }
    setOpcodeHook(s.protocol, false);
    g_logger.setLevel(level);
    const MapGeometry g = MapDescriptionEncoder().geometry();
    const TilePtr& moved = g_map.getTile(Position(CentreX - g.left + 1, CentreY - g.top, CentreZ));
    if (!moved || !moved->getTopCreature())
        state.SkipWithError("the moves did not reach the map");
    state.SetItemsProcessed(state.iterations() * 2 * s.monsters);
    leaveGame();
}
BENCHMARK(CreatureMovesIntoTheMap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The floor of the moves: their fields read.
void CreatureMovesBareReading(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.moves);
        uint32_t sum = 0;
        while (msg->getUnreadSize() > 0) {
            sum += msg->getU8() + msg->getU16() + msg->getU32();
            sum += msg->getU16() + msg->getU16() + msg->getU8();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 2 * s.monsters);
}
BENCHMARK(CreatureMovesBareReading)->Unit(benchmark::kMicrosecond);

// The floor of the stream: the view's walk stepping over each creature block by its length, then
// each move's fields.
void ViewAndCreatureMovesBareReading(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.stream);
        uint32_t sum = walkView(*msg, s);
        for (int move = 0; move < s.monsters; ++move) {
            sum += msg->getU8() + msg->getU16() + msg->getU32();
            sum += msg->getU16() + msg->getU16() + msg->getU8();
        }
        if (msg->getUnreadSize() != 0)
            state.SkipWithError("the walk did not end with the stream");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ViewAndCreatureMovesBareReading)->Unit(benchmark::kMicrosecond);

} // namespace
