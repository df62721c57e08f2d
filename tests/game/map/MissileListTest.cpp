#include "game/map/MissileList.h"

#include "game/world/Missile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<MissilePtr> make(int count)
{
    std::vector<MissilePtr> missiles;
    for (int i = 0; i < count; ++i)
        missiles.push_back(std::make_shared<Missile>());
    return missiles;
}

} // namespace

// Removals anywhere keep the arrival order of the others; a missile listed twice stays once, an
// unlisted one is refused.
TEST(MissileList, RemovalKeepsTheArrivalOrder)
{
    const std::vector<MissilePtr> m = make(6);
    MissileList list;
    for (const MissilePtr& missile : m)
        list.add(missile);
    list.add(m[2]);
    EXPECT_EQ(list, m);

    EXPECT_TRUE(list.remove(m[0].get()));
    EXPECT_TRUE(list.remove(m[3].get()));
    EXPECT_FALSE(list.remove(m[3].get()));
    EXPECT_TRUE(list.remove(m[5].get()));
    EXPECT_EQ(list, (std::vector<MissilePtr>{m[1], m[2], m[4]}));
    EXPECT_EQ(list.size(), 3u);

    // Squeezed: the places are renumbered, later removals still find their missile.
    EXPECT_TRUE(list.remove(m[1].get()));
    EXPECT_TRUE(list.remove(m[4].get()));
    EXPECT_EQ(list, (std::vector<MissilePtr>{m[2]}));
    list.add(m[0]);
    EXPECT_EQ(list, (std::vector<MissilePtr>{m[2], m[0]}));
    EXPECT_TRUE(list.remove(m[2].get()));
    EXPECT_TRUE(list.remove(m[0].get()));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
}

// Removing n missiles from the front, from the back or every other one first costs squeeze work
// in proportion to n: a list that closed each hole at once would move n * n / 2 entries.
TEST(MissileList, RemovalWorkGrowsLinearly)
{
    constexpr int Count = 20000;
    const std::vector<MissilePtr> m = make(Count);
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        MissileList list;
        for (const MissilePtr& missile : m)
            list.add(missile);
        std::vector<int> removal;
        if (order == 0) {
            for (int i = 0; i < Count; ++i)
                removal.push_back(i);
        } else if (order == 1) {
            for (int i = Count - 1; i >= 0; --i)
                removal.push_back(i);
        } else {
            for (int i = 0; i < Count; i += 2)
                removal.push_back(i);
            for (int i = 1; i < Count; i += 2)
                removal.push_back(i);
        }
        for (const int i : removal)
            ASSERT_TRUE(list.remove(m[size_t(i)].get()));
        EXPECT_TRUE(list.empty());
        EXPECT_LE(list.getSqueezeWork(), uint64_t(3 * Count));
    }
}
