#include "engine/app/GarbageCollection.h"

#include "engine/core/Clock.h"
#include "engine/script/LuaInterface.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

// Catalogue of plain last-use times; a released entry reads -1.
class Catalogue final : public GarbageCollection::ThingTypeCatalogue
{
public:
    std::size_t size(uint8_t category) const override { return lastUse[category].size(); }
    void releaseIfIdle(uint8_t category, std::size_t index, int64_t nowMillis, int64_t idleMillis) override
    {
        visited.emplace_back(category, index);
        int64_t& used = lastUse[category][index];
        if (used >= 0 && nowMillis - used > idleMillis)
            used = -1;
    }

    std::array<std::vector<int64_t>, 4> lastUse;
    std::vector<std::pair<uint8_t, std::size_t>> visited;
};

} // namespace

// Slices of at most 500 per sweep, resumed across sweeps; a category's last slice may be short
// and an empty category takes one sweep of its own; a list that shrank below the saved position
// ends its category at once.
TEST(GarbageCollection, ThingTypeSweepWalksBoundedSlicesCategoryByCategory)
{
    Catalogue catalogue;
    catalogue.lastUse[0].assign(1200, 0);
    catalogue.lastUse[2].assign(3, 0);
    catalogue.lastUse[3].assign(600, 0);
    GarbageCollection::setThingTypeCatalogue(&catalogue);
    g_clock.setMicros(1'000'000'000);

    struct Step
    {
        std::size_t visits;
        uint8_t nextCategory;
        std::size_t nextIndex;
    };
    const Step steps[] = {{500, 0, 500}, {500, 0, 1000}, {200, 1, 0}, {0, 2, 0}, {3, 3, 0}, {500, 3, 500}};
    for (const Step& step : steps) {
        catalogue.visited.clear();
        GarbageCollection::thingType();
        EXPECT_EQ(catalogue.visited.size(), step.visits);
        EXPECT_EQ(GarbageCollection::nextCategory(), step.nextCategory);
        EXPECT_EQ(GarbageCollection::nextIndex(), step.nextIndex);
    }
    catalogue.lastUse[3].resize(100);
    catalogue.visited.clear();
    GarbageCollection::thingType();
    EXPECT_TRUE(catalogue.visited.empty());
    EXPECT_EQ(GarbageCollection::nextCategory(), 4);

    // The next sweep starts over at category 0, and the idle limit is strict.
    catalogue.lastUse[0][0] = 1'000'000 - 60'000;
    catalogue.lastUse[0][1] = 1'000'000 - 60'001;
    catalogue.visited.clear();
    GarbageCollection::thingType();
    ASSERT_FALSE(catalogue.visited.empty());
    EXPECT_EQ(catalogue.visited.front(), std::make_pair(uint8_t(0), std::size_t(0)));
    EXPECT_EQ(catalogue.lastUse[0][0], 1'000'000 - 60'000);
    EXPECT_EQ(catalogue.lastUse[0][1], -1);
    GarbageCollection::setThingTypeCatalogue(nullptr);
}

namespace {

int s_textureSweeps = 0;
int s_luaSweeps = 0;

} // namespace

// On a driven clock from start-up: the thing-type sweep first comes at 2000 ms, not at 1999, and
// then every 2000 ms from the start of the last; the texture cache every 30 minutes and the script
// state every 15, each at its own interval and not a millisecond before.
TEST(GarbageCollection, SweepsComeOnceTheirIntervalsHavePassed)
{
    // Every category holds entries, so each sweep visits some.
    Catalogue catalogue;
    for (std::vector<int64_t>& category : catalogue.lastUse)
        category.assign(10, 0);
    GarbageCollection::setThingTypeCatalogue(&catalogue);
    // The sweep position lives for the whole process: end a pass an earlier test left half done.
    while (GarbageCollection::nextCategory() != GarbageCollection::CategoryCount)
        GarbageCollection::thingType();
    s_textureSweeps = 0;
    s_luaSweeps = 0;
    GarbageCollection::setSweeps([] { ++s_textureSweeps; }, [] { ++s_luaSweeps; });
    g_clock.setMicros(0);
    GarbageCollection::restartTimers();

    struct Step
    {
        int64_t millis;
        size_t thingTypeSweeps;
        int textureSweeps;
        int luaSweeps;
    };
    const Step steps[] = {
        {0, 0, 0, 0},         {1999, 0, 0, 0},      {2000, 1, 0, 0},      {3999, 1, 0, 0},      {4000, 2, 0, 0},
        {899'999, 3, 0, 0},   {900'000, 3, 0, 1},   {1'799'999, 4, 0, 1}, {1'800'000, 4, 1, 2}, {2'699'999, 5, 1, 2},
        {2'700'000, 5, 1, 3}, {3'599'999, 6, 1, 3}, {3'600'000, 6, 2, 4},
    };
    size_t thingTypeSweeps = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.millis);
        g_clock.setMicros(step.millis * 1000);
        catalogue.visited.clear();
        GarbageCollection::poll();
        thingTypeSweeps += catalogue.visited.empty() ? 0 : 1;
        EXPECT_EQ(thingTypeSweeps, step.thingTypeSweeps);
        EXPECT_EQ(s_textureSweeps, step.textureSweeps);
        EXPECT_EQ(s_luaSweeps, step.luaSweeps);
    }
    GarbageCollection::setSweeps(nullptr, nullptr);
    GarbageCollection::setThingTypeCatalogue(nullptr);
}

namespace {

int s_nestedPolls = 0;
int s_kbBeforeNestedPoll = 0;
int s_kbAfterNestedPoll = 0;

// A finalizer that makes fresh garbage and then polls again once the script interval has passed
// once more, so that poll's script collection starts while the first is still running.
int pollFromFinalizer(lua_State* L)
{
    // No collection step runs inside a finalizer, so these stay until a full collection frees them.
    for (int i = 0; i < 20'000; ++i) {
        lua_createtable(L, 8, 0);
        lua_pop(L, 1);
    }
    s_kbBeforeNestedPoll = lua_gc(L, LUA_GCCOUNT, 0);
    g_clock.setMicros(1'800'000'000);
    GarbageCollection::poll();
    s_kbAfterNestedPoll = lua_gc(L, LUA_GCCOUNT, 0);
    ++s_nestedPolls;
    return 0;
}

} // namespace

// The script collection that poll runs at 15 minutes reaches a finalizer that polls again at 30:
// that second script collection is skipped (the garbage made before it survives it) while the
// texture sweep beside it still comes; the first collection's second cycle then frees that garbage.
TEST(GarbageCollection, ScriptCollectionAlreadyUnderWayIsNotStartedAgain)
{
    g_lua.init();
    lua_State* L = g_lua.getLuaState();
    lua_pushcfunction(L, &pollFromFinalizer);
    lua_setglobal(L, "pollFromFinalizer");
    ASSERT_EQ(luaL_dostring(L, "local p = newproxy(true) getmetatable(p).__gc = pollFromFinalizer p = nil"), 0);

    s_textureSweeps = 0;
    GarbageCollection::setSweeps([] { ++s_textureSweeps; }, nullptr);
    g_clock.setMicros(0);
    GarbageCollection::restartTimers();
    g_clock.setMicros(900'000'000);
    GarbageCollection::poll();

    EXPECT_EQ(s_nestedPolls, 1);
    EXPECT_EQ(s_textureSweeps, 1);
    EXPECT_GE(s_kbAfterNestedPoll, s_kbBeforeNestedPoll);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), s_kbBeforeNestedPoll - 500);
    GarbageCollection::setSweeps(nullptr, nullptr);
    g_lua.closeState();
}

namespace {

int s_finalized = 0;

int countFinalized(lua_State*)
{
    ++s_finalized;
    return 0;
}

} // namespace

// A script that drops an object and then allocates nothing more leaves it to the clock: the
// script steps of the logic poll free it within LuaFreedMillis, whatever the size of the heap a
// cycle has to go through, whether the collector rested, was halfway through a cycle, or had just
// ended a cycle's marking (27.5 s into it with 32 MiB live, the worst moment: the object waits for
// the next cycle) when the object was dropped; the full collection at 15 minutes is far off.
TEST(GarbageCollection, ScriptStepsFreeDroppedObjectsWithinTheirBound)
{
    struct Case
    {
        int liveKilobytes;
        int64_t dropMillis;
    };
    for (const Case& test : {Case{0, 0}, Case{2'048, 0}, Case{32'768, 0}, Case{32'768, 15'000}, Case{32'768, 27'500}}) {
        SCOPED_TRACE(testing::Message() << test.liveKilobytes << " KiB live, dropped at " << test.dropMillis);
        g_lua.init();
        lua_State* L = g_lua.getLuaState();
        lua_pushcfunction(L, &countFinalized);
        lua_setglobal(L, "countFinalized");
        // Live tables of about 64 bytes each, then a collection, so that the collector rests until
        // the heap has doubled.
        const std::string setUp = "live = {} for i = 1, " + std::to_string(test.liveKilobytes * 16) +
                                  " do live[i] = {} end collectgarbage('collect')";
        ASSERT_EQ(luaL_dostring(L, setUp.c_str()), 0);
        ASSERT_GE(g_lua.usedKilobytes(), test.liveKilobytes);

        s_finalized = 0;
        GarbageCollection::setSweeps([] {}, [] {});
        g_clock.setMicros(0);
        GarbageCollection::restartTimers();
        int64_t millis = 0;
        for (; millis <= test.dropMillis + GarbageCollection::LuaFreedMillis && s_finalized == 0; millis += 10) {
            g_clock.setMicros(millis * 1000);
            if (millis == test.dropMillis) {
                ASSERT_EQ(luaL_dostring(L, "local p = newproxy(true) getmetatable(p).__gc = countFinalized"), 0);
            }
            GarbageCollection::poll();
        }
        EXPECT_EQ(s_finalized, 1);
        GarbageCollection::setSweeps(nullptr, nullptr);
        g_lua.closeState();
    }
}
