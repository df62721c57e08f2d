/*
 * Tests checksums and updates in ResourceManager against real files in a temporary directory. The
 * first tests read checksums through mounted directories and compare data with expected values.
 * The update tests fill an in-memory download map, call updateFiles or updateExecutable, and then
 * check the bytes on disk, the captured log and the number of entries left in a directory. Write
 * and rename failures are forced by swapping the system calls of AtomicFileWriter. Those calls and
 * the current directory are shared by the whole process, so the code that changes them puts the
 * former value back.
 */
#include "engine/resources/AtomicFileWriter.h"
#include "engine/resources/Crypt.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/resources/ResourcesFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Returns what the action prints on standard output. Google Test allows one such capture at a
// time, so the action must not start another.
template<typename Action> std::string capturedLog(Action&& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Sets a host file's modification time to an hour ago, so a change keeps within one second.
void backdate(const std::filesystem::path& path, time_t when)
{
    // The first entry is the access time and the second the modification time. Zero microseconds
    // put both on a whole second, so two calls with the same value give equal times.
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    // EXPECT is used because a fatal ASSERT needs a function that returns void.
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100750 for a regular
    // file becomes 0750.
    return status.st_mode & 07777;
}

// Counts direct children, files and directories alike, without descending. A leftover temporary
// file or an unwanted directory therefore raises the number.
size_t entriesIn(const std::filesystem::path& directory)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

TEST_F(ResourcesTest, ChecksumsAreCachedBySizeAndTimeAndDropMissingFiles)
{
    // mount() appends, so "front" is searched before "back" and a file added there later hides the
    // one of the same name in "back".
    mount("front");
    mount("back");
    const auto file = m_dir.write("back/a.txt", "hello world");
    const time_t hourAgo = ::time(nullptr) - 3600;
    backdate(file, hourAgo);
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), "d4a1185");

    // Same size and time: the cached checksum answers, the file is not read.
    m_dir.write("back/a.txt", "HELLO WORLD");
    // Both texts are 11 bytes long, and writing moved the modification time, so it is set back to
    // make size and time equal to the cached ones.
    backdate(file, hourAgo);
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), "d4a1185");
    // Another size is read again.
    m_dir.write("back/a.txt", "hello world!");
    backdate(file, hourAgo);
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), Crypt::crc32("hello world!"));
    // The same bytes, size and time found in another search path are read again.
    backdate(m_dir.write("front/a.txt", "HELLO WORLD!"), hourAgo);
    // Both copies are 12 bytes with the same time, so the directory the file is found in is what
    // tells them apart.
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), Crypt::crc32("HELLO WORLD!"));

    // Missing files and directories have no checksum, and the entry goes.
    std::filesystem::remove(m_dir / "front/a.txt");
    // Both copies must go, or the name would still resolve through the other search path.
    std::filesystem::remove(m_dir / "back/a.txt");
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), "");
    m_dir.write("back/a.txt", "HELLO WORLD!");
    // Size and time equal those of the earlier "hello world!" in this place, so an entry that
    // outlived the removal would answer with that text's checksum.
    backdate(m_dir / "back/a.txt", hourAgo);
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), Crypt::crc32("HELLO WORLD!")) << "no stale entry";
    std::filesystem::create_directories(m_dir / "back/sub");
    m_dir.write("back/sub/b.txt", "");
    EXPECT_EQ(m_resources.fileChecksum("/sub"), "");
    // An empty file is not a missing one: the CRC-32 of no bytes is 0, written without padding as
    // "0", while a directory gives an empty string.
    EXPECT_EQ(m_resources.fileChecksum("/sub/b.txt"), "0");

    // The listing descends into "sub" and keys each file by its absolute virtual path; the
    // directory itself gets no entry.
    const auto all = m_resources.filesChecksums();
    EXPECT_EQ(all, (std::unordered_map<std::string, std::string>{{"/a.txt", Crypt::crc32("HELLO WORLD!")},
                                                                 {"/sub/b.txt", "0"}}));
}

// A file written within the second of its checksum is read again next time.
TEST_F(ResourcesTest, ChecksumOfAFileChangedInTheSameSecondIsNotCached)
{
    mount("d");
    const auto file = m_dir.write("d/a.txt", "one");
    // A time five seconds ahead keeps the file at least as new as the clock even if a second
    // passes during the test. "one" and "two" have equal length and time, so a cached first answer
    // would show up as a wrong second one.
    const time_t now = ::time(nullptr) + 5;
    backdate(file, now);
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), Crypt::crc32("one"));
    m_dir.write("d/a.txt", "two");
    backdate(file, now);
    EXPECT_EQ(m_resources.fileChecksum("/a.txt"), Crypt::crc32("two"));
}

TEST_F(ResourcesTest, SelfChecksumIsReadOnceAndRetriedWhileUnreadable)
{
    m_resources.setExecutablePath(m_dir / "client");
    // The file does not exist yet. This empty result must not be remembered, or the next call
    // could not return the real checksum.
    EXPECT_EQ(m_resources.selfChecksum(), "");
    m_dir.write("client", "123456789");
    EXPECT_EQ(m_resources.selfChecksum(), "cbf43926");
    m_dir.write("client", "changed");
    // Once read, the value stays although the file has changed.
    EXPECT_EQ(m_resources.selfChecksum(), "cbf43926");
}

TEST(ResourceChecksums, DownloadsMatchCrcOrSha256Expectations)
{
    // SHA-256 of "hello world" in hexadecimal; its CRC-32 is d4a1185 in the unpadded form used
    // here.
    const std::string sha = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";
    const struct
    {
        std::string expected;
        // Letter case is ignored, but a padding zero is not: "0d4a1185" fails. An empty
        // expectation matches nothing, and 64 zeros have the length of a SHA-256 value but the
        // wrong digits.
        bool matches;
    } cases[] = {{"d4a1185", true},  {"D4A1185", true}, {"0d4a1185", false},
                 {"", false},        {sha, true},       {std::string(64, '0'), false},
                 {"cbf43926", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ResourceManager::matchesChecksum("hello world", c.expected), c.matches);
    }
}

// A work directory "work" found from the current directory, the write directory "w" and a
// download cache the test fills.
class ResourceUpdatesTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        m_dir.write("work/init.lua", "-- start");
        const auto previous = std::filesystem::current_path();
        // discoverWorkDir is to find init.lua from the current directory, so the process moves
        // there for the call and back afterwards.
        std::filesystem::current_path(m_dir / "work");
        ASSERT_TRUE(m_resources.discoverWorkDir("init.lua"));
        std::filesystem::current_path(previous);
        std::filesystem::create_directories(m_dir / "w");
        // The write directory differs from the work directory, so tests can tell whether an update
        // puts the former setting back.
        ASSERT_TRUE(m_resources.setWriteDir(dirName("w")));
        // The map is searched at each call, so a test can fill it after SetUp. A null pointer
        // means not downloaded, which stays distinct from a download with empty contents.
        m_resources.setDownloadLookup([this](const std::string& path) -> std::shared_ptr<const std::string> {
            const auto found = m_downloads.find(path);
            return found == m_downloads.end() ? nullptr : std::make_shared<const std::string>(found->second);
        });
    }

    std::map<std::string, std::string> m_downloads;
};

TEST_F(ResourceUpdatesTest, InstallsOnlyMatchingDownloadsIntoTheWorkDirectory)
{
    m_dir.write("work/bad.lua", "kept");
    m_downloads = {{"a.lua", "A"}, {"b/c.lua", "C"}, {"bad.lua", "tampered"}};
    const std::string log = capturedLog([&] {
        // The entry with the empty name counts towards the "5 files" in the log. "/a.lua" is found
        // under the key "a.lua", so the leading slash is dropped before the lookup.
        m_resources.updateFiles({{"", ""},
                                 {"/a.lua", Crypt::crc32("A")},
                                 {"b/c.lua", Crypt::crc32("C")},
                                 {"bad.lua", Crypt::crc32("expected")},
                                 {"missing.lua", "0"}});
    });
    EXPECT_NE(log.find("Updating client, 5 files"), std::string::npos) << log;
    EXPECT_NE(log.find("Cannot find file: missing.lua in downloads"), std::string::npos) << log;
    EXPECT_NE(log.find("Downloaded file bad.lua does not match its checksum; not installed"), std::string::npos) << log;
    EXPECT_EQ(m_dir.read("work/a.lua"), "A");
    // The directory "b" did not exist before; the installation makes it.
    EXPECT_EQ(m_dir.read("work/b/c.lua"), "C");
    EXPECT_EQ(m_dir.read("work/bad.lua"), "kept");
    // Files went to the work directory, yet the write directory is "w" again afterwards.
    EXPECT_EQ(m_resources.getWriteDir(), dirName("w"));
    ASSERT_FALSE(m_resources.getSearchPaths().empty());
    EXPECT_EQ(m_resources.getSearchPaths().front(), m_resources.getWorkDir());
}

// A name with a NUL or another control character is refused with the other bad names, so that
// nothing is written under the part of the name before the NUL.
TEST_F(ResourceUpdatesTest, NamesWithControlCharactersAreRefused)
{
    // The explicit length keeps the text after the NUL: 8 characters, the NUL and 4 more make 13.
    // Without it the string would end as "init.lua".
    const std::string nul("init.lua\0.png", 13);
    const std::string nulDirectory("lib\0x/a.lua", 11);
    m_downloads = {{nul, "os.exit()"}, {nulDirectory, "B"}, {"line\nbreak.lua", "C"}, {"ok.lua", "D"}};
    const std::string log = capturedLog([&] {
        // Each checksum matches its download, so a refusal can come from the name alone.
        m_resources.updateFiles({{nul, Crypt::crc32("os.exit()")},
                                 {nulDirectory, Crypt::crc32("B")},
                                 {"line\nbreak.lua", Crypt::crc32("C")},
                                 {"ok.lua", Crypt::crc32("D")}});
    });
    const std::string refused = "ERROR: " + std::string(PHYSFS_getErrorByCode(PHYSFS_ERR_BAD_FILENAME)) + "\n";
    size_t refusals = 0;
    for (size_t at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3u) << log;
    EXPECT_NE(log.find("Cannot write file: init.lua"), std::string::npos) << log;
    EXPECT_EQ(m_dir.read("work/init.lua"), "-- start");
    EXPECT_EQ(m_dir.read("work/ok.lua"), "D");
    // The two entries are init.lua from SetUp and ok.lua; a directory "lib" would make three.
    EXPECT_EQ(entriesIn(m_dir / "work"), 2u) << "neither a file nor a directory is made for a refused name";
}

// Without a write directory before, the installation leaves none behind: the work directory
// is not left writable for later writes.
TEST_F(ResourceUpdatesTest, NoWriteDirectoryBeforeMeansNoneAfter)
{
    PHYSFS_setWriteDir(nullptr);
    // A new manager starts without the write directory that SetUp gave to m_resources, while both
    // use the same process-wide library.
    ResourceManager resources;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir / "work");
    ASSERT_TRUE(resources.discoverWorkDir("init.lua"));
    std::filesystem::current_path(previous);
    resources.setDownloadLookup([](const std::string&) { return std::make_shared<const std::string>("A"); });
    ASSERT_EQ(resources.getWriteDir(), "");

    resources.updateFiles({{"a.lua", Crypt::crc32("A")}});
    EXPECT_EQ(m_dir.read("work/a.lua"), "A");
    EXPECT_EQ(resources.getWriteDir(), "");
    // The manager's own record and the library's state are checked separately, since one could be
    // reset without the other.
    EXPECT_EQ(PHYSFS_getWriteDir(), nullptr);
    EXPECT_FALSE(resources.writeFileContents("later.lua", "x"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "work/later.lua"));
    ASSERT_FALSE(resources.getSearchPaths().empty());
    EXPECT_EQ(resources.getSearchPaths().front(), resources.getWorkDir());
}

// Number of write calls that may still succeed. It is a global because the replacement lambda
// captures nothing, and a test must set it before each use.
int g_writesUntilFailure = 0;

// A write that stops half-way leaves the installed file as it was.
TEST_F(ResourceUpdatesTest, FailedWriteKeepsTheOldFile)
{
    m_dir.write("work/a.lua", "old contents");
    m_downloads = {{"a.lua", "new contents"}};
    auto calls = AtomicFileWriter::defaultSystemCalls();
    calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
        if (g_writesUntilFailure-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        // With the counter at 1, the first call stores at most 4 of the 12 bytes, "new ", and the
        // call for the rest fails with ENOSPC.
        return ::write(fd, data, std::min<size_t>(size, 4));
    };
    g_writesUntilFailure = 1;
    const auto previous = AtomicFileWriter::setSystemCalls(calls);
    const std::string log = capturedLog([&] { m_resources.updateFiles({{"a.lua", Crypt::crc32("new contents")}}); });
    // Restored before the checks, so the failing calls do not reach later tests.
    AtomicFileWriter::setSystemCalls(previous);
    EXPECT_NE(log.find("Cannot write file: a.lua"), std::string::npos) << log;
    EXPECT_EQ(m_dir.read("work/a.lua"), "old contents");
    // The two entries are init.lua and a.lua.
    EXPECT_EQ(entriesIn(m_dir / "work"), 2u) << "no temporary file is left";
}

// Adds a program file in "bin", outside the work directory, with a download under the same name.
class ExecutableUpdateTest : public ResourceUpdatesTest
{
protected:
    void SetUp() override
    {
        ResourceUpdatesTest::SetUp();
        m_executable = m_dir.write("bin/client", "old program");
        // 0750 has execute bits that a newly created data file normally lacks, so a lost mode is
        // noticed.
        std::filesystem::permissions(m_executable, std::filesystem::perms(0750));
        m_resources.setExecutablePath(m_executable);
        m_downloads = {{"client", "new program"}};
    }

    std::filesystem::path m_executable;
};

TEST_F(ExecutableUpdateTest, ReplacesTheExecutableInPlaceKeepingItsMode)
{
    const std::string log = capturedLog([&] { m_resources.updateExecutable("/client", Crypt::crc32("new program")); });
    EXPECT_NE(log.find("BRISKA-BINARY-KEEPS-ITS-NAME-1: replaced client in place"), std::string::npos) << log;
    EXPECT_EQ(m_dir.read("bin/client"), "new program");
    EXPECT_EQ(modeOf(m_executable), 0750u);
    // A single entry means that neither a temporary file nor a second copy remains.
    EXPECT_EQ(entriesIn(m_dir / "bin"), 1u);
}

TEST_F(ExecutableUpdateTest, MismatchingDownloadWritesNothing)
{
    const std::string log = capturedLog([&] { m_resources.updateExecutable("client", Crypt::crc32("other")); });
    EXPECT_NE(log.find("Downloaded executable client does not match its checksum; not installed"), std::string::npos)
        << log;
    EXPECT_EQ(m_dir.read("bin/client"), "old program");
    EXPECT_EQ(entriesIn(m_dir / "bin"), 1u);
}

// When the executable cannot be replaced, an executable update copy is written beside it.
TEST_F(ExecutableUpdateTest, WritesAnExecutableCopyBesideWhenTheRenameFails)
{
    auto calls = AtomicFileWriter::defaultSystemCalls();
    calls.rename = [](const char* from, const char* to) {
        // Only a move onto the program itself fails; the move that finishes the copy beside it has
        // another target and goes through.
        if (std::string(to).ends_with("/bin/client")) {
            errno = ETXTBSY;
            return -1;
        }
        return std::rename(from, to);
    };
    const auto previous = AtomicFileWriter::setSystemCalls(calls);
    const time_t before = ::time(nullptr);
    const std::string log = capturedLog([&] { m_resources.updateExecutable("client", Crypt::crc32("new program")); });
    const time_t after = ::time(nullptr);
    AtomicFileWriter::setSystemCalls(previous);

    EXPECT_NE(log.find("Cannot replace client in place (cannot move"), std::string::npos) << log;
    EXPECT_EQ(m_dir.read("bin/client"), "old program");
    ASSERT_EQ(entriesIn(m_dir / "bin"), 2u) << log;
    bool found = false;
    // The copy's name ends in the second it was made, which the test cannot know exactly. It tries
    // each second of the bracket: from 1000 to 1001 it looks for client-1000 and client-1001.
    for (time_t when = before; when <= after; ++when) {
        const auto copy = m_dir / "bin" / ("client-" + std::to_string(when));
        if (!std::filesystem::exists(copy))
            continue;
        found = true;
        EXPECT_EQ(m_dir.read("bin/client-" + std::to_string(when)), "new program");
        EXPECT_EQ(modeOf(copy), 0750u);
        EXPECT_NE(log.find("Updating binary file: client-" + std::to_string(when)), std::string::npos) << log;
    }
    EXPECT_TRUE(found) << log;
}

} // namespace
