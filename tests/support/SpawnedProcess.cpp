#include "tests/support/SpawnedProcess.h"

#include "tests/support/ParentDeath.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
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

// Makes `from` the descriptor `to` of a child about to exec, open across the exec.
bool placeDescriptor(int from, int to)
{
    if (from == to)
        return fcntl(to, F_SETFD, 0) == 0;
    return dup2(from, to) == to;
}

void closeAll(std::initializer_list<int> fds)
{
    for (const int fd : fds) {
        if (fd >= 0)
            close(fd);
    }
}

// The group a keeper ends: a process of its own holds one value.
pid_t g_keptGroup = 0;

void endKeptGroup(int)
{
    kill(-g_keptGroup, SIGKILL);
    _exit(0);
}

// Forked beside a child that leads its own process group `group`: when the thread that started the
// child ends, however its process ends, the keeper ends the whole group, so that what the child
// started in turn (a script's server and client) does not outlive the test either. The owner ends
// the keeper once it has reaped the child. The keeper holds no descriptor of the test: a socket or
// pipe end kept open here would hide its closing from the other side. -1 when it could not start.
pid_t startGroupKeeper(pid_t group)
{
    const pid_t parent = getpid();
    // SIGTERM, the keeper's parent-death signal, is blocked across the fork until the keeper waits
    // for it: one sent before its handler is in place waits for it.
    sigset_t terminate;
    sigset_t previous;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, &previous);
    const pid_t keeper = fork();
    if (keeper == 0) {
        close_range(0, ~0U, 0);
        g_keptGroup = group;
        struct sigaction action = {};
        action.sa_handler = endKeptGroup;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
            endKeptGroup(0);
        sigset_t waiting;
        sigfillset(&waiting);
        sigdelset(&waiting, SIGTERM);
        for (;;)
            sigsuspend(&waiting);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return keeper;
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
    // end is never ReportDescriptor itself and its placing below always clears its close-on-exec.
    int reportFds[2] = {-1, -1};
    if (reportPipe == ReportPipe::With && pipe2(reportFds, O_CLOEXEC) != 0) {
        closeAll({fds[0], fds[1]});
        throw std::runtime_error("pipe failed");
    }
    // Carries the error of a start that fails before the program runs; closed by the exec otherwise.
    int errorFds[2];
    if (pipe2(errorFds, O_CLOEXEC) != 0) {
        closeAll({fds[0], fds[1], reportFds[0], reportFds[1]});
        throw std::runtime_error("pipe failed");
    }

    std::vector<std::string> texts{programName.empty() ? program.string() : programName};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec. The child leads a process group of its
        // own, which the destructor and the keeper end as a whole.
        setpgid(0, 0);
        endWithParent(parent);
        int error = 0;
        if (!placeDescriptor(fds[1], STDOUT_FILENO) || !placeDescriptor(fds[1], STDERR_FILENO) ||
            (reportFds[1] >= 0 && !placeDescriptor(reportFds[1], ReportDescriptor)) ||
            chdir(workingDirectory.c_str()) != 0) {
            error = errno;
        } else {
            execve(program.c_str(), argv.data(), environ);
            error = errno;
        }
        [[maybe_unused]] const ssize_t written = write(errorFds[1], &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    closeAll({fds[1], reportFds[1], errorFds[1]});
    int error = pid < 0 ? forkError : 0;
    if (pid > 0) {
        // Also here, so that the group exists whichever of the two runs first.
        setpgid(pid, pid);
        ssize_t got;
        do
            got = read(errorFds[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
        if (got != sizeof error)
            error = 0;
    }
    close(errorFds[0]);
    if (error != 0) {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        closeAll({fds[0], reportFds[0]});
        throw std::runtime_error("cannot start " + program.string() + " in " + workingDirectory.string() + ": " +
                                 std::strerror(error));
    }
    m_pid = pid;
    m_outputFd = fds[0];
    m_reportFd = reportFds[0];
    m_keeper = startGroupKeeper(pid);
}

SpawnedProcess::~SpawnedProcess()
{
    if (!m_reaped && m_pid > 0) {
        // The child's group: what it started and left in its group ends with it. The group's id is
        // the child's own, which no other process can take before the child is reaped.
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    stopKeeper();
    if (m_outputFd >= 0)
        close(m_outputFd);
    if (m_reportFd >= 0)
        close(m_reportFd);
}

void SpawnedProcess::stopKeeper()
{
    if (m_keeper <= 0)
        return;
    kill(m_keeper, SIGKILL);
    waitpid(m_keeper, nullptr, 0);
    m_keeper = -1;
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
            stopKeeper();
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
