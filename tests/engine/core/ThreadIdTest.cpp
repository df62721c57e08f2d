#include "engine/core/ThreadId.h"
#include "engine/core/ThreadRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ThreadId, StaysTheSameWithinAThread)
{
    const uint16_t first = stdext::getThreadId();
    EXPECT_NE(first, stdext::kNoThreadId);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(stdext::getThreadId(), first);
}

// Catches an id handed out twice when many threads make their first call at the same moment.
TEST(ThreadId, DiffersAcrossThreadsStartingAtOnce)
{
    constexpr int kThreads = 64;
    std::vector<uint16_t> ids(kThreads);
    std::vector<char> stable(kThreads, 0);  // not vector<bool>: each thread writes its own element
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            ids[i] = stdext::getThreadId();
            stable[i] = stdext::getThreadId() == ids[i];
        });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store(true);
    for (auto& thread : threads)
        thread.join();

    const std::set<uint16_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(distinct.count(stdext::kNoThreadId), 0u);
    EXPECT_EQ(distinct.count(stdext::getThreadId()), 0u);
    EXPECT_TRUE(std::all_of(stable.begin(), stable.end(), [](char b) { return b != 0; }));
}

// The "threadsafe" death-test style re-executes this binary, so the statement runs in a fresh
// process where nothing has asked for an id yet.
TEST(ThreadIdDeathTest, HandsOutZeroThenOneInAFreshProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const unsigned first = stdext::getThreadId();
            unsigned second = 0;
            std::thread([&] { second = stdext::getThreadId(); }).join();
            std::fprintf(stderr, "ids %u %u\n", first, second);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ids 0 1");
}

TEST(ThreadId, RandomEngineBelongsToItsThread)
{
    std::mt19937* mine = &stdext::random_gen();
    EXPECT_EQ(&stdext::random_gen(), mine);
    std::mt19937* other = nullptr;
    std::thread([&] { other = &stdext::random_gen(); }).join();
    EXPECT_NE(other, mine);
}

// Catches an engine left default-seeded: two default MT19937 engines give the same sequence.
TEST(ThreadId, RandomEnginesAreSeededDifferently)
{
    std::vector<uint32_t> mine(4);
    for (auto& value : mine)
        value = stdext::random_gen()();
    std::vector<uint32_t> other(4);
    std::thread([&] {
        for (auto& value : other)
            value = stdext::random_gen()();
    }).join();
    EXPECT_NE(mine, other);
    std::mt19937 defaultEngine;
    std::vector<uint32_t> defaults(4);
    for (auto& value : defaults)
        value = defaultEngine();
    EXPECT_NE(mine, defaults);
}

} // namespace
