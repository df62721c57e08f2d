#pragma once

#include <functional>
#include <string>

namespace testing_support {

// Outcome of a body run in a forked child: the exit status (or -signal number when a signal
// ended it) and everything the child wrote to standard output.
struct ChildResult
{
    int exitCode = 0;
    std::string output;
};

// Runs `body` in a forked child with its standard output captured; a body that returns ends
// the child with status 0. The child is killed by SIGALRM after `timeoutSeconds`, so a hang
// shows up as a failure instead of a stuck test, and by SIGKILL when the calling thread ends, so
// that it never outlives the test. Only the calling thread exists in the child.
ChildResult runInChild(const std::function<void()>& body, unsigned timeoutSeconds = 20);

} // namespace testing_support
