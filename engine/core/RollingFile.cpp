/*
 * Appends bytes through a POSIX descriptor and renames the file to a ".1" sibling when the cap
 * asks for it. open() clears both failure flags before openPath(), which append() also calls to
 * start again after a roll. The size is taken from fstat and then counted up by each write, so
 * testing the cap needs no system call.
 */
#include "engine/core/RollingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

} // namespace

RollingFile::RollingFile(std::uintmax_t cap, Access access, Roll roll) : m_cap(cap), m_access(access), m_roll(roll) {}

RollingFile::~RollingFile()
{
    close();
}

std::filesystem::path RollingFile::rolledPath(const std::filesystem::path& path)
{
    std::filesystem::path rolled = path;
    rolled += ".1";
    return rolled;
}

std::error_code RollingFile::rollOver(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::rename(path, rolledPath(path), error);
    return error;
}

std::error_code RollingFile::open(const std::filesystem::path& path)
{
    close();
    m_path = path;
    m_rollBlocked = false;
    m_failed = false;
    return openPath();
}

std::error_code RollingFile::openPath()
{
    const bool isPrivate = m_access == Access::Private;
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (isPrivate ? O_NOFOLLOW : 0);
    const int fd = ::open(m_path.c_str(), flags, isPrivate ? 0600 : 0666);
    if (fd < 0)
        return lastError();
    struct stat info{};
    // An existing file keeps the mode it had; a private one is made the user's alone again.
    if ((isPrivate && ::fchmod(fd, 0600) != 0) || ::fstat(fd, &info) != 0) {
        // Saved before the close, which may overwrite errno.
        const std::error_code error = lastError();
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_size = static_cast<std::uintmax_t>(info.st_size);
    return {};
}

void RollingFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool RollingFile::mustRoll(std::uintmax_t incoming) const
{
    // An empty file is not moved, so a single write larger than the cap still goes in whole.
    if (m_rollBlocked || m_size == 0)
        return false;
    // With cap 100, size 90 and 20 bytes incoming, BeforePassingCap rolls now (110 > 100);
    // OncePastCap writes first and rolls at the next append.
    return m_roll == Roll::BeforePassingCap ? m_size + incoming > m_cap : m_size > m_cap;
}

std::error_code RollingFile::append(std::string_view bytes, std::error_code* rollFailure)
{
    if (m_fd < 0 || m_failed)
        return std::make_error_code(std::errc::bad_file_descriptor);

    if (mustRoll(bytes.size())) {
        ::close(m_fd);
        m_fd = -1;
        if (const std::error_code error = rollOver(m_path)) {
            m_rollBlocked = true;
            if (rollFailure)
                *rollFailure = error;
        }
        // Runs after a failed move too: appending then goes on in whatever the path names, with
        // m_size read afresh.
        if (const std::error_code error = openPath()) {
            m_failed = true;
            return error;
        }
    }

    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Part of the bytes may already be in the file; the flag keeps later appends from
            // following the fragment until open() clears it.
            m_failed = true;
            return count < 0 ? lastError() : std::make_error_code(std::errc::io_error);
        }
        written += static_cast<size_t>(count);
        m_size += static_cast<std::uintmax_t>(count);
    }
    return {};
}
