#include "engine/core/RecyclingAllocator.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Counted
{
    explicit Counted(int& alive) : m_alive(alive) { ++m_alive; }
    ~Counted() { --m_alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int& m_alive;
    std::array<char, 100> payload{};
};

// Each test's objects in blocks of one size of their own.
struct Other
{
    std::array<char, 200> payload{};
};

} // namespace

// A freed block is the next one handed out on the same thread, with a fully made object in it;
// destruction still runs on every release.
TEST(RecyclingAllocator, TheLastFreedBlockOfASizeIsTheNextMade)
{
    int alive = 0;
    const RecyclingAllocator<Counted> allocator;
    auto first = std::allocate_shared<Counted>(allocator, alive);
    const void* block = first.get();
    first.reset();
    EXPECT_EQ(alive, 0);
    auto second = std::allocate_shared<Counted>(allocator, alive);
    EXPECT_EQ(static_cast<const void*>(second.get()), block);
    EXPECT_EQ(alive, 1);
    // A weak share keeps the block (not the object) until it goes as well.
    std::weak_ptr<Counted> weak = second;
    second.reset();
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(weak.expired());
    weak.reset();
    const auto other = std::allocate_shared<Other>(RecyclingAllocator<Other>());
    EXPECT_NE(static_cast<const void*>(other.get()), block);
}

// Blocks made on one thread and freed on another join the other thread's list, which empties
// itself when that thread ends (the address sanitizer build sees a leak otherwise); arrays take
// the heap.
TEST(RecyclingAllocator, BlocksFreedOnAnotherThreadStayThere)
{
    int alive = 0;
    std::vector<std::shared_ptr<Counted>> made;
    for (int i = 0; i < 64; ++i)
        made.push_back(std::allocate_shared<Counted>(RecyclingAllocator<Counted>(), alive));
    std::thread([&] {
        made.clear();
        const auto again = std::allocate_shared<Counted>(RecyclingAllocator<Counted>(), alive);
        EXPECT_EQ(alive, 1);
    }).join();
    EXPECT_EQ(alive, 0);
    RecyclingAllocator<int> ints;
    int* array = ints.allocate(3);
    array[2] = 7;
    ints.deallocate(array, 3);
}
