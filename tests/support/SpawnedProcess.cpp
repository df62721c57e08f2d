#include "tests/support/SpawnedProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// Appends to `into` what the pipe `fd` brings within `timeout`. False at its end, where `fd` is
// closed and set to -1, or when it cannot be polled; true when something came or time ran out.
bool readPipe(int& fd, std::string& into, std::chrono::milliseconds timeout)
{
    if (fd < 0)
        return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    // Large enough that a child writing a flood of output is not held back by the reader.
    char buffer[1 << 16];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) {
        close(fd);
        fd = -1;
        return false;
    }
    into.append(buffer, static_cast<size_t>(got));
    return true;
}

} // namespace

SpawnedProcess::SpawnedProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::filesystem::path& workingDirectory, const std::string& programName,
                               ReportPipe reportPipe)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Made after the output pipe, whose read end holds a descriptor of 3 or above, so the write
    // end is never ReportDescriptor itself and the dup2 below always clears its close-on-exec.
    int reportFds[2] = {-1, -1};
    if (reportPipe == ReportPipe::With && pipe2(reportFds, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> texts{programName.empty() ? program.string() : programName};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    if (reportFds[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, reportFds[1], ReportDescriptor);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    const int result = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (reportFds[1] >= 0)
        close(reportFds[1]);
    if (result != 0) {
        close(fds[0]);
        if (reportFds[0] >= 0)
            close(reportFds[0]);
        throw std::runtime_error("cannot start " + program.string() + " in " + workingDirectory.string() + ": " +
                                 std::strerror(result));
    }
    m_outputFd = fds[0];
    m_reportFd = reportFds[0];
}

SpawnedProcess::~SpawnedProcess()
{
    if (!m_reaped && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_outputFd >= 0)
        close(m_outputFd);
    if (m_reportFd >= 0)
        close(m_reportFd);
}

bool SpawnedProcess::signal(int number) const
{
    return !m_reaped && kill(m_pid, number) == 0;
}

bool SpawnedProcess::readSome(std::chrono::milliseconds timeout)
{
    return readPipe(m_outputFd, m_output, timeout);
}

bool SpawnedProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_output.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readSome(left))
            return m_output.find(text) != std::string::npos;
    }
    return true;
}

std::optional<std::string> SpawnedProcess::waitForReportLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_report.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readPipe(m_reportFd, m_report, left))
            return std::nullopt;
    }
    const size_t end = m_report.find('\n');
    std::string line = m_report.substr(0, end);
    m_report.erase(0, end + 1);
    return line;
}

std::optional<int> SpawnedProcess::terminatingSignal() const
{
    if (!m_reaped || !WIFSIGNALED(m_status))
        return std::nullopt;
    return WTERMSIG(m_status);
}

std::optional<int> SpawnedProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // End of output comes when the child and everything it started have closed the pipe.
    while (m_outputFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        readSome(left);
    }
    while (!m_reaped) {
        const pid_t done = waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!WIFEXITED(m_status))
        return std::nullopt;
    return WEXITSTATUS(m_status);
}

} // namespace testing_support
