#pragma once

#include <cstddef>
#include <cstdint>

// The periodic sweeps at the head of the logic poll. The thing-type sweep walks at most one slice
// of one category of the catalogue the game installs per call, resuming where the previous call
// stopped; without a catalogue it does nothing. Between the full script collections the script
// collector also steps on the clock (see LuaStepMillis). Logic thread only.
class GarbageCollection
{
public:
    // The game's thing types as the sweep sees them: four categories of indexed entries.
    class ThingTypeCatalogue
    {
    public:
        virtual std::size_t size(uint8_t category) const = 0;
        // Releases the textures of the entry when it holds any and was last used more than
        // `idleMillis` before `nowMillis`.
        virtual void releaseIfIdle(uint8_t category, std::size_t index, int64_t nowMillis, int64_t idleMillis) = 0;

    protected:
        ~ThingTypeCatalogue() = default;
    };

    static constexpr uint8_t CategoryCount = 4;
    static constexpr std::size_t SliceSize = 500;
    static constexpr int64_t ThingTypeIdleMillis = 60'000;

    static constexpr int64_t ThingTypeSweepMillis = 2000;
    static constexpr int64_t TextureSweepMillis = 1'800'000;
    static constexpr int64_t LuaSweepMillis = 900'000;
    // The native objects that scripts make and drop (a speech bubble of a talk handler, an item
    // of a window) weigh a few bytes each in the script heap, so the collector's own pace, a cycle
    // whenever that heap has doubled, leaves them all for the full collection. Every
    // LuaStepMillis one step of 1/LuaStepDivisor of the heap (at least 1 KiB) keeps a cycle
    // going: a step of n KiB does about 2n KiB of the collector's work, so each second goes
    // through about 1/30 of the heap and a cycle takes about 30 s, however large the heap is.
    // An object dropped just after a cycle's marking waits for the next cycle; any dropped object
    // is freed within LuaFreedMillis.
    static constexpr int64_t LuaStepMillis = 100;
    static constexpr int LuaStepDivisor = 600;
    static constexpr int64_t LuaFreedMillis = 60'000;

    // The sweeps of one logic poll, each when its interval has passed on its timer since its last
    // run (since start-up for the first): thing types, the texture cache, the script state, the
    // script step.
    static void poll();
    // The texture-cache sweep, the script collection and the script step that poll runs; the real
    // ones unless a test puts counting ones in their place (null restores the real ones).
    using Sweep = void (*)();
    static void setSweeps(Sweep texture, Sweep lua, Sweep luaStep = nullptr);
    // One script step of the size LuaStepDivisor gives.
    static void luaStep();
    // Restarts the four timers at the current g_clock time, as static construction did at 0.
    static void restartTimers();

    static void setThingTypeCatalogue(ThingTypeCatalogue* catalogue);
    // One slice at the current g_clock time.
    static void thingType();

    static uint8_t nextCategory() { return s_category; }
    static std::size_t nextIndex() { return s_index; }

private:
    static inline ThingTypeCatalogue* s_catalogue = nullptr;
    static inline uint8_t s_category = CategoryCount;
    static inline std::size_t s_index = 0;
};
