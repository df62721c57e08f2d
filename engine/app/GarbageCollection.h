#pragma once

#include <cstddef>
#include <cstdint>

// The periodic sweeps at the head of the logic poll. The thing-type sweep walks at most one slice
// of one category of the catalogue the game installs per call, resuming where the previous call
// stopped; without a catalogue it does nothing. Logic thread only.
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

    // The sweeps of one logic poll, each when its interval has passed on its timer since its last
    // run (since start-up for the first): thing types, the texture cache, the script state.
    static void poll();
    // The texture-cache sweep and the script collection that poll runs; the real ones unless a
    // test puts counting ones in their place (null restores the real ones).
    using Sweep = void (*)();
    static void setSweeps(Sweep texture, Sweep lua);
    // Restarts the three timers at the current g_clock time, as static construction did at 0.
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
