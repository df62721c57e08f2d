#include "game/assets/ThingTypeSweep.h"

#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"

std::size_t ThingTypeSweep::size(uint8_t category) const
{
    return category < GarbageCollection::CategoryCount ? g_things.getThingTypes(ThingCategory(category)).size() : 0;
}

// The type's last-use timer runs on g_clock, the clock `nowMillis` was read from.
void ThingTypeSweep::releaseIfIdle(uint8_t category, std::size_t index, int64_t, int64_t idleMillis)
{
    const auto& types = g_things.getThingTypes(ThingCategory(category));
    if (index < types.size() && types[index])
        types[index]->releaseTexturesIfIdle(idleMillis);
}
