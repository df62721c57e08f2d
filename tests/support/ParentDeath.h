#pragma once

#include <sys/types.h>

namespace testing_support {

// For a child right after fork, before anything else: the child is sent SIGKILL when the thread
// that forked it ends, whether its process returns, fails an assertion or is killed. `parent` is the
// forking process's id, taken before the fork; a parent that is already gone ends the child at
// once. Async-signal-safe, as a child of a threaded process needs.
void endWithParent(pid_t parent) noexcept;

} // namespace testing_support
