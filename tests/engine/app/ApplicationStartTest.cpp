#include "engine/app/Application.h"

#include "engine/core/WorkerPool.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <physfs.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// The threads of this process, counted by the kernel.
std::size_t processThreads()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The thread count to compare with: a sanitizer runtime starts a helper thread of its own with
// the first thread the program creates, so one thread is made and joined before counting.
std::size_t baselineThreads()
{
    std::thread([] {}).join();
    return processThreads();
}

class ApplicationWithoutLoops : public Application
{
public:
    void run() override {}
};

// Set in the environment of a copy of this test program that runs one test in a fresh process.
constexpr const char* FreshProcessVariable = "QUILLMAR_TEST_FRESH_PROCESS";

} // namespace

// The global pool's threads used to start during static initialisation: every start of the
// program paid for them before main, and for every later page fault with them around. The
// check needs a process of its own, so the test runs itself again in a fresh one.
TEST(WorkerPool, GlobalPoolStartsInTheApplicationInitNotBefore)
{
    if (std::getenv(FreshProcessVariable)) {
        EXPECT_FALSE(g_asyncDispatcher.isStarted());
        EXPECT_EQ(processThreads(), 1u) << "threads were started before main";
        const std::size_t before = baselineThreads();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ApplicationWithoutLoops app;
        std::vector<std::string> args{"program"};
        app.init(args, nullptr);
        EXPECT_TRUE(g_asyncDispatcher.isStarted());
        EXPECT_EQ(processThreads(), before + g_asyncDispatcher.threadCount());
        app.deinit();
        app.terminate();
        return;
    }
    setenv(FreshProcessVariable, "1", 1);
    testing_support::SpawnedProcess copy(std::filesystem::read_symlink("/proc/self/exe"),
                                         {"--gtest_filter=WorkerPool.GlobalPoolStartsInTheApplicationInitNotBefore"},
                                         std::filesystem::current_path());
    unsetenv(FreshProcessVariable);
    const std::optional<int> status = copy.waitForExit();
    EXPECT_EQ(status, 0) << copy.output();
    EXPECT_NE(copy.output().find("[  PASSED  ] 1 test."), std::string::npos) << copy.output();
}
