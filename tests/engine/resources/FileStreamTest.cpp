/*
 * Tests FileStream against real files below a temporary directory and against archives made to
 * fail. Data takes one of two paths: direct calls go to the library, while after cache() they work
 * on memory, and a cached writer reaches the disk only through flush(). A writer fills a temporary
 * file, and a clean close puts it in place of the target, so tests look at both the target's
 * contents and the number of directory entries. Errors arrive as stdext::exception with the
 * stream's name, and the exact message shows which path failed.
 */
#include "engine/resources/FileStream.h"

#include "engine/core/Exception.h"
#include "engine/resources/AtomicFileWriter.h"
#include "tests/engine/resources/ResourcesFixture.h"
#include "tests/engine/resources/TestArchives.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files written through m_resources land in the directory "w" below m_dir, which is how the tests
// can inspect them without going through FileStream.
class FileStreamTest : public WritableResourcesTest
{
protected:
    // The message of the stdext::exception that `action` raises, or "" when it raises none.
    template<typename Action> static std::string errorOf(Action&& action)
    {
        // Only stdext::exception is turned into text; another type escapes and fails the test.
        try {
            action();
        } catch (const stdext::exception& e) {
            return e.what();
        }
        return {};
    }

    // Counts the direct entries of a directory below m_dir, so a temporary file left beside a
    // target shows up as a count above one.
    size_t entriesIn(const std::string& relative) const
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir / relative))
            ++count;
        return count;
    }
};

// Selects whether a test calls cache() on a stream before using it.
enum class Caching
{
    Direct,
    Cached
};

const char* caseName(Caching caching)
{
    return caching == Caching::Direct ? "direct" : "cached";
}

// Writes one file and reads it back in the four combinations of direct and cached, so both paths
// have to agree on the byte layout.
TEST_F(FileStreamTest, RoundTripsEveryWidthInBothModes)
{
    // The longest string getString accepts, so the limit itself is tested.
    const std::string text(FileStream::maxStringLength, 'q');
    for (const Caching writer : {Caching::Direct, Caching::Cached}) {
        for (const Caching reader : {Caching::Direct, Caching::Cached}) {
            SCOPED_TRACE(std::string("writer ") + caseName(writer) + ", reader " + caseName(reader));
            {
                const auto out = m_resources.createFile("numbers.bin");
                if (writer == Caching::Cached)
                    out->cache();
                out->addU8(0xfe);
                out->addU16(0xbeef);
                out->addU32(0xdeadbeef);
                // Negative values are written through the unsigned calls: -2 becomes 0xfffe, and
                // get16 turns it back into -2.
                out->addU16(static_cast<uint16_t>(-2));
                out->addU32(static_cast<uint32_t>(-70000));
                // A string is stored as a 16-bit byte count followed by its bytes, so this 3 and
                // "abc" are read back by one getString.
                out->addU16(3);
                out->write("abc", 3);
                out->addU16(static_cast<uint16_t>(text.size()));
                out->write(text.data(), static_cast<uint32_t>(text.size()));
                // A count of zero with no bytes after it is an empty string.
                out->addU16(0);
                // Needed for the cached writer, whose bytes would be lost if it were closed
                // without a flush.
                out->flush();
                out->close();
            }
            const std::string bytes = m_dir.read("w/numbers.bin");
            // One term for each write above, in order: 20 bytes come before the long text and 2
            // after it.
            ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 2 + 4 + 2 + 3 + 2 + text.size() + 2);
            // Little-endian on disk.
            EXPECT_EQ(bytes.substr(0, 7), std::string("\xfe\xef\xbe\xef\xbe\xad\xde", 7));

            const auto in = m_resources.openFile("/numbers.bin");
            if (reader == Caching::Cached)
                in->cache();
            EXPECT_EQ(in->getU8(), 0xfe);
            EXPECT_EQ(in->getU16(), 0xbeef);
            EXPECT_EQ(in->getU32(), 0xdeadbeefu);
            EXPECT_EQ(in->get16(), -2);
            EXPECT_EQ(in->get32(), -70000);
            EXPECT_EQ(in->getString(), "abc");
            EXPECT_EQ(in->getString(), text);
            const uint32_t beforeEmpty = in->tell();
            EXPECT_EQ(in->getString(), "");
            // An empty string still consumes its two count bytes.
            EXPECT_EQ(in->tell(), beforeEmpty + 2);
            EXPECT_EQ(in->tell(), in->size());
        }
    }
}

TEST_F(FileStreamTest, ReadsPastTheEndFailWithTheStreamName)
{
    m_dir.write("w/three.bin", std::string("\x01\x02\x03", 3));
    {
        const auto in = m_resources.openFile("/three.bin");
        in->cache();
        // Four bytes are wanted and three exist. The cached path makes this check itself, so no
        // library text follows the message.
        EXPECT_EQ(errorOf([&] { in->getU32(); }), "in file '/three.bin': read failed");
        EXPECT_EQ(in->tell(), 0u) << "a failed cached read leaves the position";
        // The bytes 01 02 are low byte first, giving 0x0201, and leave one byte, too few for the
        // get16 that follows.
        EXPECT_EQ(in->getU16(), 0x0201);
        EXPECT_EQ(errorOf([&] { in->get16(); }), "in file '/three.bin': read failed");
        EXPECT_EQ(in->getU8(), 3);
        EXPECT_EQ(errorOf([&] { in->getU8(); }), "in file '/three.bin': read failed");
    }
    {
        const auto in = m_resources.openFile("/three.bin");
        const std::string error = errorOf([&] { in->getU32(); });
        // rfind with position 0 tests for a prefix. The direct path appends the library's own
        // text, which this test leaves open.
        EXPECT_EQ(error.rfind("in file '/three.bin': read failed: ", 0), 0u) << error;
    }
}

TEST_F(FileStreamTest, StringLengthLimits)
{
    struct Case
    {
        // The count written in front of the string; bytesPresent is how many bytes really follow
        // it, so the two can disagree.
        uint16_t declaredLength;
        uint32_t bytesPresent;
        const char* cachedError;
    };
    const Case cases[] = {
        {8191, 8191, ""},
        {8192, 8192, "in file '/s.bin': [FileStream::getString] - Read failed because string is too big"},
        {10, 9, "in file '/s.bin': [FileStream::getString] - Read failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaredLength);
        std::string bytes;
        // Builds the count by hand, low byte first: 8191 is 0x1fff and becomes ff 1f.
        bytes += static_cast<char>(c.declaredLength & 0xff);
        bytes += static_cast<char>(c.declaredLength >> 8);
        bytes += std::string(c.bytesPresent, 'x');
        m_dir.write("w/s.bin", bytes);

        const auto cached = m_resources.openFile("s.bin");
        cached->cache();
        EXPECT_EQ(errorOf([&] { cached->getString(); }), c.cachedError);

        // Without the cache a short string is the library's read failure.
        const auto direct = m_resources.openFile("s.bin");
        const std::string directError = errorOf([&] { direct->getString(); });
        // The limit gives the same message in both modes, while a short string fails differently
        // once the library does the reading.
        if (c.declaredLength > FileStream::maxStringLength)
            EXPECT_EQ(directError, c.cachedError);
        else if (c.bytesPresent < c.declaredLength)
            EXPECT_EQ(directError.rfind("in file '/s.bin': read failed: ", 0), 0u) << directError;
        else
            EXPECT_EQ(directError, "");
    }
}

TEST_F(FileStreamTest, CachedSeekAndItemReadsStayInsideTheCache)
{
    m_dir.write("w/five.bin", "12345");
    const auto in = m_resources.openFile("five.bin");
    in->cache();
    // The position just behind the last byte is valid; 6 is not, and the refused seek leaves the
    // position at 5.
    in->seek(5);
    EXPECT_EQ(in->tell(), 5u);
    EXPECT_EQ(errorOf([&] { in->seek(6); }), "in file '/five.bin': seek failed");
    EXPECT_EQ(in->tell(), 5u);

    in->seek(1);
    char items[6] = {};
    // The arguments are item size and item count, and the result counts items, not bytes.
    EXPECT_EQ(in->read(items, 2, 3), 2) << "only two whole items of two bytes follow position 1";
    EXPECT_EQ(std::string(items, 4), "2345");
    // The stream now stands at its end, where read returns zero instead of raising as the get
    // calls do.
    EXPECT_EQ(in->read(items, 1, 1), 0);
    // Two bytes remain from here, less than one item of four.
    in->seek(3);
    EXPECT_EQ(in->read(items, 4, 1), 0) << "an item that does not fit copies nothing";
    EXPECT_EQ(in->tell(), 3u);
}

TEST_F(FileStreamTest, CachedWriterPatchesInPlaceAndFlushesFromTheStart)
{
    const auto out = m_resources.createFile("patched.bin");
    out->cache();
    out->write("abcdefgh", 8);
    out->seek(4);
    // 0x3231 is stored as 31 32, the characters "12", and overwrites "ef" at positions 4 and 5.
    out->addU16(0x3231);
    // Without this seek the '!' would go to position 6 and replace the "g" instead of extending
    // the file.
    out->seek(out->size());
    out->addU8('!');
    // Writes the whole cache from its first byte, wherever the position stands.
    out->flush();
    out->close();
    EXPECT_EQ(m_dir.read("w/patched.bin"), "abcd12gh!");
}

TEST_F(FileStreamTest, FlushOfAReaderIsRefused)
{
    m_dir.write("w/r.txt", "r");
    const auto in = m_resources.openFile("r.txt");
    EXPECT_EQ(errorOf([&] { in->flush(); }), "in file '/r.txt': filestream is not writeable");
}

// Creating a writer leaves its target as it is; the old contents stay until a clean close.
TEST_F(FileStreamTest, WriterReplacesItsTargetOnlyWhenClosedCleanly)
{
    m_dir.write("w/keep.txt", "old");

    const auto direct = m_resources.createFile("keep.txt");
    direct->write("new", 3);
    EXPECT_EQ(m_dir.read("w/keep.txt"), "old") << "the target is untouched while writing";
    // A direct writer needs no flush; closing it is what puts the new contents in place.
    direct->close();
    EXPECT_EQ(m_dir.read("w/keep.txt"), "new");

    // A cached writer that is closed without flush wrote nothing: the old file stays.
    const auto unflushed = m_resources.createFile("keep.txt");
    unflushed->cache();
    unflushed->write("lost", 4);
    unflushed->close();
    EXPECT_EQ(m_dir.read("w/keep.txt"), "new");

    // No temporary files are left beside the target.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir / "w"))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// A writer dropped by an exception neither closes nor renames: the 16-byte target keeps its 16
// bytes rather than becoming the 4 written.
TEST_F(FileStreamTest, WriterAbandonedByAnExceptionLeavesItsTarget)
{
    const std::string old(16, 'o');
    m_dir.write("w/target.bin", old);
    for (const Caching caching : {Caching::Direct, Caching::Cached}) {
        SCOPED_TRACE(caseName(caching));
        try {
            const auto out = m_resources.createFile("target.bin");
            if (caching == Caching::Cached)
                out->cache();
            out->addU32(7);
            // Moves the cached bytes into the temporary file, so the cached round also has written
            // data to discard.
            if (caching == Caching::Cached)
                out->flush();
            // Leaves the block with out still open, so its destructor runs during unwinding and
            // must not commit.
            throw std::runtime_error("the caller failed half-way");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(m_dir.read("w/target.bin"), old);
        EXPECT_EQ(entriesIn("w"), 1u) << "the temporary file is removed";
    }

    // A writer made while another exception is in flight still commits when it is done.
    struct WritesWhileUnwinding
    {
        ResourceManager& resources;
        // Runs while the exception below is already in flight, so the stream cannot decide to
        // discard merely because some exception is active. It has to notice only those raised
        // after it was created. No close is called here; out commits when it goes out of scope.
        ~WritesWhileUnwinding()
        {
            const auto out = resources.createFile("target.bin");
            out->addU32(7);
        }
    };
    try {
        WritesWhileUnwinding writer{m_resources};
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(m_dir.read("w/target.bin"), std::string("\x07\0\0\0", 4));
}

// The commit goes through the same steps as the settings writer: mode, sync, close, rename, in that
// order. Each step fails in turn; the failure is raised by close(), and the target and nothing else
// is left.
std::vector<std::string> g_commitSteps;
// How many steps still succeed before one fails. With 2, open and mode pass and sync fails; the
// counter is then negative, so later steps succeed. Starting at -1 it never reaches zero and
// nothing fails.
int g_commitStepsUntilFailure = -1;

// Records the step, then tells the caller whether this is the one to fail; the counter drops on
// each call.
bool failCommitStep(const char* name)
{
    g_commitSteps.push_back(name);
    return g_commitStepsUntilFailure-- == 0;
}

TEST_F(FileStreamTest, CloseCommitsThroughSyncThenRename)
{
    m_dir.write("w/keep.txt", "old");
    // Starts from the real calls and wraps each of the five steps, which hand over to the system
    // unless told to fail.
    AtomicFileWriter::SystemCalls calls = AtomicFileWriter::defaultSystemCalls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if (failCommitStep("open")) {
            // close() builds its message from errno, so each fake failure has to set it before
            // returning -1.
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    calls.fchmod = [](int fd, mode_t mode) {
        if (failCommitStep("mode")) {
            errno = EPERM;
            return -1;
        }
        return ::fchmod(fd, mode);
    };
    calls.fsync = [](int fd) {
        if (failCommitStep("sync")) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    calls.close = [](int fd) {
        // Closes the descriptor before pretending to fail, so the failing round does not leak it.
        const int result = ::close(fd);
        if (failCommitStep("close")) {
            errno = EIO;
            return -1;
        }
        return result;
    };
    calls.rename = [](const char* from, const char* to) {
        if (failCommitStep("rename")) {
            errno = EXDEV;
            return -1;
        }
        return std::rename(from, to);
    };
    // The replaced calls apply beyond this test, so the previous set is kept and put back below.
    const auto previous = AtomicFileWriter::setSystemCalls(calls);

    // Indexed by step: open, mode, sync, close, rename.
    const int errors[] = {EACCES, EPERM, EIO, EIO, EXDEV};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        g_commitSteps.clear();
        g_commitStepsUntilFailure = step;
        // Even a failing open is not noticed here or in write; it comes out of close() like the
        // other steps.
        const auto out = m_resources.createFile("keep.txt");
        out->write("new", 3);
        EXPECT_EQ(errorOf([&] { out->close(); }),
                  "in file 'keep.txt': close failed: " + std::string(std::strerror(errors[step])));
        EXPECT_EQ(m_dir.read("w/keep.txt"), "old");
        EXPECT_EQ(entriesIn("w"), 1u) << "the temporary file is removed";
    }
    g_commitSteps.clear();
    g_commitStepsUntilFailure = -1;
    const auto out = m_resources.createFile("keep.txt");
    out->write("new", 3);
    out->close();
    // Put back before the final checks, which then run with the normal calls in place.
    AtomicFileWriter::setSystemCalls(previous);
    EXPECT_EQ(g_commitSteps, (std::vector<std::string>{"open", "mode", "sync", "close", "rename"}));
    EXPECT_EQ(m_dir.read("w/keep.txt"), "new");
    EXPECT_EQ(entriesIn("w"), 1u);
}

TEST_F(FileStreamTest, ClosedStreamsRaiseInsteadOfTouchingAMissingHandle)
{
    m_dir.write("w/c.bin", "cc");
    const auto in = m_resources.openFile("c.bin");
    in->close();
    // The stream has no handle left, so the message carries no library text.
    EXPECT_EQ(errorOf([&] { in->getU8(); }), "in file '/c.bin': read failed");
    EXPECT_EQ(in->size(), 0u);
}

TEST_F(FileStreamTest, DestructionAfterTheLibraryStoppedTouchesNothing)
{
    m_dir.write("w/late.bin", "late");
    auto in = m_resources.openFile("late.bin");
    auto out = m_resources.createFile("late-out.bin");
    // Shuts the library down under two open streams, so their destructors below must not use the
    // handles they still hold.
    PHYSFS_deinit();
    in.reset();
    out.reset();
    // Starts the library again for what runs after this test body.
    ASSERT_TRUE(PHYSFS_init(nullptr));
}

TEST_F(FileStreamTest, CacheRefusesFilesBeyondTheSignedCount)
{
    // A sparse file takes no space on disk.
    const auto huge = m_dir / "w" / "huge.bin";
    {
        std::ofstream(huge.string()).put('x');
    }
    // 2147483648 is 2^31, one more than a signed 32-bit count can hold.
    std::filesystem::resize_file(huge, 2147483648ull);
    const auto in = m_resources.openFile("huge.bin");
    EXPECT_EQ(errorOf([&] { in->cache(); }),
              "in file '/huge.bin': unable to read file data: the file has 2147483648 bytes, more than the "
              "2147483647 that can be read");
}

// The library's own failures, on a write directory that runs out of space and a file whose
// reads fail, each carry the library's error text.
TEST_F(ResourcesTest, LibraryFailuresCarryTheLibraryText)
{
    using testing_support::fullDisk;
    ASSERT_TRUE(testing_support::registerFullDiskArchive());
    ASSERT_TRUE(testing_support::registerShortReadArchive());
    m_dir.write("disk.full", "");
    m_dir.write("a.short", "");
    // The write directory is a file here, handled by the full-disk archive registered above.
    ASSERT_TRUE(PHYSFS_setWriteDir((m_dir / "disk.full").c_str()));
    ASSERT_TRUE(m_resources.addSearchPath((m_dir / "a.short").string(), false));
    // Taken from the library instead of spelled out, so the test does not depend on its wording.
    const std::string noSpace = PHYSFS_getErrorByCode(PHYSFS_ERR_NO_SPACE);
    const std::string ioError = PHYSFS_getErrorByCode(PHYSFS_ERR_IO);
    const auto errorOf = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const stdext::exception& e) {
            return e.what();
        }
        return {};
    };

    // The fields are the bytes that fit, whether seeking fails and whether closing fails. The
    // addU32 uses up the 4 bytes, so the next write of any width fails.
    fullDisk() = {4, false, false};
    const auto direct = m_resources.createFile("f.bin");
    direct->addU32(1);
    EXPECT_EQ(errorOf([&] { direct->addU8(1); }), "in file 'f.bin': write failed: " + noSpace);
    EXPECT_EQ(errorOf([&] { direct->addU16(1); }), "in file 'f.bin': write failed: " + noSpace);
    EXPECT_EQ(errorOf([&] { direct->write("x", 1); }), "in file 'f.bin': write failed: " + noSpace);
    EXPECT_EQ(errorOf([&] { direct->close(); }), "") << "a failed writer is dropped, not renamed over its target";

    const auto cached = m_resources.createFile("g.bin");
    cached->cache();
    // Both adds succeed because they only fill memory; their eight bytes meet the limit of four in
    // flush().
    cached->addU32(1);
    cached->addU32(2);
    EXPECT_EQ(errorOf([&] { cached->flush(); }), "in file 'g.bin': flush write failed: " + noSpace);

    // There is room enough this time, so the failure comes from the seek to the start that flush()
    // makes before writing.
    fullDisk() = {100, true, false};
    const auto seeking = m_resources.createFile("h.bin");
    seeking->cache();
    seeking->addU8(1);
    EXPECT_EQ(errorOf([&] { seeking->flush(); }), "in file 'h.bin': flush seek failed: " + ioError);

    fullDisk() = {100, false, true};
    const auto closing = m_resources.createFile("i.bin");
    closing->addU8(1);
    EXPECT_EQ(errorOf([&] { closing->close(); }), "in file 'i.bin': close failed: " + ioError);
    // The settings are shared, so they are reset once the writer cases are done.
    fullDisk() = {};

    EXPECT_EQ(errorOf([&] { m_resources.readFileContents("/error.bin"); }),
              "unable to read file '/error.bin': " + ioError);
    const auto reading = m_resources.openFile("/error.bin");
    EXPECT_EQ(errorOf([&] { reading->getU8(); }), "in file '/error.bin': read failed: " + ioError);
    char buffer[4];
    EXPECT_EQ(errorOf([&] { reading->read(buffer, 1, 4); }), "in file '/error.bin': read failed: " + ioError);
    EXPECT_EQ(errorOf([&] { reading->cache(); }), "in file '/error.bin': unable to read file data: " + ioError);
}

} // namespace
