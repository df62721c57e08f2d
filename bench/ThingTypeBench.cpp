// Thing-type look-ups by id, as the map and the world objects make them for every thing they meet,
// beside the bare index into the same list (the floor).
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kTypes = 40000;
constexpr size_t kLookups = 4096;

// The item list filled with kTypes records and the ids of the look-ups, all of them hits.
struct Catalogue
{
    Catalogue()
    {
        g_things.init();
        auto& items = g_things.thingTypes(ThingCategory::Item);
        items.clear();
        for (int id = 0; id < kTypes; ++id) {
            auto type = std::make_shared<ThingType>();
            type->setId(static_cast<uint16_t>(id));
            type->setFlags(static_cast<uint64_t>(id) & 7);
            items.push_back(std::move(type));
        }
        std::mt19937 engine(4049);
        std::uniform_int_distribution<int> anyId(0, kTypes - 1);
        for (size_t i = 0; i < kLookups; ++i)
            ids.push_back(static_cast<uint16_t>(anyId(engine)));
    }
    ~Catalogue() { g_things.terminate(); }

    std::vector<uint16_t> ids;
};

void BM_GetThingTypeHit(benchmark::State& state)
{
    const Catalogue catalogue;
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint16_t id : catalogue.ids)
            sum += g_things.getThingType(id, ThingCategory::Item)->getFlags();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kLookups));
}
BENCHMARK(BM_GetThingTypeHit);

// The floor: the same records read straight out of the list by index.
void BM_VectorIndexFloor(benchmark::State& state)
{
    const Catalogue catalogue;
    const std::vector<ThingTypePtr>& items = g_things.getThingTypes(ThingCategory::Item);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint16_t id : catalogue.ids)
            sum += items[id]->getFlags();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kLookups));
}
BENCHMARK(BM_VectorIndexFloor);

} // namespace
