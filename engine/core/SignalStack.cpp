#include "engine/core/SignalStack.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace {

class ThreadStack
{
public:
    ThreadStack() = default;
    ThreadStack(const ThreadStack&) = delete;
    ThreadStack& operator=(const ThreadStack&) = delete;

    ~ThreadStack()
    {
        if (!m_memory)
            return;
        // The previous stack goes back first: a runtime that installed one releases it itself
        // when the thread ends, and must not find ours there.
        sigaltstack(&m_previous, nullptr);
        std::free(m_memory);
    }

    bool install()
    {
        if (m_memory)
            return true;
        // SIGSTKSZ is the system's own figure on current C libraries, and may exceed ours.
        const std::size_t size = std::max(SignalStack::kMinimumSize, static_cast<std::size_t>(SIGSTKSZ));
        void* memory = std::malloc(size);
        if (!memory)
            return false;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = size;
        if (sigaltstack(&stack, &m_previous) != 0) {
            std::free(memory);
            return false;
        }
        m_memory = memory;
        return true;
    }

    bool isCurrent() const
    {
        stack_t current{};
        return m_memory && sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
               current.ss_sp == m_memory;
    }

private:
    void* m_memory = nullptr;
    stack_t m_previous{};
};

thread_local ThreadStack t_stack;

} // namespace

bool SignalStack::installForThisThread()
{
    return t_stack.install();
}

bool SignalStack::isInstalledForThisThread()
{
    return t_stack.isCurrent();
}
