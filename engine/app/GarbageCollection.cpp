#include "engine/app/GarbageCollection.h"

#include "engine/core/Clock.h"

#include <algorithm>

void GarbageCollection::setThingTypeCatalogue(ThingTypeCatalogue* catalogue)
{
    s_catalogue = catalogue;
}

void GarbageCollection::thingType()
{
    if (!s_catalogue)
        return;
    if (s_category == CategoryCount)
        s_category = 0;
    const std::size_t size = s_catalogue->size(s_category);
    const std::size_t end = std::min(s_index + SliceSize, size);
    const int64_t now = g_clock.millis();
    for (; s_index < end; ++s_index)
        s_catalogue->releaseIfIdle(s_category, s_index, now, ThingTypeIdleMillis);
    // A list that shrank below the saved position ends its category here too.
    if (end == size) {
        ++s_category;
        s_index = 0;
    }
}
