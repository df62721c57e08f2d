/*
 * Checks how a program finds and starts newer stamped copies of its own executable, such as
 * "client-2" beside "client". Two table tests cover how names are read; the others fill a
 * temporary directory, pass the running program's path to finishPendingUpdate, and check both the
 * returned path and which files remain. A returned path is the copy to switch to, and an empty
 * result means there is nothing to switch to. Last-write time decides whether a copy is newer, so
 * smaller ages in these tests mean newer files.
 */
#include "engine/core/ExecutableUpdate.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace executable_update;
using testing_support::TempDir;

namespace {

// Writes a file and gives it a last-write time `secondsAgo` before now.
fs::path writeAged(const TempDir& dir, const std::string& name, int secondsAgo)
{
    const fs::path path = dir.write(name, name);
    // The time has to be set after the write, because writing the file would set it to the present
    // again.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
    return path;
}

} // namespace

TEST(ExecutableUpdate, BaseDropsEveryTrailingStampGroup)
{
    // Only groups of a dash followed by digits alone are dropped, working from the end.
    // "client-17-18" loses both groups, while "client-17x-18" loses "-18" and stops at "17x".
    const std::pair<const char*, const char*> cases[] = {
        {"client", "client"},       {"client-17", "client"}, {"client-17-18", "client"},
        {"my-game-17", "my-game"},  {"client-", "client-"},  {"client-1a", "client-1a"},
        {"client-17x-18", "client-17x"},
    };
    for (const auto& [stem, base] : cases) {
        SCOPED_TRACE(stem);
        EXPECT_EQ(executableBase(stem), base);
    }
}

TEST(ExecutableUpdate, RecognisesOnlyStampedCopiesWithTheSameExtension)
{
    struct Case
    {
        const char* name;
        const char* extension;
        bool copy;
    };
    // The base name is compared without regard to case, but it must match in full, and the
    // extension must be the expected one: "client-1.bin" is a copy for ".bin" and "client-1" is
    // not.
    const Case cases[] = {
        {"client-1700000000", "", true},     {"Client-1700000000", "", true},
        {"client-1-2", "", true},            {"client", "", false},
        {"client-notes", "", false},         {"client.sh", "", false},
        {"client-1.sh", "", false},          {"client-", "", false},
        {"client-1.bin", ".bin", true},      {"client-1", ".bin", false},
        {"clientx-1", "", false},            {"my-client-1", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ext '" + c.extension + "'");
        EXPECT_EQ(isUpdateCopy(c.name, "client", c.extension), c.copy);
    }
}

TEST(ExecutableUpdate, SwitchesToANewerCopyAndLeavesUnrelatedFilesAlone)
{
    TempDir dir;
    const fs::path client = writeAged(dir, "client", 100);
    writeAged(dir, "client.old", 100);
    writeAged(dir, "client.new", 100);
    writeAged(dir, "client-1", 200);
    const fs::path newest = writeAged(dir, "client-2", 10);
    // These files are newer than client-2, so if one of their names were taken for a copy, it
    // would win and change the result.
    writeAged(dir, "client-notes", 1);
    writeAged(dir, "client.sh", 1);
    writeAged(dir, "client-3.sh", 1);
    // A directory can carry a stamped name too; it must be neither chosen nor deleted.
    fs::create_directory(dir / "client-4");

    const auto result = finishPendingUpdate(client);

    // ASSERT ends the test here, since the next line reads the optional and needs a value.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, newest);
    EXPECT_FALSE(fs::exists(dir / "client.old"));
    EXPECT_FALSE(fs::exists(dir / "client.new"));
    EXPECT_FALSE(fs::exists(dir / "client-1")) << "an older copy stays behind";
    EXPECT_TRUE(fs::exists(client)) << "the running file is removed";
    EXPECT_TRUE(fs::exists(newest));
    for (const char* untouched : {"client-notes", "client.sh", "client-3.sh", "client-4"}) {
        SCOPED_TRACE(untouched);
        EXPECT_TRUE(fs::exists(dir / untouched));
    }
}

TEST(ExecutableUpdate, NewestCopyRemovesOlderCopiesButNeitherTheOriginalNorItself)
{
    TempDir dir;
    writeAged(dir, "client", 300);
    writeAged(dir, "client-1", 200);
    // The running file is itself the newest copy, so nothing is returned. The original is older
    // still at 300 seconds, yet it stays because it has no stamp.
    const fs::path self = writeAged(dir, "client-2", 10);

    EXPECT_FALSE(finishPendingUpdate(self).has_value());
    EXPECT_FALSE(fs::exists(dir / "client-1"));
    EXPECT_TRUE(fs::exists(dir / "client"));
    EXPECT_TRUE(fs::exists(self));
}

TEST(ExecutableUpdate, CopyAsOldAsTheExecutableDoesNotSwitchAndIsRemoved)
{
    TempDir dir;
    const fs::path client = writeAged(dir, "client", 50);
    const fs::path twin = dir.write("client-1", "x");
    // The time is copied from the first file because two writeAged calls would each read the clock
    // and differ slightly. A copy must be strictly newer to win; on a tie it is removed.
    fs::last_write_time(twin, fs::last_write_time(client));

    EXPECT_FALSE(finishPendingUpdate(client).has_value());
    EXPECT_FALSE(fs::exists(twin));
    EXPECT_TRUE(fs::exists(client));
}

TEST(ExecutableUpdate, OlderRunningCopyHandsOverAndKeepsItsOwnFile)
{
    // The running file is left for the next start, which removes it as an older copy.
    TempDir dir;
    const fs::path self = writeAged(dir, "client-1", 100);
    const fs::path newer = writeAged(dir, "client-2", 10);
    // Older than the running copy, so it is removed in the same call that hands over to client-2.
    writeAged(dir, "client-0", 200);

    const auto result = finishPendingUpdate(self);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, newer);
    EXPECT_TRUE(fs::exists(self));
    EXPECT_FALSE(fs::exists(dir / "client-0"));
}

TEST(ExecutableUpdate, KeepsTheExtensionFamilySeparate)
{
    TempDir dir;
    const fs::path client = writeAged(dir, "client.bin", 100);
    const fs::path newer = writeAged(dir, "Client-5.bin", 10);
    // The newest file of all, but without ".bin" it belongs to another family and is neither
    // started nor removed.
    writeAged(dir, "client-6", 1);

    const auto result = finishPendingUpdate(client);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, newer);
    EXPECT_TRUE(fs::exists(dir / "client-6"));
}

// Started through PATH, the program path names a file of the current directory that does not
// exist; copies and leftovers found there must neither be removed nor started.
TEST(ExecutableUpdate, ProgramPathNamingNoFileTouchesNothing)
{
    TempDir dir;
    writeAged(dir, "client.old", 10);
    const fs::path stranger = writeAged(dir, "client-1", 10);

    EXPECT_FALSE(finishPendingUpdate(dir / "client").has_value());
    EXPECT_TRUE(fs::exists(dir / "client.old"));
    EXPECT_TRUE(fs::exists(stranger));
}

TEST(ExecutableUpdate, MissingDirectoryIsNoError)
{
    TempDir dir;
    // Neither the directory nor the file exists. An exception from the directory scan would fail
    // this test, so the call has to return an empty result.
    EXPECT_FALSE(finishPendingUpdate(dir / "absent" / "client").has_value());
}
