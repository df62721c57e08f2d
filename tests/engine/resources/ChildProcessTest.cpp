/*
 * Runs a probe program as a child process and judges it from outside: by exit code or signal, by
 * its output, and by the files it leaves behind. That is needed because several cases end the
 * process by a signal. One helper does the fork, exec and collecting; the fixture wraps it with an
 * environment that keeps the data directory inside the test's temporary directory. Runs within one
 * test share that directory, so a first run can lay it out, the test can then spoil or inspect it,
 * and a second run meets the result.
 */
#include "engine/resources/ResourceManager.h"

#include "tests/support/ParentDeath.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Either exitCode or signal carries the outcome: exitCode stays -1 unless the child exited, and
// signal stays 0 unless a signal ended it. A result with the defaults also comes back when no pipe
// could be made.
struct ProbeResult
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string output;
};

// Runs `program` with `arguments` in `directory`, its environment being ours with `overrides`
// (an empty value removes the variable), and collects its standard output.
ProbeResult runProbe(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& overrides, const fs::path& directory)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // The name is the text before the first "=", so "HOME=/root" is looked up as "HOME".
        // Overridden entries are left out here, so that no name appears twice once the new values
        // are added.
        if (!overrides.contains(variable.substr(0, variable.find('='))))
            environment.push_back(variable);
    }
    for (const auto& [name, value] : overrides)
        if (!value.empty())
            environment.push_back(name + "=" + value);

    // These strings own the memory that argv points into, as environment does for envp. Neither
    // vector may change once the pointers are taken. Everything is built before the fork because
    // allocating in the child could wait forever on a lock that another thread held.
    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string workingDirectory = directory.string();

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    // Read before the fork, since getpid in the child would give the child's own number.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec. Both outputs go into the one pipe.
        testing_support::endWithParent(parent);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // A failed chdir and a failed execve both show up as exit code 127. _exit is used so that
        // the child neither runs the exit handlers nor flushes the stdio buffers it inherited from
        // the test.
        if (chdir(workingDirectory.c_str()) != 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent holds its own write end open, the read loop below would never see the end
    // of the stream.
    close(pipeFds[1]);
    ProbeResult result;
    char buffer[4096];
    ssize_t count;
    // The output is read to its end before waitpid: a child that fills the pipe blocks until
    // somebody reads, so waiting first could hang both processes.
    while ((count = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
        result.output.append(buffer, static_cast<size_t>(count));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    // The exit code in the status only has a meaning after a normal exit, and likewise the signal
    // number only after a death by signal.
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every file inside a directory named "sentry" below `root`.
std::vector<fs::path> crashReports(const fs::path& root)
{
    std::vector<fs::path> reports;
    // The iterator would throw on a missing directory; a run that created nothing simply has no
    // reports.
    if (!fs::exists(root))
        return reports;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().parent_path().filename() == "sentry")
            reports.push_back(entry.path());
    return reports;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ChildProcessTest : public testing::Test
{
protected:
    // Runs the probe's "userdir" command, with all names handled by one process. An empty
    // crashTest or mount removes that variable from the child's environment, even if the test
    // itself was started with it.
    ProbeResult userDir(const std::vector<std::string>& names, const std::string& crashTest,
                        const std::string& mount = "")
    {
        std::vector<std::string> arguments = {"userdir"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        return runProbe(RESOURCES_PROBE, arguments,
                        {{"XDG_DATA_HOME", m_data.string()},
                         {"HOME", m_dir.path().string()},
                         {std::string(ResourceManager::crashTestVariable), crashTest},
                         {"PROBE_MOUNT", mount}},
                        m_dir.path());
    }

    testing_support::TempDir m_dir;
    // Built from m_dir, so it has to stay declared after it.
    fs::path m_data = m_dir / "data";
};

TEST_F(ChildProcessTest, CrashTestValueOneWritesOneReportAndEndsBySigabrt)
{
    const ProbeResult result = userDir({"x"}, "1");
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGABRT);
    const std::string started = "Crash reporting started (environment 'production', release '<none>').\n";
    const std::string crashing = "WARNING: BRISKA_CRASH_TEST=1: crashing deliberately now.\n";
    // The two lines are matched as one text: reporting must have started before the crash, with
    // nothing printed in between.
    ASSERT_TRUE(contains(result.output, started + crashing)) << result.output;

    const auto reports = crashReports(m_data);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].parent_path().parent_path().filename(), ".x");
    const std::string report = readAll(reports[0]);
    EXPECT_TRUE(contains(report, "signal: 6 (SIGABRT)\n")) << report;
    EXPECT_TRUE(contains(report, "release: <none>\n")) << report;
    EXPECT_TRUE(contains(report, "backtrace:\n")) << report;
    EXPECT_GT(occurrences(report, "\n"), 6u) << "the backtrace has frames";
    // The terminal is told where the report went.
    EXPECT_TRUE(contains(result.output, "Crash report written to " + reports[0].string() + "\n")) << result.output;
}

TEST_F(ChildProcessTest, OtherCrashTestValuesDoNothing)
{
    // Only the exact text "1" may crash. "10" and "1 " would slip through a comparison by prefix
    // or by number, and the empty value stands for an unset variable.
    for (const std::string value : {"0", "10", "1 ", ""}) {
        SCOPED_TRACE("'" + value + "'");
        const ProbeResult result = userDir({"x"}, value);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(contains(result.output, "ok x\n")) << result.output;
        EXPECT_TRUE(contains(result.output, "crash reporting started\n")) << result.output;
        EXPECT_FALSE(contains(result.output, "crashing deliberately")) << result.output;
        EXPECT_TRUE(crashReports(m_data).empty());
    }
}

TEST_F(ChildProcessTest, CrashTestDoesNothingWhenReportingCannotStart)
{
    // An ordinary run creates the directories first, so that the database can be found by name
    // instead of assuming the path to it.
    ASSERT_EQ(userDir({"x"}, "").exitCode, 0);
    // Put a file where the report database would go.
    fs::path database;
    for (const auto& entry : fs::recursive_directory_iterator(m_data))
        if (entry.path().filename() == "sentry")
            database = entry.path();
    ASSERT_FALSE(database.empty());
    // Done after the walk has ended, because the iterator would otherwise go on to enter a
    // directory that no longer exists.
    fs::remove_all(database);
    // The temporary stream closes at the end of this statement, so the file is in place before the
    // next run.
    std::ofstream(database.string()) << "in the way";

    const ProbeResult result = userDir({"x"}, "1");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(contains(result.output,
                         "WARNING: Crash reporting could not start; this session's crashes will not be reported.\n"))
        << result.output;
    EXPECT_TRUE(contains(result.output, "crash reporting off\n")) << result.output;
    EXPECT_FALSE(contains(result.output, "crashing deliberately"));
}

TEST_F(ChildProcessTest, UserWriteDirectoryMovesButCrashReportingStartsOnce)
{
    const ProbeResult result = userDir({"x", "y"}, "");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // The library's per-user directory for the application, with a trailing "/".
    fs::path userDir;
    for (const auto& entry : fs::recursive_directory_iterator(m_data))
        if (entry.path().filename() == ".x")
            userDir = entry.path().parent_path();
    ASSERT_FALSE(userDir.empty()) << result.output;
    const std::string x = userDir.string() + "/.x";
    const std::string y = userDir.string() + "/.y";

    // The search path is printed after each move. The second line lists .y alone, which shows that
    // .x was dropped and not merely joined by the new directory.
    EXPECT_TRUE(contains(result.output, "ok x\nwrite dir " + x + "\nsearch paths " + x + ";\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "ok y\nwrite dir " + y + "\nsearch paths " + y + ";\n")) << result.output;
    EXPECT_EQ(occurrences(result.output, "Crash reporting started"), 1u) << result.output;
    // The reports stay where reporting was started, under the first name; the later move creates
    // no second database.
    EXPECT_TRUE(fs::is_directory(x + "/sentry"));
    EXPECT_FALSE(fs::exists(y + "/sentry"));
    EXPECT_TRUE(contains(result.output, "No client build stamp at '/version.txt' (unable to open file "
                                        "'/version.txt': not found); this client will report no version and "
                                        "will be refused at sign-in until the updater restores it.\n"))
        << result.output;
}

TEST_F(ChildProcessTest, AWriteDirectoryThatCannotBeCreatedIsReported)
{
    // Run under another name to learn the per-user directory without creating .x, whose place the
    // blocking file is to take.
    ASSERT_EQ(userDir({"probe"}, "").exitCode, 0);
    fs::path userHome;
    for (const auto& entry : fs::recursive_directory_iterator(m_data))
        if (entry.path().filename() == ".probe")
            userHome = entry.path().parent_path();
    ASSERT_FALSE(userHome.empty());
    // A file where the directory should be can neither be used nor replaced by a directory.
    std::ofstream((userHome / ".x").string()) << "in the way";

    // A crash is asked for, yet the child must exit normally: without a write directory reporting
    // stays off, and the deliberate crash depends on it.
    const ProbeResult result = userDir({"x"}, "1");
    EXPECT_EQ(result.exitCode, 0);
    // The text stops after the colon, so the reason that follows is not compared.
    const std::string expected = "ERROR: Unable to create write directory '" + userHome.string() + "/.x': ";
    EXPECT_TRUE(contains(result.output, expected)) << result.output;
    EXPECT_TRUE(contains(result.output, "failed x\nwrite dir \n")) << result.output;
    EXPECT_TRUE(contains(result.output, "crash reporting off\n")) << result.output;
}

// Every thread has a spare stack for the crash handler, not only the one that started crash
// reporting: a stack overflow on a worker-pool thread (where the logic loop and the scripts run)
// writes a report too.
TEST_F(ChildProcessTest, StackOverflowWritesAReportOnEveryThread)
{
    for (const std::string thread : {"main", "pool"}) {
        SCOPED_TRACE(thread);
        // A directory for each thread, so that exactly one report can be expected in each pass.
        const fs::path database = m_dir / ("reports-" + thread);
        const ProbeResult result = runProbe(RESOURCES_PROBE, {"overflow", database.string(), thread}, {}, m_dir.path());
        // The child must still die by the original signal after its report is written, not exit
        // normally.
        EXPECT_EQ(result.signal, SIGSEGV) << result.output;
        std::vector<fs::path> reports;
        for (const auto& entry : fs::directory_iterator(database))
            reports.push_back(entry.path());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].filename().string().rfind("crash-", 0), 0u) << reports[0];
        const std::string report = readAll(reports[0]);
        EXPECT_TRUE(contains(report, "signal: 11 (SIGSEGV)\n")) << report;
        EXPECT_TRUE(contains(report, "environment: test\n")) << report;
        // The recursion fills the backtrace up to its limit of 128 frames.
        const std::size_t backtrace = report.find("backtrace:\n");
        ASSERT_NE(backtrace, std::string::npos) << report;
        // The heading contributes one line break itself, so more than 100 means at least 100 lines
        // after it. That leaves room below the limit and still proves a deep recursion.
        EXPECT_GT(occurrences(report.substr(backtrace), "\n"), 100u) << report;
    }
}

TEST_F(ChildProcessTest, BuildStampNamesTheRelease)
{
    // The blank in front and the line break behind must be stripped: both the output and the
    // report are expected to hold the bare number.
    m_dir.write("game/version.txt", " 20261215192100\n");
    const ProbeResult result = userDir({"x"}, "1", (m_dir / "game").string());
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_TRUE(contains(result.output, "Crash reporting started (environment 'production', release "
                                        "'20261215192100').\n"))
        << result.output;
    const auto reports = crashReports(m_data);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(contains(readAll(reports[0]), "release: 20261215192100\n"));
}

// The work directory is searched in: the current directory, the executable's directory, its
// "game_data" subdirectory, its parent, and "share/<compact name>" beside that parent.
TEST_F(ChildProcessTest, WorkDirectoryCandidatesAreTriedInOrder)
{
    // Symbolic links are resolved first because the paths are compared as text, and the system
    // reports a current directory with its links resolved.
    const fs::path install = fs::canonical(m_dir.path()) / "install";
    const fs::path current = fs::canonical(m_dir.path()) / "current";
    fs::create_directories(install / "bin");
    fs::create_directories(current);
    const fs::path program = install / "bin" / "probe";
    // The probe is copied because the search starts from the executable's own directory, and here
    // the test can fill the directories around it.
    fs::copy_file(RESOURCES_PROBE, program);

    // The directory is where the test puts its files; mountedAs is the exact text the probe
    // prints, in which "../" stays unresolved. The install directory, for instance, is expected as
    // ".../install/bin/../".
    struct Candidate
    {
        fs::path directory;
        std::string mountedAs;
    };
    const std::string base = (install / "bin").string() + "/";
    // The array order is the expected search order; the loops and the final message below rely on
    // it.
    const Candidate candidates[] = {
        {current, current.string() + "/"},
        {install / "bin", base},
        {install / "bin" / "game_data", base + "game_data/"},
        {install, base + "../"},
        {install / "share" / "quillmar", base + "../share/quillmar/"},
    };
    // Every candidate is filled before the first run, so each run has to choose among all that
    // remain. The content of which.txt is the candidate's own name, so reading it back proves
    // which directory was mounted.
    for (const Candidate& candidate : candidates) {
        fs::create_directories(candidate.directory);
        std::ofstream(candidate.directory / "init.lua") << "-- start";
        std::ofstream(candidate.directory / "which.txt") << candidate.mountedAs;
    }

    for (const Candidate& candidate : candidates) {
        SCOPED_TRACE(candidate.mountedAs);
        const ProbeResult result = runProbe(program.string(), {"discover", "init.lua"}, {}, current);
        EXPECT_EQ(result.output, "found " + candidate.mountedAs + "\nwhich " + candidate.mountedAs + "\n");
        // Taking the start file from the winner makes the next candidate the first match of the
        // next run. Its which.txt stays, so the start file alone decides.
        fs::remove(candidate.directory / "init.lua");
    }
    // With none left the info line names every candidate, in the order tried.
    std::string searched;
    // Joins the names as 'a', 'b', 'c': the first gets only a quote, each later one a comma and a
    // space before it.
    for (const Candidate& candidate : candidates)
        searched += (searched.empty() ? "'" : ", '") + candidate.mountedAs + "'";
    EXPECT_EQ(runProbe(program.string(), {"discover", "init.lua"}, {}, current).output,
              "No 'init.lua' found in the places searched for the work directory: " + searched + "\nnone\n");
}

} // namespace
