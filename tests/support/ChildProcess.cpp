/*
 * Forks, runs the body in the child with standard output sent into a pipe, and in the parent reads
 * that pipe to its end before reaping the child.
 */
#include "tests/support/ChildProcess.h"

#include "tests/support/ParentDeath.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

ChildResult runInChild(const std::function<void()>& body, unsigned timeoutSeconds)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    // Text still buffered here would be copied into the child and flushed a second time there,
    // into the captured output.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        endWithParent(parent);
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        alarm(timeoutSeconds);
        body();
        std::fflush(nullptr);
        _exit(0);
    }

    // While the parent held this end open, the read loop below would never see end of file.
    close(pipeEnds[1]);
    ChildResult result;
    char chunk[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        result.output.append(chunk, static_cast<std::size_t>(count));
    close(pipeEnds[0]);

    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = -WTERMSIG(status);
    return result;
}

} // namespace testing_support
