// The demo server's pid file: one holder per directory, also when a server stops while another
// starts, and a stopping server never removes the file of another.
#include "tools/demo/PidFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

using demo::PidFile;

namespace {

const std::string OwnPid = std::to_string(::getpid());

// Whether a server starting now would be refused, and with which reason.
std::string refusal(const std::filesystem::path& path)
{
    PidFile other(path);
    std::string reason;
    if (other.acquire(reason))
        return "acquired";
    return reason;
}

} // namespace

TEST(DemoPidFile, HoldsTheDirectoryUntilItsServerStops)
{
    testing_support::TempDir dir;
    const std::filesystem::path path = dir / "server.pid";
    auto first = std::make_unique<PidFile>(path);
    std::string reason;
    ASSERT_TRUE(first->acquire(reason)) << reason;
    EXPECT_EQ(dir.read("server.pid"), OwnPid + "\n");
    EXPECT_EQ(refusal(path), "another demo server (pid " + OwnPid + ") serves " + dir.path().string() +
                                 "; stop it first: kill " + OwnPid);
    first.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(refusal(path), "acquired");

    PidFile unwritable(dir / "missing" / "server.pid");
    EXPECT_FALSE(unwritable.acquire(reason));
    EXPECT_EQ(reason, "unable to open " + (dir / "missing" / "server.pid").string() + ": No such file or directory");
}

// A server that opened the file while its holder stopped (which removes it) locks the file that
// stands at the path, not the removed one: a third server is refused, and when the second stops
// the path is free again.
TEST(DemoPidFile, AServerStartingWhileTheHolderStopsHoldsTheFileAtThePath)
{
    testing_support::TempDir dir;
    const std::filesystem::path path = dir / "server.pid";
    auto stopping = std::make_unique<PidFile>(path);
    std::string reason;
    ASSERT_TRUE(stopping->acquire(reason)) << reason;

    int attempts = 0;
    PidFile starting(path, [&] {
        ++attempts;
        stopping.reset();
    });
    ASSERT_TRUE(starting.acquire(reason)) << reason;
    EXPECT_EQ(attempts, 2) << "the removed file, then the one made anew";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(dir.read("server.pid"), OwnPid + "\n");
    EXPECT_NE(refusal(path), "acquired");
}

// A stopping server leaves a pid file that is not the one it holds: here its own was removed by
// hand and another server made one anew.
TEST(DemoPidFile, AStoppingServerLeavesAnotherServersFile)
{
    testing_support::TempDir dir;
    const std::filesystem::path path = dir / "server.pid";
    auto first = std::make_unique<PidFile>(path);
    std::string reason;
    ASSERT_TRUE(first->acquire(reason)) << reason;
    std::filesystem::remove(path);
    PidFile second(path);
    ASSERT_TRUE(second.acquire(reason)) << reason;
    first.reset();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_NE(refusal(path), "acquired");
}
