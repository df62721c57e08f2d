#include "engine/app/TextMatch.h"

#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A subject of `size` bytes that "(a|b)*c" matches whole: alternating "a" and "b", ended by "c".
std::string alternatingSubject(size_t size)
{
    std::string subject;
    for (size_t i = 0; i + 1 < size; ++i)
        subject += i % 2 == 0 ? 'a' : 'b';
    return subject + 'c';
}

struct PaintedRun
{
    std::string subject;
    std::string pattern;
    std::vector<std::vector<std::string>> entries;
};

void* runOnPaintedStack(void* argument)
{
    auto* run = static_cast<PaintedRun*>(argument);
    run->entries = textmatch::regexMatch(run->subject, run->pattern);
    return nullptr;
}

// The bytes of stack regexMatch used, read off a stack of its own painted beforehand.
size_t stackUsedFor(PaintedRun& run)
{
    constexpr size_t stackSize = 4u << 20;
    constexpr unsigned char paint = 0xA5;
    const std::unique_ptr<unsigned char[]> stack(new unsigned char[stackSize]);
    std::memset(stack.get(), paint, stackSize);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.get(), stackSize);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, &runOnPaintedStack, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    // The stack grows down: the lowest byte that changed marks the deepest frame.
    size_t untouched = 0;
    while (untouched < stackSize && stack[untouched] == paint)
        ++untouched;
    return stackSize - untouched;
}

std::string flat(const std::vector<std::vector<std::string>>& entries)
{
    std::string out;
    for (const auto& entry : entries) {
        for (size_t i = 0; i < entry.size(); ++i)
            out += (i ? "," : "") + entry[i];
        out += ";";
    }
    return out;
}

} // namespace

// Subjects over 2048 bytes match like short ones: the stack a match takes does not grow with the
// subject (no recursion per byte), nested groups included.
TEST(TextMatch, LongSubjectsMatchWithoutGrowingTheStack)
{
    for (const char* pattern : {"(a|b)*c", "((a|b)(a|b))*c"}) {
        SCOPED_TRACE(pattern);
        PaintedRun small{alternatingSubject(2049), pattern, {}};
        PaintedRun large{alternatingSubject(32 * 1024 + 1), pattern, {}};
        LogCapture log;
        const size_t smallUse = stackUsedFor(small);
        const size_t largeUse = stackUsedFor(large);
        EXPECT_EQ(log.take(), "");
        ASSERT_EQ(large.entries.size(), 1u);
        EXPECT_EQ(large.entries[0][0].size(), large.subject.size());
        EXPECT_EQ(large.entries[0][1], std::string(pattern).size() == 7 ? "b" : "ab") << "the last repetition";
        ASSERT_EQ(small.entries.size(), 1u);
        EXPECT_EQ(small.entries[0][0], small.subject);
        // The same frames for 16 times the subject: a few KiB of slack for what the allocator does.
        EXPECT_LE(largeUse, smallUse + 16 * 1024) << smallUse << " bytes for 2049, " << largeUse << " for 32 KiB";
    }
}

// A pattern that backtracks without end reaches the step limit: the warning names it, and the
// matches found before it are kept.
TEST(TextMatch, APathologicalPatternStopsAtTheStepLimitWithAWarning)
{
    LogCapture log;
    const auto entries = textmatch::regexMatch("ab" + std::string(40, 'a') + "cb", "(a+)+b");
    EXPECT_EQ(flat(entries), "ab,a;");
    EXPECT_EQ(log.take(), "WARNING: regexMatch: the search stopped: match limit exceeded; 1 matches kept\n");
}

// Where the grammars differ, the ECMAScript reading holds; a bad pattern gives nothing, silently.
TEST(TextMatch, PatternsReadAsECMAScript)
{
    struct Case
    {
        std::string subject;
        std::string pattern;
        std::string result;
    };
    const Case cases[] = {
        {"a\n", "a$", ""},
        {"a\rb", "a.b", ""},
        {"a\nb", "a.b", ""},
        {"a\tb", "a.b", "a\tb;"},
        {"\n", "[^]", "\n;"},
        {"y", "(x)?\\1y", "y,;"},
        {"AB", "\\u0041\\x42", "AB;"},
        {"k9 k10", "(k)(\\d+)", "k9,k,9;k10,k,10;"},
        {"abab", "(?=(ab))", ""},
        {"abc", "[", ""},
        {"abc", "(?<n>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        LogCapture log;
        const auto entries = textmatch::regexMatch(c.subject, c.pattern);
        if (c.pattern == "(?=(ab))") {
            // An empty match leaves the remainder as it was: the same entry until the limit.
            ASSERT_EQ(entries.size(), textmatch::MaxEntries);
            EXPECT_EQ(flat({entries.back()}), ",ab;");
        } else {
            EXPECT_EQ(flat(entries), c.result);
        }
        EXPECT_EQ(log.take(), "");
    }
}
