#include "engine/net/HttpBody.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// Buffers from this size on ask for huge pages.
constexpr std::size_t HugePageBuffer = 8u << 20;

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

HttpBody::~HttpBody()
{
    clear();
}

HttpBody::HttpBody(HttpBody&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

HttpBody& HttpBody::operator=(HttpBody&& other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

HttpBody::HttpBody(const HttpBody& other)
{
    *this = other;
}

HttpBody& HttpBody::operator=(const HttpBody& other)
{
    if (this == &other)
        return *this;
    clear();
    if (other.m_size != 0) {
        if (!reserve(other.m_size))
            throw std::bad_alloc();
        std::memcpy(m_data, other.m_data, other.m_size);
        m_size = other.m_size;
    }
    return *this;
}

bool HttpBody::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    const std::size_t page = pageSize();
    if (capacity > SIZE_MAX - page)
        return false;
    const std::size_t rounded = (capacity + page - 1) / page * page;
    // Fresh anonymous pages read as zero without being written; the kernel moves mapped pages
    // to a larger place without copying their bytes.
    void* grown = m_data ? mremap(m_data, m_capacity, rounded, MREMAP_MAYMOVE)
                         : mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
        return false;
    m_data = static_cast<char*>(grown);
    m_capacity = rounded;
    // A large body's first touch then faults once per 2 MiB instead of once per 4 KiB, which is
    // most of the cost of taking a large download into memory. The hint covers the whole mapping:
    // a hint on part of it would split it, and mremap refuses (EFAULT) a range that spans more
    // than one mapping, so the next growth or the fit would fail.
    if (m_capacity >= HugePageBuffer)
        madvise(m_data, m_capacity, MADV_HUGEPAGE);
    return true;
}

void HttpBody::setSize(std::size_t size)
{
    m_size = size;
}

void HttpBody::erasePrefix(std::size_t count)
{
    if (count >= m_size) {
        m_size = 0;
        return;
    }
    std::memmove(m_data, m_data + count, m_size - count);
    m_size -= count;
}

void HttpBody::fit()
{
    if (!m_data)
        return;
    if (m_size == 0) {
        clear();
        return;
    }
    const std::size_t page = pageSize();
    const std::size_t rounded = (m_size + page - 1) / page * page;
    // Shrinking in place never moves the pages and never fails for lack of memory.
    if (rounded < m_capacity && mremap(m_data, m_capacity, rounded, 0) != MAP_FAILED)
        m_capacity = rounded;
}

void HttpBody::clear()
{
    if (m_data)
        munmap(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}
