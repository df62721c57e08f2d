#include "engine/app/GarbageCollection.h"

#include "engine/core/Clock.h"
#include "engine/core/Timer.h"
#include "engine/graphics/TextureManager.h"
#include "engine/script/LuaInterface.h"

#include <algorithm>

namespace {

void realTextureSweep()
{
    g_textures.collectIdleTextures();
}

void realLuaSweep()
{
    g_lua.collectGarbage();
}

void realLuaStep()
{
    GarbageCollection::luaStep();
}

// Started at static construction, while g_clock still reads 0: each sweep first comes once its
// interval has passed since start-up.
Timer thingtype_timer;
Timer texture_timer;
Timer lua_timer;
Timer luaStep_timer;
GarbageCollection::Sweep s_textureSweep = &realTextureSweep;
GarbageCollection::Sweep s_luaSweep = &realLuaSweep;
GarbageCollection::Sweep s_luaStep = &realLuaStep;

} // namespace

void GarbageCollection::poll()
{
    // Each timer restarts before its sweep, so the intervals run from start to start.
    if (thingtype_timer.ticksElapsed() >= ThingTypeSweepMillis) {
        thingtype_timer.restart();
        thingType();
    }
    if (texture_timer.ticksElapsed() >= TextureSweepMillis) {
        texture_timer.restart();
        s_textureSweep();
    }
    if (lua_timer.ticksElapsed() >= LuaSweepMillis) {
        lua_timer.restart();
        s_luaSweep();
    }
    if (luaStep_timer.ticksElapsed() >= LuaStepMillis) {
        luaStep_timer.restart();
        s_luaStep();
    }
}

void GarbageCollection::setSweeps(Sweep texture, Sweep lua, Sweep luaStep)
{
    s_textureSweep = texture ? texture : &realTextureSweep;
    s_luaSweep = lua ? lua : &realLuaSweep;
    s_luaStep = luaStep ? luaStep : &realLuaStep;
}

void GarbageCollection::luaStep()
{
    g_lua.stepGarbage(std::max(1, g_lua.usedKilobytes() / LuaStepDivisor));
}

void GarbageCollection::restartTimers()
{
    thingtype_timer.restart();
    texture_timer.restart();
    lua_timer.restart();
    luaStep_timer.restart();
}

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
