#include "tools/demo/PidFile.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace demo {

namespace {

// Each retry follows a server that removed the file between this one's open and lock; a path that
// is replaced this often is not a pid file that servers share.
constexpr int MaxAttempts = 100;

// Whether the open file `fd` is the one that stands at `path` now.
bool standsAt(int fd, const std::filesystem::path& path)
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::string heldPid(int fd)
{
    char held[32] = {};
    const ssize_t length = ::pread(fd, held, sizeof(held) - 1, 0);
    std::string pid = length > 0 ? std::string(held, size_t(length)) : std::string("?");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    return pid;
}

} // namespace

PidFile::PidFile(std::filesystem::path path, std::function<void()> beforeLock)
    : m_path(std::move(path)), m_beforeLock(std::move(beforeLock))
{
}

PidFile::~PidFile()
{
    if (m_fd < 0)
        return;
    // While this server holds the lock nobody else writes the file at the path; one that a hand
    // removed and another server made anew is that server's, and stays.
    if (standsAt(m_fd, m_path))
        ::unlink(m_path.c_str());
    ::close(m_fd);
}

bool PidFile::acquire(std::string& reason)
{
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            reason = "unable to open " + m_path.string() + ": " + std::strerror(errno);
            return false;
        }
        if (m_beforeLock)
            m_beforeLock();
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The file went from the path between the open and the lock (its server stopped): open
        // the path again.
        if (!standsAt(fd, m_path)) {
            ::close(fd);
            continue;
        }
        if (!locked) {
            const std::string pid = heldPid(fd);
            reason = "another demo server (pid " + pid + ") serves " + m_path.parent_path().string() +
                     "; stop it first: kill " + pid;
            ::close(fd);
            return false;
        }
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
            reason = "unable to write " + m_path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        m_fd = fd;
        return true;
    }
    reason = "unable to lock " + m_path.string() + ": it was replaced " + std::to_string(MaxAttempts) +
             " times while it was being locked";
    return false;
}

} // namespace demo
