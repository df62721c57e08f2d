/*
 * Exercises the platform layer against real processes and files instead of mocks. Programs to be
 * started are replaced by a generated shell script that writes down what it received, and the
 * tests read that record back to check arguments, descriptors and whether anything ran at all. For
 * URLs and directories the script poses as xdg-open through a changed PATH, which is state of the
 * whole process and is restored when the helper object ends. The readers of system information are
 * given small sample files by path, so their results do not depend on the machine.
 */
#include "engine/core/Platform.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using testing_support::TempDir;

namespace {

// A shell script that records its own name and arguments, one a line, then a "--fds--" line and
// the descriptors the shell holds, in `record`. The file appears whole (written aside, then
// renamed), so a reader never sees half of it.
fs::path writeRecorder(const TempDir& dir, const std::string& name, const fs::path& record, int status = 0)
{
    const std::string part = "'" + record.string() + ".part'";
    const fs::path script = dir.write(name, "#!/bin/sh\n"
                                            "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > " + part + "\n" +
                                                "echo --fds-- >> " + part + "\n" +
                                                "ls /proc/$$/fd >> " + part + "\n" +
                                                "mv " + part + " '" + record.string() + "'\n" +
                                                "exit " + std::to_string(status) + "\n");
    // Without the execute bit the script could not be started as a program.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Polls every 5 ms and gives up after 10 seconds, so a child that never starts fails the test
// instead of hanging it. Existence is enough to wait for, because the recorder renames its
// finished file into place.
bool waitForFile(const fs::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Splits at newlines without adding an empty last entry: "a\nb\n" gives "a" and "b", and empty
// text gives no entries. Blank lines in between are kept.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Without a final newline end is npos, and substr cuts the oversized count down to the
        // rest of the text.
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

// Puts a recording "xdg-open" first on PATH for the life of the object.
class FakeDesktop
{
public:
    explicit FakeDesktop(int status = 0) : m_record(m_dir / "record"), m_oldPath(std::getenv("PATH"))
    {
        writeRecorder(m_dir, "bin/xdg-open", m_record, status);
        // The old PATH stays behind the new directory because the script itself still needs ls and
        // mv from it.
        setenv("PATH", ((m_dir / "bin").string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeDesktop() { setenv("PATH", m_oldPath.c_str(), 1); }

    // The arguments the tool received, without its own name and the descriptor listing.
    std::vector<std::string> arguments() const
    {
        std::vector<std::string> all = lines(m_dir.read("record"));
        std::vector<std::string> args;
        // Starts at 1 to skip the script's own path and stops at the marker, so an argument that
        // is itself "--fds--" would end the list early.
        for (size_t i = 1; i < all.size() && all[i] != "--fds--"; ++i)
            args.push_back(all[i]);
        return args;
    }
    bool ran() const { return fs::exists(m_record); }

private:
    // Declared before m_record, which is built from it during construction.
    TempDir m_dir;
    fs::path m_record;
    std::string m_oldPath;
};

} // namespace

TEST(Platform, ShortNamesFollowTheTablesAndTheCurrentDevice)
{
    Platform platform;
    // The getters without an argument follow the device set here, while those given a value answer
    // for that value whatever the device is.
    platform.setDevice({Platform::DeviceType::Desktop, Platform::OperatingSystem::Linux});
    EXPECT_EQ(platform.getDeviceShortName(), "desktop");
    EXPECT_EQ(platform.getOsShortName(), "linux");
    EXPECT_EQ(platform.getDeviceShortName(Platform::DeviceType::Mobile), "mobile");
    EXPECT_EQ(platform.getDeviceShortName(Platform::DeviceType::Console), "console");
    EXPECT_EQ(platform.getDeviceShortName(Platform::DeviceType::Browser), "");
    EXPECT_EQ(platform.getOsShortName(Platform::OperatingSystem::MacOs), "macos");
    EXPECT_EQ(platform.getOsShortName(Platform::OperatingSystem::Ios), "ios");
    EXPECT_EQ(platform.getOsShortName(static_cast<Platform::OperatingSystem>(9)), "");

    platform.setDevice({Platform::DeviceType::Mobile, Platform::OperatingSystem::Android});
    EXPECT_TRUE(platform.isMobile());
    EXPECT_FALSE(platform.isDesktop());
    EXPECT_EQ(platform.getDeviceShortName(), "mobile");
    EXPECT_EQ(platform.getOsShortName(), "android");
}

TEST(Platform, StartsAsADesktopRunningWindowsUntilTheEntryPointSaysOtherwise)
{
    const Platform platform;
    EXPECT_EQ(platform.getDevice().type, Platform::DeviceType::Desktop);
    EXPECT_EQ(platform.getDevice().os, Platform::OperatingSystem::Windows);
}

TEST(Platform, UrlsAreHandedOverOnlyWithALeadingWebScheme)
{
    const std::pair<const char*, const char*> cases[] = {
        {"example.org", "http://example.org"},
        {"https://example.org/a b;'\"", "https://example.org/a b;'\""},
        {"http://example.org", "http://example.org"},
        {"-o file", "http://-o file"},
        {"file:///etc/passwd", "http://file:///etc/passwd"},
        // Containing a scheme somewhere is not enough.
        {"--help https://example.org", ""},
        {"file:///x#http://y", ""},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Platform::urlToOpen(url), expected);
    }
}

TEST(Platform, OpenUrlNowPassesTheUrlAsOneArgumentWithoutAShell)
{
    FakeDesktop desktop;
    Platform platform;
    // A shell would split this at the spaces and the semicolon and expand $HOME. Comparing with a
    // list of exactly one string shows that nothing was split, expanded or unquoted.
    const std::string url = "https://example.org/a b?x='1';rm -rf \"$HOME\"";
    // With true the tool has run by the time the call returns, so its record is checked at once
    // without waiting.
    EXPECT_TRUE(platform.openUrl(url, true));
    ASSERT_TRUE(desktop.ran());
    EXPECT_EQ(desktop.arguments(), std::vector<std::string>{url});
}

TEST(Platform, OpenUrlRefusedOrFailingReportsFalse)
{
    {
        FakeDesktop desktop;
        // Refused before any process is started, hence no record.
        EXPECT_FALSE(Platform().openUrl("--help https://example.org", true));
        EXPECT_FALSE(desktop.ran());
    }
    {
        // Here the tool does run, but its exit status 3 turns the result into false.
        FakeDesktop failing(3);
        EXPECT_FALSE(Platform().openUrl("example.org", true));
        EXPECT_TRUE(failing.ran());
    }
}

TEST(Platform, OpenUrlLaterHandsOverFromTheDispatcher)
{
    FakeDesktop desktop;
    g_dispatcher.init();
    // True only says that the hand-over was accepted, as the tool has not run yet and its outcome
    // is unknown.
    EXPECT_TRUE(Platform().openUrl("example.org/later"));
    EXPECT_FALSE(desktop.ran()) << "the hand-over must wait for the dispatcher";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Keeps polling until the record appears, since the hand-over need not happen in the first
    // poll. After 10 seconds the loop ends and the assertion below fails.
    while (!desktop.ran() && std::chrono::steady_clock::now() < deadline) {
        g_clock.update();
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(desktop.ran());
    EXPECT_EQ(desktop.arguments(), std::vector<std::string>{"http://example.org/later"});
}

TEST(Platform, OpenDirNeverHandsOverAnOption)
{
    FakeDesktop desktop;
    // The leading "./" still names the same relative directory but no longer looks like an option
    // to the tool.
    EXPECT_TRUE(Platform().openDir("-rf dir", true));
    EXPECT_EQ(desktop.arguments(), std::vector<std::string>{"./-rf dir"});
}

TEST(Platform, SpawnProcessPassesArgumentsAndNoDescriptors)
{
    TempDir dir;
    const fs::path record = dir / "record";
    const fs::path script = writeRecorder(dir, "child", record);
    // A descriptor opened without close-on-exec must still not reach the child.
    const int opened = open(script.c_str(), O_RDONLY);
    ASSERT_GE(opened, 0);
    // dup2 leaves close-on-exec unset on the copy. The high number is unlikely to be one the shell
    // opens for itself, so finding it in the listing would mean it was inherited.
    const int leaked = dup2(opened, 57);
    close(opened);
    ASSERT_EQ(leaked, 57);

    EXPECT_TRUE(Platform().spawnProcess(script.string(), {"-a", "b c", "'d'"}));
    close(leaked);
    ASSERT_TRUE(waitForFile(record));

    const std::vector<std::string> got = lines(dir.read("record"));
    // The script path, three arguments and the marker make five lines. Descriptors follow from
    // index 5.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0], script.string());
    EXPECT_EQ(got[1], "-a");
    EXPECT_EQ(got[2], "b c");
    EXPECT_EQ(got[3], "'d'");
    EXPECT_EQ(got[4], "--fds--");
    for (size_t i = 5; i < got.size(); ++i) {
        SCOPED_TRACE(got[i]);
        EXPECT_NE(got[i], std::to_string(leaked));
    }
}

TEST(Platform, SpawnProcessOfAMissingFileStartsNothing)
{
    TempDir dir;
    EXPECT_FALSE(Platform().spawnProcess((dir / "absent").string(), {}));
}

TEST(Platform, CopyFileCopiesPathsWithApostrophesAndIntoDirectories)
{
    TempDir dir;
    dir.write("it's here", "contents");
    Platform platform;
    EXPECT_TRUE(platform.copyFile((dir / "it's here").string(), (dir / "o'ther").string()));
    EXPECT_EQ(dir.read("o'ther"), "contents");

    // Old contents are put in place first, so reading "contents" afterwards proves that an
    // existing target is overwritten.
    dir.write("o'ther", "old");
    EXPECT_TRUE(platform.copyFile((dir / "it's here").string(), (dir / "o'ther").string()));
    EXPECT_EQ(dir.read("o'ther"), "contents");

    fs::create_directory(dir / "into");
    // When the target is a directory, the copy keeps the source's file name inside it.
    EXPECT_TRUE(platform.copyFile((dir / "it's here").string(), (dir / "into").string()));
    EXPECT_EQ(dir.read("into/it's here"), "contents");

    EXPECT_FALSE(platform.copyFile((dir / "absent").string(), (dir / "x").string()));
}

TEST(Platform, SmallFileOperations)
{
    TempDir dir;
    const fs::path file = dir.write("f", "x");
    struct stat info;
    // The expected time is taken while the file still exists. Once it is removed, the modification
    // time reads as 0.
    ASSERT_EQ(stat(file.c_str(), &info), 0);

    Platform platform;
    EXPECT_TRUE(platform.fileExists(file.string()));
    EXPECT_EQ(platform.getFileModificationTime(file.string()), info.st_mtime);
    EXPECT_TRUE(platform.removeFile(file.string()));
    EXPECT_FALSE(platform.fileExists(file.string()));
    EXPECT_FALSE(platform.removeFile(file.string()));
    EXPECT_EQ(platform.getFileModificationTime(file.string()), 0);
}

TEST(Platform, CpuNameIsTheFirstSingleColonModelNameLine)
{
    TempDir dir;
    // The first model name line holds a second colon and is passed over. The next has just one, so
    // its value is taken with the surrounding blanks trimmed, and "second" is not used.
    dir.write("cpuinfo", "processor\t: 0\n"
                         "model name\t: odd:name\n"
                         "model name\t:  Example CPU @ 3.00GHz \n"
                         "model name\t: second\n");
    dir.write("none", "processor\t: 0\n");
    EXPECT_EQ(Platform::readCPUName((dir / "cpuinfo").string()), "Example CPU @ 3.00GHz");
    EXPECT_EQ(Platform::readCPUName((dir / "none").string()), "");
    EXPECT_EQ(Platform::readCPUName((dir / "absent").string()), "");
}

TEST(Platform, TotalMemoryIsTheKibibyteCountTimesAThousand)
{
    TempDir dir;
    dir.write("meminfo", "MemFree:  1 kB\nMemTotal:       16384 kB\n");
    dir.write("bad", "MemTotal: lots kB\n");
    // 16384 times 1000 is 16384000, whereas a factor of 1024 would give 16777216. A value that is
    // no number and a missing file both give 0.
    EXPECT_EQ(Platform::readTotalSystemMemory((dir / "meminfo").string()), 16384000.0);
    EXPECT_EQ(Platform::readTotalSystemMemory((dir / "bad").string()), 0.0);
    EXPECT_EQ(Platform::readTotalSystemMemory((dir / "absent").string()), 0.0);
}

TEST(Platform, OsNameIsTheIssueLineBeforeItsEscapes)
{
    TempDir dir;
    // Each doubled backslash puts a single one into the file. The name ends before the first
    // escape, loses its trailing blank, and the later lines are ignored.
    dir.write("issue", "Debian GNU/Linux 12 \\n \\l\n\nmore\n");
    dir.write("plain", "  Plain OS  \n");
    dir.write("empty", "");
    EXPECT_EQ(Platform::readOSName((dir / "issue").string()), "Debian GNU/Linux 12");
    EXPECT_EQ(Platform::readOSName((dir / "plain").string()), "Plain OS");
    EXPECT_EQ(Platform::readOSName((dir / "empty").string()), "");
    EXPECT_EQ(Platform::readOSName((dir / "absent").string()), "");
}
