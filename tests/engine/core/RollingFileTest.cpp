#include "engine/core/RollingFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using testing_support::TempDir;

// Where each rule moves a file with a cap of 10: before the write that would pass it, or before
// the write after the one that passed it.
TEST(RollingFile, EachRuleMovesTheFileAsideAtItsCap)
{
    struct Case
    {
        RollingFile::Roll roll;
        const char* current;
        const char* rolled;
        std::uintmax_t size;
    };
    // "old\n" stands in the file, then three lines of 5 bytes each arrive.
    const Case cases[] = {
        {RollingFile::Roll::BeforePassingCap, "bbbb\ncccc\n", "old\naaaa\n", 10},
        {RollingFile::Roll::OncePastCap, "cccc\n", "old\naaaa\nbbbb\n", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        TempDir dir;
        dir.write("out.log", "old\n");
        dir.write("out.log.1", "older\n");
        RollingFile file(10, RollingFile::Access::Shared, c.roll);
        ASSERT_FALSE(file.open(dir / "out.log"));
        EXPECT_EQ(file.size(), 4u);
        for (const char* line : {"aaaa\n", "bbbb\n", "cccc\n"})
            EXPECT_FALSE(file.append(line));
        EXPECT_EQ(dir.read("out.log"), c.current);
        EXPECT_EQ(dir.read("out.log.1"), c.rolled);
        EXPECT_EQ(file.size(), c.size);
    }
}

// A file that cannot move aside keeps growing, and the failure is told once, not at every write.
TEST(RollingFile, AFailedMoveIsReportedOnceAndTheFileKeepsGrowing)
{
    TempDir dir;
    dir.write("out.log", "0123456789ab");
    dir.write("out.log.1/keep", "a directory in the way");
    RollingFile file(10, RollingFile::Access::Shared, RollingFile::Roll::OncePastCap);
    ASSERT_FALSE(file.open(dir / "out.log"));
    std::vector<bool> reported;
    for (const char* line : {"x\n", "y\n"}) {
        std::error_code failure;
        EXPECT_FALSE(file.append(line, &failure));
        reported.push_back(static_cast<bool>(failure));
    }
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    EXPECT_EQ(dir.read("out.log"), "0123456789abx\ny\n");
}

// A private file is made the user's alone, also when it existed with a wider mode, and a link in
// its place is refused rather than followed.
TEST(RollingFile, APrivateFileIsTheUsersAloneAndNoLinkIsFollowed)
{
    TempDir dir;
    const auto path = dir.write("packet.log", "");
    ::chmod(path.c_str(), 0644);
    RollingFile file(100, RollingFile::Access::Private, RollingFile::Roll::BeforePassingCap);
    ASSERT_FALSE(file.open(path));
    EXPECT_FALSE(file.append("record\n"));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto target = dir.write("elsewhere", "");
    std::filesystem::create_symlink(target, dir / "linked.log");
    EXPECT_EQ(file.open(dir / "linked.log"), std::make_error_code(std::errc::too_many_symbolic_link_levels));
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.append("record\n"));
    EXPECT_EQ(dir.read("elsewhere"), "");
}
