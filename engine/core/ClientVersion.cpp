/*
 * Keeps one 16-bit value in an atomic; relaxed order gives whole values but orders no other data
 * around them.
 */
#include "engine/core/ClientVersion.h"

#include <atomic>

namespace clientversion {

namespace {
std::atomic<uint16_t> s_version{0};
} // namespace

void set(uint16_t version)
{
    s_version.store(version, std::memory_order_relaxed);
}

uint16_t current()
{
    return s_version.load(std::memory_order_relaxed);
}

} // namespace clientversion
