// The market browse's per-offer event: ProtocolGame::readMarketOffer over 10,000 offers of an item's
// browse at client version 1281 (u64 prices, a player name each), each raising "onMarketReadOffer"
// of "g_game" into an empty script function. Beside it, the floor: the same bytes read with the
// message getters and, per offer, a raw lua_pcall of the same empty function (held in the registry)
// with the same ten values pushed through the Lua C API. Both report offers (events) per second; the
// reader's time over the floor's is the cost of the event machinery.

#include "engine/net/InputMessage.h"
#include "engine/script/LuaInterface.h"
#include "game/session/FeatureRecords.h"
#include "game/session/Game.h"
#include "game/session/ProtocolGame.h"
#include "tools/gameserver/MsgBuilder.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr uint16_t Version = 1281;
// The browse kind is the item id itself: its offers carry no item but a player name.
constexpr uint16_t ItemId = 3031;
// Offers per message (28 bytes each, well inside one message) and passes over it per iteration.
constexpr int OffersPerMessage = 1000;
constexpr int Passes = 10;
constexpr int OffersPerIteration = OffersPerMessage * Passes;

class ScriptState
{
public:
    ScriptState()
    {
        g_lua.init();
        g_game.setClientVersion(Version);
        g_lua.loadBuffer("g_game = g_game or {} function g_game.onMarketReadOffer() end", "@/bench.lua");
        if (g_lua.safeCall(0, 0) != 0)
            std::abort();
    }
    ~ScriptState()
    {
        g_game.setClientVersion(0);
        g_lua.closeState();
    }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;
};

// The offers of one message, as the browse carries them after its counts.
std::string offers()
{
    gameserver::MsgBuilder b;
    for (int i = 0; i < OffersPerMessage; ++i)
        b.u32(1700000000u + uint32_t(i))
            .u16(uint16_t(i))
            .u16(uint16_t(1 + i % 100))
            .u64(1000000ull + uint64_t(i) * 7)
            .string("Player" + std::to_string(1000 + i % 9000));
    const gameserver::Bytes& bytes = b.build();
    return std::string(bytes.begin(), bytes.end());
}

void MarketReadOfferEvents(benchmark::State& state)
{
    const ScriptState script;
    const std::string bytes = offers();
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(bytes);
    const uint16_t start = msg->getReadPos();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < Passes; ++pass) {
            msg->setReadPos(start);
            for (int i = 0; i < OffersPerMessage; ++i)
                sum += ProtocolGame::readMarketOffer(msg, 0, ItemId).amount;
        }
    }
    benchmark::DoNotOptimize(sum);
    if (g_lua.stackSize() != 0)
        state.SkipWithError("the event left values on the script stack");
    state.SetItemsProcessed(state.iterations() * OffersPerIteration);
}
BENCHMARK(MarketReadOfferEvents)->Unit(benchmark::kMillisecond);

// The floor: the same reads and, per offer, the handler and ten values pushed raw and called with
// lua_pcall, no lookup by name, no error handler.
void MarketReadOfferRawPcallFloor(benchmark::State& state)
{
    const ScriptState script;
    lua_State* L = g_lua.getLuaState();
    lua_getglobal(L, "g_game");
    lua_getfield(L, -1, "onMarketReadOffer");
    const int handler = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    const std::string bytes = offers();
    auto msg = std::make_shared<InputMessage>();
    msg->setBuffer(bytes);
    const uint16_t start = msg->getReadPos();
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < Passes; ++pass) {
            msg->setReadPos(start);
            for (int i = 0; i < OffersPerMessage; ++i) {
                const uint32_t timestamp = msg->getU32();
                const uint16_t counter = msg->getU16();
                const uint16_t amount = msg->getU16();
                const uint64_t price = msg->getU64();
                const std::string name = msg->getString();
                lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
                lua_pushinteger(L, 0);
                lua_pushinteger(L, amount);
                lua_pushinteger(L, counter);
                lua_pushinteger(L, ItemId);
                lua_pushlstring(L, name.data(), name.size());
                lua_pushnumber(L, double(price));
                lua_pushinteger(L, 0);
                lua_pushnumber(L, double(timestamp));
                lua_pushinteger(L, ItemId);
                lua_pushinteger(L, 0);
                if (lua_pcall(L, 10, 0, 0) != 0)
                    std::abort();
                sum += amount;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    luaL_unref(L, LUA_REGISTRYINDEX, handler);
    state.SetItemsProcessed(state.iterations() * OffersPerIteration);
}
BENCHMARK(MarketReadOfferRawPcallFloor)->Unit(benchmark::kMillisecond);

} // namespace
