// Whole map views read into the map: a 0x64 view at floor 7 (8 floors of 18 x 14, 2016 positions,
// two to four things a tile: a ground, then plain and stackable items) written by the test server's
// encoder and handed to ProtocolGame::parseMessage, which empties and fills every tile of the real
// map. Beside it, the floor: the same bytes walked with the message getters in the reader's order
// (the skip counts, the look-ahead, the ids and the count bytes), building nothing. Both report
// messages per second; the reader's time over the floor's is the cost of making the tiles.
#include "bench/BenchAssets.h"

#include "engine/core/EventDispatcher.h"
#include "engine/net/InputMessage.h"
#include "game/assets/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/session/Client.h"
#include "game/session/Game.h"
#include "game/session/ProtocolGame.h"
#include "tests/support/TempDir.h"
#include "tools/gameserver/MapDescriptionEncoder.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/ThingFixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using gameserver::MapDescriptionEncoder;
using gameserver::MapThing;
using gameserver::ThingFixture;

constexpr uint16_t CentreX = 1000, CentreY = 1000;
constexpr uint8_t CentreZ = 7;

struct Setup
{
    testing_support::TempDir dir;
    std::string view;
    // Whether an item id carries a count byte, for the floor's walk.
    std::vector<bool> counted;
    ProtocolGamePtr protocol;
};

// The game layer as the client starts it, the readers' catalogue loaded, and the view written once.
Setup& setup()
{
    static Setup* made = [] {
        auto* s = new Setup;
        benchassets::mount(s->dir);
        s->dir.write("data/setup.qmml", "game\n  last-supported-version: 1500\n");
        g_dispatcher.init();
        g_textDispatcher.init();
        Client::registerLuaFunctions();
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

        const auto& types = g_things.getThingTypes(ThingCategory::Item);
        s->counted.resize(types.size());
        for (size_t id = 0; id < types.size(); ++id)
            s->counted[id] = types[id]->isStackable() || types[id]->isFluidContainer() || types[id]->isSplash() ||
                             types[id]->isChargeable();
        s->protocol = std::make_shared<ProtocolGame>();
        return s;
    }();
    return *made;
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
}
BENCHMARK(MapDescriptionIntoTheMap)->Unit(benchmark::kMicrosecond);

// The floor: the reader's walk over the same bytes with nothing made.
void MapDescriptionBareReading(benchmark::State& state)
{
    Setup& s = setup();
    const auto& g = MapDescriptionEncoder().geometry();
    const int positions = (g.seaFloor + 1) * g.width() * g.height();
    for (auto _ : state) {
        auto msg = std::make_shared<InputMessage>();
        msg->setBuffer(s.view);
        uint32_t sum = msg->getU8();
        sum += msg->getU16() + msg->getU16() + msg->getU8();
        int skip = 0;
        for (int position = 0; position < positions; ++position) {
            if (skip > 0) {
                --skip;
                continue;
            }
            for (int entry = 0; entry < MapDescriptionEncoder::MaxTileEntries; ++entry) {
                const uint16_t ahead = msg->peekU16();
                if (ahead >= 0xFF00) {
                    skip = msg->getU16() & 0xFF;
                    break;
                }
                const uint16_t id = msg->getU16();
                sum += id;
                if (id < s.counted.size() && s.counted[id])
                    sum += msg->getU8();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MapDescriptionBareReading)->Unit(benchmark::kMicrosecond);

} // namespace
