#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A one-byte lock for short sections that a few threads share: taking it exchanges the byte with 1
// and, while it reads 1, spins on plain loads with a pause; releasing stores 0. Not recursive. Meets
// the BasicLockable requirements, so std::lock_guard holds it. Any thread.
class SpinLock
{
public:
    void lock()
    {
        while (m_state.exchange(1, std::memory_order_acquire) != 0)
            while (m_state.load(std::memory_order_relaxed) != 0)
                pause();
    }
    void unlock() { m_state.store(0, std::memory_order_release); }

    // The processor's spin-wait hint (a yield where there is none).
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }

private:
    std::atomic<uint8_t> m_state{0};
};
