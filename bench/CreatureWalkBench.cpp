// 500 creatures each walking one step between two generated map squares, driven through a clock
// that moves 16 ms between polls of g_dispatcher, beside the floor of as many empty events
// scheduled 16 ms ahead and run by the same kind of polls as there were walk updates ("ratio" =
// microseconds per walk update over microseconds per empty scheduled event, both timed in each
// iteration).
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/Outfit.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/world/Monster.h"

#include <benchmark/benchmark.h>
#include <physfs.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int Creatures = 500;
// A speed of 220 on the empty squares' ground speed of 100 gives a 500 ms step, updated every 16 ms.
constexpr uint16_t Speed = 220;
constexpr int64_t Tick = 16;
constexpr int TicksPerStep = 32;

size_t g_updates = 0;

// Counts its walk updates.
class CountedMonster : public Monster
{
public:
    void onWalking() override { ++g_updates; }
};

int64_t g_now = 1'000'000;

void advance(int64_t millis)
{
    g_now += millis;
    g_clock.setMicros(g_now * 1000);
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!PHYSFS_isInit())
        PHYSFS_init(nullptr);
    if (g_lua.getStateSerial() == 0)
        g_lua.init();
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
    if (!g_things.getNullThingType())
        g_things.init();
    g_map.init();
    g_lua.registerClass<Creature>();
    g_lua.registerClass<Monster, Creature>();
    g_lua.registerClass<CountedMonster, Monster>();
    auto type = std::make_shared<ThingType>();
    type->setId(1);
    type->setCategory(ThingCategory::Creature);
    type->setNull(false);
    type->setAnimationPhases(3);
    g_things.thingTypes(ThingCategory::Creature).push_back(type);
    advance(0);
}

double secondsOf(const auto& work)
{
    const auto begin = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void CreatureWalk500OneStepBesideScheduledEvents(benchmark::State& state)
{
    setUp();
    // The typing icon every creature loads is not part of the measure, nor its missing-file line.
    const Fw::LogLevel level = g_logger.getLevel();
    g_logger.setLevel(Fw::LogLevel::Fatal);
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setType(1);
    std::vector<CreaturePtr> creatures;
    for (int i = 0; i < Creatures; ++i) {
        const auto creature = std::make_shared<CountedMonster>();
        creature->setOutfit(look, false);
        creature->setSpeed(Speed);
        const Position square(1000 + (i % 50) * 3, 1000 + i / 50, 7);
        for (int dx = 0; dx <= 1; ++dx)
            g_map.createTile(Position(square.x + dx, square.y, 7));
        g_map.addCreature(creature);
        g_map.addThing(creature, square, -1);
        creatures.push_back(creature);
    }
    g_logger.setLevel(level);

    // The server's move: off the old square's stack, onto the new one, the step announced.
    bool eastward = true;
    const auto walkOneStep = [&] {
        for (const CreaturePtr& creature : creatures) {
            const Position from = creature->getPosition();
            const Position to(from.x + (eastward ? 1 : -1), from.y, from.z);
            g_map.removeThing(creature);
            creature->allowAppearWalk();
            g_map.addThing(creature, to, -1);
        }
        for (int tick = 0; tick < TicksPerStep; ++tick) {
            advance(Tick);
            g_dispatcher.poll();
        }
        eastward = !eastward;
    };
    size_t events = 0;
    const auto scheduleEmptyEvents = [&] {
        for (int tick = 0; tick <= TicksPerStep; ++tick) {
            for (int i = 0; i < Creatures; ++i)
                g_dispatcher.scheduleEvent([] {}, int(Tick));
            events += Creatures;
            advance(Tick);
            g_dispatcher.poll();
        }
    };

    g_updates = 0;
    double walkSeconds = 0, floorSeconds = 0;
    bool walkFirst = true;
    for (auto _ : state) {
        double walk = 0;
        if (walkFirst) {
            walk = secondsOf(walkOneStep);
            floorSeconds += secondsOf(scheduleEmptyEvents);
        } else {
            floorSeconds += secondsOf(scheduleEmptyEvents);
            walk = secondsOf(walkOneStep);
        }
        walkFirst = !walkFirst;
        walkSeconds += walk;
        state.SetIterationTime(walk);
        // The feet come to rest one beat after the step; that event is not part of either measure.
        advance(100);
        g_dispatcher.poll();
    }
    for (const CreaturePtr& creature : creatures)
        if (creature->isWalking())
            state.SkipWithError("a step did not end within its duration");
    // The monsters leave the map with their squares: a later benchmark may start the script
    // state again, which then no longer knows their class.
    for (const CreaturePtr& creature : creatures) {
        const Position square = creature->getPosition();
        g_map.removeThing(creature);
        g_map.removeCreatureById(creature->getId());
        g_map.cleanTile(square);
        g_map.cleanTile(Position(square.x + (eastward ? 1 : -1), square.y, square.z));
    }
    advance(1000);
    g_dispatcher.poll();

    const double walkUpdateUs = walkSeconds * 1e6 / double(g_updates);
    const double eventUs = floorSeconds * 1e6 / double(events);
    state.counters["update_us"] = walkUpdateUs;
    state.counters["event_us"] = eventUs;
    state.counters["ratio"] = walkUpdateUs / eventUs;
}
BENCHMARK(CreatureWalk500OneStepBesideScheduledEvents)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
