/*
 * Exercises ResourceManager against real directories on disk, from resolving names and ordering
 * search paths through reading, atomic writing and listing to choosing the work and write
 * directories. Most tests lay out files through m_dir, mount some of those directories, then
 * compare contents, returned paths or error texts. Failures show up in two ways, as a logged line
 * beside a false result or as a thrown stdext::exception; capturedLog and errorOf turn each into a
 * string, and libraryText supplies the library's share of the expected wording. Some tests touch
 * state of the whole process, such as the current directory, the umask, the environment or
 * AtomicFileWriter's system calls, and that state has to be put back for the tests that follow.
 */
#include "engine/resources/ResourceManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/AtomicFileWriter.h"
#include "engine/resources/FileStream.h"
#include "tests/engine/resources/ResourcesFixture.h"
#include "tests/engine/resources/TestArchives.h"
#include "tests/engine/resources/ZipWriter.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected messages are built from the library's own text for an error code, so the tests pin
// which error occurred without repeating its wording.
std::string libraryText(PHYSFS_ErrorCode code)
{
    return PHYSFS_getErrorByCode(code);
}

// Runs the action while standard output is redirected and returns what was printed. GoogleTest
// allows one such capture at a time, so calls must not be nested, and the action must not throw,
// or the capture would stay open.
template<typename Action> std::string capturedLog(Action&& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Returns the message of the stdext::exception the action throws, or an empty string when it
// returns normally. Comparing the result with a full message therefore also fails when nothing was
// thrown. Exceptions of other types pass through.
template<typename Action> std::string errorOf(Action&& action)
{
    try {
        action();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return {};
}

// --- names and search paths -------------------------------------------------------------------

TEST_F(ResourcesTest, ResolvesNamesAgainstTheRunningScriptsDirectory)
{
    std::string scriptDir = "/modules/m";
    bool preparingPool = false;
    // Both callbacks capture by reference, so changing scriptDir or preparingPool alters the next
    // resolvePath without registering anything again.
    m_resources.setScriptDirectorySource([&] { return scriptDir; });
    m_resources.setDrawPoolPreparingQuery([&] { return preparingPool; });

    struct Case
    {
        const char* name;
        bool inPool;
        const char* resolved;
    };
    // A name with a leading slash ignores the script directory; others are joined to it with a
    // slash, or to the root while a draw pool is prepared. The single pass over doubled slashes
    // turns the first two of "///a" into one and goes on behind them, so the third survives and
    // "//a" results.
    const Case cases[] = {
        {"/a//b", false, "/a/b"},
        {"///a", false, "//a"}, // one left-to-right pass
        {"img.png", false, "/modules/m/img.png"},
        {"img.png", true, "/img.png"},
        {"", false, "/modules/m/"},
        {"sub/x.lua", false, "/modules/m/sub/x.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.inPool ? " in a draw pool" : ""));
        preparingPool = c.inPool;
        EXPECT_EQ(m_resources.resolvePath(c.name), c.resolved);
    }

    // An empty directory leaves just the joining slash, "" + "/" + "img.png", so the name lands at
    // the root.
    scriptDir.clear();
    EXPECT_EQ(m_resources.resolvePath("img.png"), "/img.png") << "no script runs";
}

// The contents of same.txt tell which directory answered. Appending a, prepending b and appending
// c gives the order b, a, c, and only-c.txt shows that a lookup goes on to the last directory when
// the earlier ones lack the file.
TEST_F(ResourcesTest, SearchPathPriorityFollowsPrependAndAppend)
{
    m_dir.write("a/same.txt", "a");
    m_dir.write("b/same.txt", "b");
    m_dir.write("c/same.txt", "c");
    m_dir.write("c/only-c.txt", "c only");

    ASSERT_TRUE(m_resources.addSearchPath(dirName("a"), false));
    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "a");
    ASSERT_TRUE(m_resources.addSearchPath(dirName("b"), true));
    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "b") << "prepended paths come first";
    ASSERT_TRUE(m_resources.addSearchPath(dirName("c"), false));
    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "b") << "appended paths come last";
    EXPECT_EQ(m_resources.readFileContents("/only-c.txt"), "c only");

    const std::deque<std::string> expected = {dirName("b"), dirName("a"), dirName("c")};
    EXPECT_EQ(m_resources.getSearchPaths(), expected);

    // Mounting again keeps the library's order but the queue records the name once more.
    ASSERT_TRUE(m_resources.addSearchPath(dirName("c"), true));
    // Reading "c" here would mean that the second mount had moved the directory. PhysicsFS reports
    // success for a path that is already mounted but leaves it in its place, so the queue and the
    // library's order differ from here on.
    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "b");
    EXPECT_EQ(m_resources.getSearchPaths().front(), dirName("c"));
}

TEST_F(ResourcesTest, RelativeSearchPathsAreTriedBehindQueuedPaths)
{
    m_dir.write("game/data/x.txt", "x");
    ASSERT_TRUE(m_resources.addSearchPath(dirName("game"), false));
    // The relative name "data" is joined to the queued game directory, and the joined path is what
    // the queue records. That is why the front entry is the game directory followed by "data" and
    // x.txt is found at the root.
    ASSERT_TRUE(m_resources.addSearchPath("data", true));
    EXPECT_EQ(m_resources.getSearchPaths().front(), dirName("game") + "data");
    EXPECT_EQ(m_resources.readFileContents("/x.txt"), "x");

    // A path that cannot be mounted must not leave an entry behind, so the whole queue is compared
    // with a copy taken before the attempt.
    const auto before = m_resources.getSearchPaths();
    EXPECT_FALSE(m_resources.addSearchPath("nowhere-at-all", true));
    EXPECT_EQ(m_resources.getSearchPaths(), before);
}

// The result tells whether the path was mounted: a name never added and a second removal of the
// same name both give false, while the successful removal also empties the queue.
TEST_F(ResourcesTest, RemovingSearchPaths)
{
    mount("a");
    EXPECT_FALSE(m_resources.removeSearchPath(dirName("never-mounted")));
    EXPECT_TRUE(m_resources.removeSearchPath(dirName("a")));
    EXPECT_TRUE(m_resources.getSearchPaths().empty());
    EXPECT_FALSE(m_resources.removeSearchPath(dirName("a")));
}

TEST_F(ResourcesTest, PackagesMountInFrontWithTheGreatestNameFirst)
{
    // Both archives hold same.txt, which shows the one in front; a.txt exists in a.zip alone,
    // which shows that the one behind is mounted too.
    testing_support::writeStoredZip(m_dir / "packs" / "a.zip", {{"same.txt", "from a"}, {"a.txt", "only a"}});
    testing_support::writeStoredZip(m_dir / "packs" / "b.zip", {{"same.txt", "from b"}});
    m_dir.write("packs/notes.txt", "not a package");
    // This name passes the suffix filter but cannot be opened as an archive, so it causes the one
    // expected error. It must not stop the other packages from being mounted.
    m_dir.write("packs/c.zip", "not an archive either");
    mount("packs");

    const std::string log = capturedLog([&] { m_resources.searchAndAddPackages("/", ".zip"); });
    const std::string expected = "ERROR: Unable to read package '" + m_dir.path().string() + "/packs/c.zip': ";
    // rfind with position 0 can match at the start alone, so this is a prefix test. The reason
    // that follows the colon is left open, and log is printed if the test fails.
    EXPECT_EQ(log.rfind(expected, 0), 0u) << log;
    // One line feed means one logged line: notes.txt is passed over in silence because its suffix
    // does not match.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

    EXPECT_EQ(m_resources.readFileContents("/same.txt"), "from b");
    EXPECT_EQ(m_resources.readFileContents("/a.txt"), "only a");
    const auto paths = m_resources.getSearchPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], m_dir.path().string() + "/packs/b.zip");
    EXPECT_EQ(paths[1], m_dir.path().string() + "/packs/a.zip");
    EXPECT_EQ(paths[2], dirName("packs"));
}

// The host path of a package includes the packages directory, so packages below the top of a
// search path mount as well as those at the top.
TEST_F(ResourcesTest, PackagesMountFromASubdirectoryOfASearchPath)
{
    testing_support::writeStoredZip(m_dir / "game" / "packages" / "p.zip", {{"inner.txt", "inside"}});
    mount("game");
    m_resources.searchAndAddPackages("/packages", ".zip");
    EXPECT_EQ(m_resources.readFileContents("/inner.txt"), "inside");
    EXPECT_EQ(m_resources.getSearchPaths().front(), m_dir.path().string() + "/game/packages/p.zip");
}

// --- existence and the download cache ---------------------------------------------------------

TEST_F(ResourcesTest, DownloadsAreAnsweredByTheDownloadCache)
{
    // x lies on disk alone, y on disk and in the cache with different contents, and code.lua
    // further down in the cache alone, so each answer reveals which source was asked.
    m_dir.write("root/downloads/x", "on disk");
    m_dir.write("root/downloads/y", "on disk");
    m_dir.write("root/data/downloads/a", "plain");
    m_dir.write("root/downloads2/a", "plain");
    mount("root");

    std::map<std::string, std::string> cache = {{"y", "downloaded y"}, {"code.lua", "return 1"}};
    std::vector<std::string> keys;
    // Stands in for the download cache: it records the key it was asked for, drops one leading
    // slash and answers null for a miss. The bytes are returned as a shared copy, so they do not
    // depend on the map entry.
    m_resources.setDownloadLookup([&](const std::string& path) -> std::shared_ptr<const std::string> {
        keys.push_back(path);
        const std::string key = path.substr(path.starts_with("/") ? 1 : 0);
        const auto it = cache.find(key);
        return it == cache.end() ? nullptr : std::make_shared<const std::string>(it->second);
    });

    struct Case
    {
        const char* name;
        bool file;
        bool directory;
    };
    const Case cases[] = {
        {"/downloads/x", false, false}, // on disk only: the search paths are not asked
        {"/downloads/y", true, false},      {"/downloads", false, true},
        {"/downloads/", false, true},       // the normal path: the directory exists on disk
        {"/data/downloads/a", true, false}, // only a leading /downloads counts
        {"/downloads2/a", true, false},     // a sibling name is an ordinary directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_resources.fileExists(c.name), c.file);
        EXPECT_EQ(m_resources.directoryExists(c.name), c.directory);
    }

    // Reading is more lenient than fileExists: for /downloads/x the table above expects fileExists
    // to say false, yet the read still finds the file on disk. For y the cached bytes win over
    // those on disk.
    EXPECT_EQ(m_resources.readFileContents("/downloads/y"), "downloaded y");
    EXPECT_EQ(m_resources.readFileContents("/downloads/x"), "on disk") << "a miss falls through to the disk";
    EXPECT_EQ(m_resources.readFileContents("/downloads2/a"), "plain");
    // The answer depends on the cache holding the entry and not on the prefix alone, hence true
    // for code.lua and false for x. The path /downloads2/y is refused although the cache has a y,
    // because the prefix has to end at a slash.
    EXPECT_TRUE(m_resources.isDownloadCachePath("/downloads/code.lua"));
    EXPECT_FALSE(m_resources.isDownloadCachePath("/downloads/x"));
    EXPECT_FALSE(m_resources.isDownloadCachePath("/downloads2/y"));

    // The script loader reads only from the search paths, never downloaded bytes.
    EXPECT_EQ(m_resources.readFileContents("/downloads/y", ResourceManager::FileSource::SearchPathsOnly), "on disk");
    // code.lua exists in the cache alone, so a read limited to the search paths has to raise the
    // library's "not found" error instead of falling back to the cache.
    EXPECT_EQ(errorOf([&] {
                  m_resources.readFileContents("/downloads/code.lua", ResourceManager::FileSource::SearchPathsOnly);
              }),
              "unable to open file '/downloads/code.lua': " + libraryText(PHYSFS_ERR_NOT_FOUND));
    // The first lookup came from the first table row, where "/downloads/x" without "/downloads"
    // leaves "/x". The lookup function therefore has to cope with the leading slash itself.
    EXPECT_EQ(keys.front(), "/x") << "the key keeps the slash after the prefix";
}

TEST_F(ResourcesTest, FileAndDirectoryTestsDoNotMix)
{
    m_dir.write("root/dir/file.txt", "f");
    mount("root");
    EXPECT_TRUE(m_resources.fileExists("/dir/file.txt"));
    EXPECT_FALSE(m_resources.directoryExists("/dir/file.txt"));
    EXPECT_FALSE(m_resources.fileExists("/dir"));
    EXPECT_TRUE(m_resources.directoryExists("/dir"));
    EXPECT_FALSE(m_resources.fileExists("/missing"));
    EXPECT_FALSE(m_resources.directoryExists("/missing"));
}

// --- reading ----------------------------------------------------------------------------------

TEST_F(ResourcesTest, ReadsWholeFilesAndStreams)
{
    // The explicit length is needed because the text has a zero byte inside; without it the string
    // would end after "a" and the test would miss reads that stop at a zero.
    const std::string binary("a\0b\xff", 4);
    m_dir.write("root/bin.dat", binary);
    m_dir.write("root/empty.txt", "");
    mount("root");

    EXPECT_EQ(m_resources.readFileContents("/bin.dat"), binary);
    EXPECT_EQ(m_resources.readFileContents("/empty.txt"), "");
    // The messages carry the resolved name: "missing.txt" was asked for and "/missing.txt" is
    // reported, by the whole read as well as by openFile.
    EXPECT_EQ(errorOf([&] { m_resources.readFileContents("missing.txt"); }),
              "unable to open file '/missing.txt': " + libraryText(PHYSFS_ERR_NOT_FOUND));
    EXPECT_EQ(errorOf([&] { m_resources.openFile("missing.txt"); }),
              "unable to open file '/missing.txt': " + libraryText(PHYSFS_ERR_NOT_FOUND));

    std::stringstream stream;
    // The stream starts out failed on purpose. readFileStream has to clear that state and leave
    // the read position at the first byte, or the get() below would not return 'a'.
    stream.setstate(std::ios::failbit);
    m_resources.readFileStream("/bin.dat", stream);
    EXPECT_EQ(stream.str(), binary);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.get(), 'a');

    std::stringstream emptyStream;
    m_resources.readFileStream("/empty.txt", emptyStream);
    // An empty file leaves exactly the end-of-file bit set. Failbit must stay clear, so a caller
    // can tell an empty file from a failed read.
    EXPECT_EQ(emptyStream.rdstate(), std::ios::eofbit);

    const auto file = m_resources.openFile("bin.dat");
    EXPECT_EQ(file->name(), "/bin.dat");
    EXPECT_FALSE(file->isWriteable());
}

// A short read raises instead of coming back zero-padded, and an oversized file raises instead of
// being allocated with a wrong size.
TEST_F(ResourcesTest, ShortReadsAndOversizedFilesRaise)
{
    // The registered archive type offers a short.bin that announces 10 bytes but delivers 4. It
    // has to be registered before a.short is mounted, since the library would not know the format
    // otherwise.
    ASSERT_TRUE(testing_support::registerShortReadArchive());
    m_dir.write("a.short", "");
    ASSERT_TRUE(m_resources.addSearchPath(m_dir.path().string() + "/a.short", false));
    EXPECT_EQ(errorOf([&] { m_resources.readFileContents("/short.bin"); }),
              "unable to read file '/short.bin': read 4 of 10 bytes");
    // The stream's cache() is a second way to load a whole file and must notice the short read as
    // well; its message puts the file name in front.
    const auto stream = m_resources.openFile("/short.bin");
    EXPECT_EQ(errorOf([&] { stream->cache(); }), "in file '/short.bin': unable to read file data: read 4 of 10 bytes");

    const auto huge = m_dir / "big" / "huge.bin";
    std::filesystem::create_directories(huge.parent_path());
    {
        std::ofstream(huge.string()).put('x');
    }
    // 2147483648 is one more than 2147483647, the greatest signed 32-bit value, so this is the
    // smallest size that must be refused. Growing the file instead of writing it leaves a hole on
    // common file systems, so the test does not fill gigabytes.
    std::filesystem::resize_file(huge, 2147483648ull);
    mount("big");
    EXPECT_EQ(errorOf([&] { m_resources.readFileContents("/huge.bin"); }),
              "unable to read file '/huge.bin': the file has 2147483648 bytes, more than the 2147483647 that can be "
              "read");
}

// --- writing ----------------------------------------------------------------------------------

class WriteTest : public WritableResourcesTest
{
protected:
    // The replaced system calls are shared by all writers in the process. Restoring them here
    // rather than in the test also covers a test that an ASSERT ends early.
    void TearDown() override
    {
        AtomicFileWriter::setSystemCalls(AtomicFileWriter::defaultSystemCalls());
        ResourcesTest::TearDown();
    }

    // Counts files and directories directly inside the given directory, without descending, so a
    // leftover temporary file shows up as one entry too many.
    size_t entriesIn(const std::string& relative) const
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir / relative))
            ++count;
        return count;
    }
};

TEST_F(WriteTest, WritesCreateDirectoriesAndReplaceFiles)
{
    EXPECT_TRUE(m_resources.writeFileContents("/a.txt", "first"));
    EXPECT_TRUE(m_resources.writeFileContents("a.txt", "second"));
    EXPECT_EQ(m_dir.read("w/a.txt"), "second");
    EXPECT_EQ(m_resources.readFileContents("/a.txt"), "second");

    const std::string data = "nested";
    // The last argument asks for missing parent directories to be created; the same kind of call
    // with false fails in the next test.
    EXPECT_TRUE(m_resources.writeFileBuffer("x/y/z.txt", reinterpret_cast<const uint8_t*>(data.data()),
                                            static_cast<uint32_t>(data.size()), true));
    EXPECT_EQ(m_dir.read("w/x/y/z.txt"), "nested");

    EXPECT_TRUE(m_resources.makeDir("made/deep"));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "w/made/deep"));
    EXPECT_TRUE(m_resources.deleteFile("/a.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "w/a.txt"));
    // After a.txt is deleted, the two entries left are the directories x and made.
    EXPECT_EQ(entriesIn("w"), 2u) << "no temporary files are left";
}

TEST_F(WriteTest, WriteErrorsAreLoggedAndReported)
{
    // A plain file takes the name the directory would need, so creating the directory fails before
    // any file can be opened.
    m_dir.write("w/blocker", "a file where a directory should be");
    const uint8_t byte = 'b';
    std::string log = capturedLog([&] { EXPECT_FALSE(m_resources.writeFileBuffer("blocker/f.txt", &byte, 1, true)); });
    EXPECT_EQ(log.rfind("ERROR: Unable to create write directory 'blocker': ", 0), 0u) << log;

    // Without leave to create directories, the missing parent makes the open itself fail, and the
    // log holds just the system's reason without a file name.
    log = capturedLog([&] { EXPECT_FALSE(m_resources.writeFileBuffer("nodir/f.txt", &byte, 1, false)); });
    EXPECT_EQ(log, "ERROR: " + std::string(std::strerror(ENOENT)) + "\n");

    // A name with ".." is refused as a bad file name, and the check below confirms that nothing
    // appeared beside the write directory.
    log = capturedLog([&] { EXPECT_FALSE(m_resources.writeFileContents("../escape.txt", "x")); });
    EXPECT_EQ(log, "ERROR: " + libraryText(PHYSFS_ERR_BAD_FILENAME) + "\n");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape.txt"));

    EXPECT_EQ(errorOf([&] { m_resources.createFile("../escape.txt"); }),
              "failed to create file '../escape.txt': " + libraryText(PHYSFS_ERR_BAD_FILENAME));
    // Only the start is compared, because the reason behind the colon is not pinned here.
    EXPECT_EQ(errorOf([&] { m_resources.createFile("nodir/f.txt"); }).rfind("failed to create file 'nodir/f.txt': ", 0),
              0u);

    // The write directory is taken away in the library directly, without telling m_resources, so
    // the error has to come from the library's present state. This stands last because the cases
    // above need the directory.
    PHYSFS_setWriteDir(nullptr);
    log = capturedLog([&] { EXPECT_FALSE(m_resources.writeFileContents("f.txt", "x")); });
    EXPECT_EQ(log, "ERROR: " + libraryText(PHYSFS_ERR_NO_WRITE_DIR) + "\n");
}

// Each step of a write fails in turn (open, then each piece of data, sync, close, rename); every
// failure must be reported and leave the old file and nothing else behind.
int g_callsUntilFailure = 0;

// A counter of n lets n calls pass and fails the one after them. With 2, the calls see 2, 1 and 0,
// and the third fails; after that the counter is negative, so later calls such as those of the
// cleanup work again. It is a global because the replacement calls below capture nothing.
bool failNow()
{
    return g_callsUntilFailure-- == 0;
}

TEST_F(WriteTest, AWriteThatFailsPartWayLeavesTheOldFile)
{
    m_dir.write("w/settings.qmml", "old contents");
    const std::string data(100, 'n');

    // Starting from the defaults keeps the calls that are not replaced below working as usual.
    AtomicFileWriter::SystemCalls failing = AtomicFileWriter::defaultSystemCalls();
    failing.open = [](const char* path, int flags, mode_t mode) {
        if (failNow()) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    // The system writes at most 30 bytes per call here, so the data takes four calls.
    failing.write = [](int fd, const void* bytes, size_t size) -> ssize_t {
        if (failNow()) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, bytes, std::min<size_t>(size, 30));
    };
    failing.fsync = [](int fd) {
        if (failNow()) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    failing.close = [](int fd) {
        // The descriptor is really closed before the failure is reported, so the simulated error
        // does not leak it.
        const int result = ::close(fd);
        if (failNow()) {
            errno = EIO;
            return -1;
        }
        return result;
    };
    failing.rename = [](const char* from, const char* to) {
        if (failNow()) {
            errno = EXDEV;
            return -1;
        }
        return std::rename(from, to);
    };
    AtomicFileWriter::setSystemCalls(failing);

    // The index in this list is the number of calls that succeed first. Step 0 is the open, steps
    // 1 to 4 are the writes of 30, 30, 30 and 10 bytes, step 5 is the sync, 6 the close and 7 the
    // rename. A failed open logs the bare system reason, while the later steps name the file. A
    // change to the order or number of calls in the writer has to be followed here.
    const std::string expectedErrors[] = {
        "ERROR: " + std::string(std::strerror(EACCES)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(ENOSPC)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(ENOSPC)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(ENOSPC)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(ENOSPC)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(EIO)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(EIO)),
        "ERROR: Unable to write file 'settings.qmml': " + std::string(std::strerror(EXDEV)),
    };
    int failingStep = 0;
    for (const std::string& expected : expectedErrors) {
        SCOPED_TRACE(failingStep);
        g_callsUntilFailure = failingStep++;
        // Starts as true so that EXPECT_FALSE proves the result was really assigned by the call.
        bool written = true;
        const std::string log = capturedLog([&] { written = m_resources.writeFileContents("settings.qmml", data); });
        EXPECT_FALSE(written);
        EXPECT_EQ(log, expected + "\n");
        EXPECT_EQ(m_dir.read("w/settings.qmml"), "old contents");
        EXPECT_EQ(entriesIn("w"), 1u) << "the temporary file is removed";
    }

    // failingStep is now 8, and the eight calls of a complete write see 8 down to 1, so none of
    // them fails. A ninth step missing from the list above would meet the failure here.
    g_callsUntilFailure = failingStep;
    EXPECT_TRUE(m_resources.writeFileContents("settings.qmml", data));
    EXPECT_EQ(m_dir.read("w/settings.qmml"), data);
    EXPECT_EQ(entriesIn("w"), 1u);
}

// Config::save handed its text on with its length cut to 32 bits, and reported success with a
// truncated file. Whole texts go through writeFileContents, which refuses what one write cannot
// hold. The text here is a view over untouched pages, which take no memory.
TEST_F(WriteTest, TextsBeyondFourGibibytesAreRefusedWhole)
{
    m_dir.write("w/big.bin", "old");
    // The size is 4294967297. Cut to 32 bits it would be 1, so a writer that truncated the length
    // would store a single byte and report success; one byte above the limit is enough to show
    // that.
    const size_t size = (size_t{1} << 32) + 1;
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    bool written = true;
    const std::string log = capturedLog(
        [&] { written = m_resources.writeFileContents("big.bin", std::string_view(static_cast<char*>(pages), size)); });
    ::munmap(pages, size);
    EXPECT_FALSE(written);
    EXPECT_EQ(log, "ERROR: Unable to write file 'big.bin': 4294967297 bytes are more than one write can hold\n");
    EXPECT_EQ(m_dir.read("w/big.bin"), "old");
    EXPECT_EQ(entriesIn("w"), 1u);
}

// Saving settings turned a file of mode 0600 into 0644: both writers keep the replaced file's mode,
// and a new file gets the usual default.
TEST_F(WriteTest, ReplacementKeepsTheModeOfTheReplacedFile)
{
    // A fixed mask makes the default mode predictable whatever the environment: 0666 without the
    // bits of 022 gives the 0644 expected for the new file below. chmod is not affected by it.
    const mode_t previousMask = ::umask(022);
    const auto modeOf = [&](const char* relative) {
        struct stat status
        {
        };
        EXPECT_EQ(::stat((m_dir / "w" / relative).c_str(), &status), 0) << relative;
        // st_mode also holds the file type; the mask keeps the permission bits and the set-id and
        // sticky bits.
        return status.st_mode & 07777;
    };
    const std::function<void(const char*)> writers[] = {
        [&](const char* path) { EXPECT_TRUE(m_resources.writeFileContents(path, "data")); },
        [&](const char* path) {
            // The stream is closed before the writer returns, so the finished file is in place
            // when its contents and mode are checked.
            const auto out = m_resources.createFile(path);
            out->write("data", 4);
            out->close();
        },
    };
    for (const auto& write : writers) {
        // None of these modes equals the 0644 a new file would get, so each shows that the old
        // mode was carried over; 0755 adds execute bits, which a new file lacks.
        for (const mode_t mode : {0600, 0640, 0755}) {
            SCOPED_TRACE(testing::Message() << std::oct << mode);
            // Each round starts again from "old" and the chosen mode, so a write that did nothing
            // would be noticed in the contents.
            const auto target = m_dir.write("w/kept.txt", "old");
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            write("kept.txt");
            EXPECT_EQ(m_dir.read("w/kept.txt"), "data");
            EXPECT_EQ(modeOf("kept.txt"), mode);
        }
    }
    EXPECT_TRUE(m_resources.writeFileContents("fresh.txt", "data"));
    EXPECT_EQ(modeOf("fresh.txt"), 0644u);
    ::umask(previousMask);
}

// --- listings and host locations -------------------------------------------------------------

TEST_F(ResourcesTest, ListsDirectoriesSortedAndRecursively)
{
    m_dir.write("a/top.txt", "");
    m_dir.write("a/mods/m1/init.lua", "");
    m_dir.write("b/mods/m2/m2.qmmod", "");
    m_dir.write("b/mods/b.txt", "");
    mount("a");
    mount("b");

    // The recursive listing merges both mounted directories and names files alone: mods, m1 and m2
    // do not appear as entries. Sorting covers the whole result, so /top.txt from a comes after
    // the files of b.
    const std::list<std::string> everything = {"/mods/b.txt", "/mods/m1/init.lua", "/mods/m2/m2.qmmod", "/top.txt"};
    EXPECT_EQ(m_resources.listDirectoryFiles("/", true, false, true), everything);

    // Without recursion, the subdirectories m1 and m2 are listed beside the file, again merged
    // from a and b.
    const std::list<std::string> bare = {"b.txt", "m1", "m2"};
    EXPECT_EQ(m_resources.listDirectoryFiles("/mods"), bare);
    const std::list<std::string> full = {"/mods/b.txt", "/mods/m1", "/mods/m2"};
    EXPECT_EQ(m_resources.listDirectoryFiles("/mods", true), full);
    EXPECT_TRUE(m_resources.listDirectoryFiles("/missing").empty());

    // With a script directory set, the relative "m1" is listed as "/mods/m1", just as resolvePath
    // would resolve it.
    m_resources.setScriptDirectorySource([] { return std::string("/mods"); });
    EXPECT_EQ(m_resources.listDirectoryFiles("m1", true), std::list<std::string>{"/mods/m1/init.lua"});
    EXPECT_EQ(m_resources.listDirectoryFiles("/mods/m1", true, true), std::list<std::string>{"/mods/m1/init.lua"});
}

TEST_F(ResourcesTest, RealLocationsOfFiles)
{
    m_dir.write("a/x.txt", "x");
    mount("a");
    EXPECT_EQ(m_resources.getRealDir("/x.txt"), dirName("a"));
    // The real path is the real directory, a slash and the resolved name, which starts with a
    // slash itself, so two slashes meet. For a file that is not found the directory part is empty
    // and "//nowhere.txt" remains, so a nonempty result does not prove that the file exists.
    EXPECT_EQ(m_resources.getRealPath("x.txt"), dirName("a") + "//x.txt");
    EXPECT_EQ(m_resources.getRealDir("/nowhere.txt"), "");
    EXPECT_EQ(m_resources.getRealPath("nowhere.txt"), "//nowhere.txt");

    struct stat status
    {
    };
    ASSERT_EQ(::stat((m_dir / "a/x.txt").c_str(), &status), 0);
    // The time must equal the one the host reports for the same file; an unknown file gives 0
    // instead of an error.
    EXPECT_EQ(m_resources.getFileTime("/x.txt"), static_cast<int64_t>(status.st_mtime));
    EXPECT_EQ(m_resources.getFileTime("/nowhere.txt"), 0);
}

TEST_F(ResourcesTest, HostDirectoriesAreDiscoveredAndMounted)
{
    m_dir.write("host/one.txt", "1");
    m_dir.write("host/sub/two.txt", "2");

    EXPECT_TRUE(m_resources.getDirectoryFiles((m_dir / "absent").string(), true, true).empty());

    auto names = m_resources.getDirectoryFiles((m_dir / "host").string(), true, true);
    // The host lists directory entries in no fixed order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt"}));
    // Each discovered directory became a search path in front.
    EXPECT_EQ(m_resources.readFileContents("/two.txt"), "2");
    EXPECT_EQ(m_resources.readFileContents("/one.txt"), "1");

    // With both flags false, the result holds full paths and the search does not descend: sub is
    // listed itself, and two.txt inside it is not.
    auto paths = m_resources.discoverPath(m_dir / "host", false, false);
    std::sort(paths.begin(), paths.end());
    const std::string host = (m_dir / "host").generic_string();
    EXPECT_EQ(paths, (std::vector<std::string>{host + "/one.txt", host + "/sub"}));
}

TEST(ResourceNames, FileNameHelpers)
{
    struct Case
    {
        const char* path;
        const char* fileName;
    };
    // The file name is what follows the last slash: nothing for "a/b/", and the whole text for
    // "plain", which has no slash.
    const Case names[] = {{"a/b/c.png", "c.png"}, {"a/b/", ""}, {"", ""}, {"plain", "plain"}, {"/x", "x"}};
    for (const Case& c : names) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResourceManager::getFileName(c.path), c.fileName);
    }

    // The type must follow a dot and match in case. guessFilePath appends the type when this test
    // fails, so "x.QMML" becomes "x.QMML.qmml" while "a.png" stays as it is.
    EXPECT_TRUE(ResourceManager::isFileType("x.qmml", "qmml"));
    EXPECT_FALSE(ResourceManager::isFileType("x.QMML", "qmml"));
    EXPECT_FALSE(ResourceManager::isFileType("xqmml", "qmml"));
    EXPECT_EQ(ResourceManager::guessFilePath("x.QMML", "qmml"), "x.QMML.qmml");
    EXPECT_EQ(ResourceManager::guessFilePath("ui/window", "qmui"), "ui/window.qmui");
    EXPECT_EQ(ResourceManager::guessFilePath("a.png", "png"), "a.png");

    EXPECT_EQ(ResourceManager::createArchive({{"a", "b"}}), "");
    EXPECT_TRUE(ResourceManager::decompressArchive("PK\x03\x04 anything").empty());
}

// --- work directory and write directory ------------------------------------------------------

TEST_F(ResourcesTest, DiscoversTheCurrentDirectoryFirst)
{
    m_dir.write("work/init.lua", "-- start");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir / "work");
    const bool found = m_resources.discoverWorkDir("init.lua");
    // The previous directory is restored before the first ASSERT, which could otherwise leave the
    // test early and run later tests from a directory that is about to vanish.
    std::filesystem::current_path(previous);

    ASSERT_TRUE(found);
    // The path is made canonical because the system reports the current directory with links
    // resolved, which may differ from the way m_dir names it.
    EXPECT_EQ(m_resources.getWorkDir(), std::filesystem::canonical(m_dir / "work").string() + "/");
    EXPECT_EQ(m_resources.readFileContents("/init.lua"), "-- start");
    EXPECT_TRUE(m_resources.getSearchPaths().empty()) << "the work directory is not in the queue";
}

TEST_F(ResourcesTest, FailedDiscoveryLeavesNothingMounted)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    const bool found = m_resources.discoverWorkDir("no-such-start-file.lua");
    std::filesystem::current_path(previous);

    EXPECT_FALSE(found);
    EXPECT_EQ(m_resources.getWorkDir(), "");
    // One info line lists every place searched, the current directory first.
    const auto lines = testing_support::loggedLines(g_logger);
    // Guards the calls to back() below, which need at least one logged line.
    ASSERT_FALSE(lines.empty());
    const std::string cwd = std::filesystem::canonical(m_dir.path()).string() + "/";
    const std::string base = PHYSFS_getBaseDir();
    EXPECT_EQ(lines.back().level, Fw::LogLevel::Info);
    EXPECT_EQ(lines.back().line, "No 'no-such-start-file.lua' found in the places searched for the work directory: '" +
                                     cwd + "', '" + base + "', '" + base + "game_data/', '" + base + "../', '" + base +
                                     "../share/quillmar/'");
    // The library itself is asked here, because the queue does not contain the work directory and
    // would look empty even if a place had stayed mounted. The list ends with a null pointer, so a
    // null first entry means that nothing is mounted, and it has to be freed through the library.
    char** mounted = PHYSFS_getSearchPath();
    EXPECT_EQ(mounted[0], nullptr);
    PHYSFS_freeList(mounted);
}

// Without a user directory the failure is told in the project's own words, not in a hand-copied
// standard-library text.
TEST_F(ResourcesTest, MissingUserDirectoryIsReportedInTheProjectsOwnWords)
{
    const char* previous = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. The pointer is
    // later tested just for null, which tells an unset variable from an empty one so that each is
    // restored as it was.
    const std::string kept = previous ? previous : "";
    m_dir.write("plain-file", "");
    // The library cannot create its directory under a plain file.
    ::setenv("XDG_DATA_HOME", (m_dir / "plain-file" / "data").c_str(), 1);
    const std::string error = errorOf([&] { m_resources.getUserDir(); });
    if (previous)
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(error, "unable to find the user directory: " + libraryText(PHYSFS_ERR_NOT_FOUND));
}

TEST_F(ResourcesTest, WriteDirectoryIsTheLastSearchPath)
{
    std::filesystem::create_directories(m_dir / "w1");
    std::filesystem::create_directories(m_dir / "w2");
    m_dir.write("w1/saved.txt", "saved");
    mount("a");

    ASSERT_TRUE(m_resources.setWriteDir(dirName("w1")));
    EXPECT_EQ(m_resources.getWriteDir(), dirName("w1"));
    EXPECT_EQ(m_resources.getSearchPaths().back(), dirName("w1"));
    EXPECT_EQ(m_resources.readFileContents("/saved.txt"), "saved");

    // A new write directory replaces the old one at the end of the queue instead of joining it: w1
    // leaves the search paths, and saved.txt can no longer be found.
    ASSERT_TRUE(m_resources.setWriteDir(dirName("w2")));
    EXPECT_EQ(m_resources.getSearchPaths(), (std::deque<std::string>{dirName("a"), dirName("w2")}));
    EXPECT_FALSE(m_resources.fileExists("/saved.txt"));

    // A directory that cannot be set must leave the previous one in force, both in the manager's
    // record and in the library, so the two are checked separately.
    const std::string missing = dirName("missing");
    const std::string log = capturedLog([&] { EXPECT_FALSE(m_resources.setWriteDir(missing)); });
    EXPECT_EQ(log.rfind("ERROR: Unable to set write directory '" + missing + "': ", 0), 0u) << log;
    EXPECT_EQ(m_resources.getWriteDir(), dirName("w2"));
    EXPECT_STREQ(PHYSFS_getWriteDir(), dirName("w2").c_str());
}

} // namespace
