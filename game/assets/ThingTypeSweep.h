#pragma once

#include "engine/app/GarbageCollection.h"

// The thing-type catalogue g_things as the application's texture sweep sees it: an entry whose
// phase 0 has a texture and that nobody asked for in the idle time loses the texture of every
// phase; an idle entry also forgets the phases that failed on a missing sprite. The entry point
// installs the one instance; the sweep runs on the logic thread.
class ThingTypeSweep final : public GarbageCollection::ThingTypeCatalogue
{
public:
    std::size_t size(uint8_t category) const override;
    void releaseIfIdle(uint8_t category, std::size_t index, int64_t nowMillis, int64_t idleMillis) override;
};
