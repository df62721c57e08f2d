/*
 * Compares CompactVector with std::vector by putting both through the same series of edits, and
 * then pins down how much memory the compact one takes. The edits run on one pair of lists that is
 * never reset, so each step depends on the length the earlier ones left.
 */
#include "engine/html/CompactVector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Each step is applied to a compact vector and a standard one, which must agree afterwards.
struct Step
{
    const char* name;
    // Two functions are needed because the two lists have different iterator types; the bodies of
    // each pair must stay the same or the comparison means nothing.
    std::function<void(CompactVector<std::string>&)> compact;
    std::function<void(Strings&)> standard;
};

template<typename List> void fill(List& list)
{
    for (const char* word : {"a", "b", "c", "d", "e"})
        list.push_back(word);
}

TEST(CompactVector, AgreesWithStdVectorOnEveryEdit)
{
    // Strings longer than the small-string buffer, so a lost move or a double destruction shows.
    const std::string longText(40, 'x');
    // From five items the length goes 6, 7, 8, 10, 9, 6, 7, 6, 12, 3, 4, 4, 2, 0. A new step must
    // keep the fixed offsets in range, such as begin() + 4. Appending the list's own first item
    // checks that a reference into the storage survives a reallocation.
    const std::vector<Step> steps = {
        {"insert front", [&](auto& l) { l.insert(l.begin(), longText); },
         [&](auto& l) { l.insert(l.begin(), longText); }},
        {"insert middle", [](auto& l) { l.insert(l.begin() + 2, "m"); }, [](auto& l) { l.insert(l.begin() + 2, "m"); }},
        {"insert end", [](auto& l) { l.insert(l.end(), "z"); }, [](auto& l) { l.insert(l.end(), "z"); }},
        {"insert range", [](auto& l) { const Strings more{"p", "q"}; l.insert(l.begin() + 1, more.begin(), more.end()); },
         [](auto& l) { const Strings more{"p", "q"}; l.insert(l.begin() + 1, more.begin(), more.end()); }},
        {"erase one", [](auto& l) { l.erase(l.begin() + 3); }, [](auto& l) { l.erase(l.begin() + 3); }},
        {"erase range", [](auto& l) { l.erase(l.begin() + 1, l.begin() + 4); },
         [](auto& l) { l.erase(l.begin() + 1, l.begin() + 4); }},
        {"append own item", [](auto& l) { l.push_back(l.front()); }, [](auto& l) { l.push_back(l.front()); }},
        {"pop", [](auto& l) { l.pop_back(); }, [](auto& l) { l.pop_back(); }},
        {"grow", [](auto& l) { l.resize(12); }, [](auto& l) { l.resize(12); }},
        {"shrink", [](auto& l) { l.resize(3); l.shrink_to_fit(); }, [](auto& l) { l.resize(3); l.shrink_to_fit(); }},
        {"copy back", [](auto& l) { const auto copy = l; l = copy; l.push_back("c"); },
         [](auto& l) { const auto copy = l; l = copy; l.push_back("c"); }},
        {"move away and back", [](auto& l) { auto moved = std::move(l); l = std::move(moved); },
         [](auto& l) { auto moved = std::move(l); l = std::move(moved); }},
        {"assign list", [](auto& l) { l = {"k", "l"}; }, [](auto& l) { l = {"k", "l"}; }},
        {"clear", [](auto& l) { l.clear(); }, [](auto& l) { l.clear(); }},
    };
    CompactVector<std::string> compact;
    Strings standard;
    fill(compact);
    fill(standard);
    for (const Step& step : steps) {
        step.compact(compact);
        step.standard(standard);
        EXPECT_EQ(compact, standard) << step.name;
        EXPECT_EQ(compact.size(), standard.size()) << step.name;
        // Walks both lists backwards as well, since a wrong end position could go unnoticed going
        // forwards.
        EXPECT_EQ(Strings(compact.rbegin(), compact.rend()), Strings(standard.rbegin(), standard.rend())) << step.name;
    }
    EXPECT_TRUE(compact.empty());
}

TEST(CompactVector, SmallListsTakeOnlyTheRoomTheyUse)
{
    CompactVector<int> list;
    // The object is a single pointer, so length and capacity can't be stored inside it.
    EXPECT_EQ(sizeof(list), sizeof(void*));
    EXPECT_EQ(list.capacity(), 0u);
    for (int i = 1; i <= 4; ++i) {
        list.push_back(i);
        // Up to four items the list grows by exactly one each time; the fifth takes it from 4 to
        // 8.
        EXPECT_EQ(list.capacity(), std::size_t(i));
    }
    list.push_back(5);
    EXPECT_EQ(list.capacity(), 8u);
    list.shrink_to_fit();
    EXPECT_EQ(list.capacity(), 5u);
    // Index 5 equals the length, the first one out of range.
    EXPECT_THROW(list.at(5), std::out_of_range);
    const std::vector<int> snapshot = list;
    EXPECT_EQ(snapshot, (std::vector<int>{1, 2, 3, 4, 5}));
}

} // namespace
