#include "engine/app/TextMatch.h"

#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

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
    size_t entries = 0;
};

void* runOnPaintedStack(void* argument)
{
    auto* run = static_cast<PaintedRun*>(argument);
    run->entries = textmatch::regexMatch(run->subject, "(a|b)*c").size();
    return nullptr;
}

// The bytes of stack regexMatch used for `subject`, read off a stack of its own painted beforehand.
size_t stackUsedFor(const std::string& subject)
{
    constexpr size_t stackSize = 16u << 20;
    constexpr unsigned char paint = 0xA5;
    const std::unique_ptr<unsigned char[]> stack(new unsigned char[stackSize]);
    std::memset(stack.get(), paint, stackSize);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.get(), stackSize);
    PaintedRun run{subject};
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, &runOnPaintedStack, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.entries, 1u) << "the subject is matched whole";
    // The stack grows down: the lowest byte that changed marks the deepest frame.
    size_t untouched = 0;
    while (untouched < stackSize && stack[untouched] == paint)
        ++untouched;
    return stackSize - untouched;
}

// The smallest stack a script runs on here: the main thread's stack limit and the default stack
// of the worker pool's threads.
size_t smallestScriptStack()
{
    size_t smallest = SIZE_MAX;
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        smallest = limit.rlim_cur;
    pthread_attr_t defaults;
    size_t threadStack = 0;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &threadStack);
        pthread_attr_destroy(&defaults);
    }
    return std::min(smallest, threadStack);
}

} // namespace

// The standard matcher recurses per byte of the subject; a long subject used to overflow the
// script thread's stack and end the program.
TEST(TextMatch, TheLongestSubjectFitsTheSmallestScriptStack)
{
    const size_t atBound = stackUsedFor(alternatingSubject(textmatch::MaxSubjectSize));
    const size_t atHalf = stackUsedFor(alternatingSubject(textmatch::MaxSubjectSize / 2));
    EXPECT_GT(atBound, atHalf + atHalf / 2) << "the stack grows with the subject";
    // A quarter of the stack stays for the logic loop's and the script's frames below the call.
    const size_t stack = smallestScriptStack();
    EXPECT_LE(atBound, stack - stack / 4) << atBound << " bytes used of a stack of " << stack;
}

TEST(TextMatch, ASubjectOverTheBoundIsRefusedWithAWarning)
{
    {
        LogCapture log;
        const auto entries = textmatch::regexMatch(alternatingSubject(textmatch::MaxSubjectSize), "(a|b)*c");
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0][0].size(), textmatch::MaxSubjectSize);
        EXPECT_EQ(entries[0][1], "a") << "the last repetition";
        EXPECT_EQ(log.take(), "");
    }
    LogCapture log;
    EXPECT_TRUE(textmatch::regexMatch(alternatingSubject(textmatch::MaxSubjectSize + 1), "(a|b)*c").empty());
    EXPECT_EQ(log.take(), "WARNING: regexMatch: a subject of 2049 bytes is longer than the 2048 bytes a match may "
                          "take, nothing is matched\n");
}
