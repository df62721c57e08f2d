#include "tests/support/ParentDeath.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace testing_support {

void endWithParent(pid_t parent) noexcept
{
    // The signal is armed before the check: a parent that ends in between is seen by the check.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
}

} // namespace testing_support
