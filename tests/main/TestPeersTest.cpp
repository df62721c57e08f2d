#include "tests/support/ChildProcess.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/ParentDeath.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::SpawnedProcess;

// Writes one process id as a line to the report pipe.
void report(int fd, pid_t pid)
{
    const std::string line = std::to_string(pid) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
}

struct PeerCase
{
    const char* name;
    // Run in a stand-in for a test process: starts the peers, writes each one's process id to the
    // pipe `fd`, and returns (or blocks) with them running.
    std::function<void(int fd, const std::filesystem::path& directory)> start;
    size_t peers;
};

// Reads `count` process ids, one a line, from `fd` within 20 seconds.
std::vector<pid_t> readIds(int fd, size_t count)
{
    std::string text;
    std::vector<pid_t> ids;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ids.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
        for (size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1))
            ids.push_back(static_cast<pid_t>(std::stoi(text.substr(0, end))));
    }
    return ids;
}

} // namespace

// Whatever a test starts ends with the test process, however that ends: here a stand-in for a test
// process, forked, starts its peers and is killed with SIGKILL, so that no destructor runs. Every
// peer is then seen to end (its process descriptor turns readable), a program's own child included.
TEST(TestPeers, EndWhenTheTestProcessIsKilled)
{
    const std::vector<PeerCase> cases{
        {"a spawned program",
         [](int fd, const std::filesystem::path& directory) {
             static std::optional<SpawnedProcess> peer;
             peer.emplace("/bin/sleep", std::vector<std::string>{"300"}, directory);
             report(fd, peer->pid());
         },
         1},
        {"what a spawned script started in the background",
         [](int fd, const std::filesystem::path& directory) {
             static std::optional<SpawnedProcess> script;
             script.emplace("/bin/sh", std::vector<std::string>{"-c", "sleep 300 & echo \"$!\"; wait"}, directory);
             if (!script->waitForOutput("\n"))
                 return;
             report(fd, script->pid());
             report(fd, static_cast<pid_t>(std::stoi(script->output())));
         },
         2},
        {"nginx",
         [](int fd, const std::filesystem::path& directory) {
             static std::optional<testing_support::LocalNginx> nginx;
             nginx.emplace(directory / "nginx", directory);
             report(fd, nginx->pid());
         },
         1},
        {"a forked body",
         [](int fd, const std::filesystem::path&) {
             testing_support::runInChild(
                 [fd] {
                     report(fd, getpid());
                     pause();
                 },
                 300);
         },
         1},
    };

    for (const PeerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const testing_support::TempDir directory;
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const pid_t parent = getpid();
        const pid_t standIn = fork();
        ASSERT_GE(standIn, 0);
        if (standIn == 0) {
            testing_support::endWithParent(parent);
            close(fds[0]);
            try {
                c.start(fds[1], directory.path());
            } catch (...) {
                _exit(1);
            }
            for (;;)
                pause();
        }
        close(fds[1]);
        const std::vector<pid_t> peers = readIds(fds[0], c.peers);
        close(fds[0]);
        std::vector<int> handles;
        for (const pid_t peer : peers)
            handles.push_back(static_cast<int>(syscall(SYS_pidfd_open, peer, 0)));

        kill(standIn, SIGKILL);
        waitpid(standIn, nullptr, 0);
        ASSERT_EQ(peers.size(), c.peers);
        for (size_t i = 0; i < handles.size(); ++i) {
            SCOPED_TRACE("peer " + std::to_string(peers[i]));
            ASSERT_GE(handles[i], 0) << "the peer had ended before the stand-in was killed";
            pollfd entry{handles[i], POLLIN, 0};
            const bool ended = poll(&entry, 1, 20'000) == 1;
            EXPECT_TRUE(ended) << "still running 20 s after the test process was killed";
            if (!ended)
                syscall(SYS_pidfd_send_signal, handles[i], SIGKILL, nullptr, 0);
            close(handles[i]);
        }
    }
}
