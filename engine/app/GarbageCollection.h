#pragma once

#include <cstddef>
#include <cstdint>

// The periodic thing-type sweep of the logic poll: every call walks at most one slice of one
// category of the catalogue the game installs, resuming where the previous call stopped. Logic
// thread only; without a catalogue a sweep does nothing.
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
