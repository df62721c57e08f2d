/*
 * Replaces a file's contents by filling a temporary file beside it and renaming that over the
 * target, so a reader finds either the old contents or the new. One way in writes the data itself,
 * the other takes a temporary file already filled; both end in Finisher, which sets the mode,
 * syncs, closes and renames, in that order. The system calls that can fail a write go through one
 * replaceable table, shared by the whole process.
 */
#include "engine/resources/AtomicFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's open is variadic; this gives it the fixed three-argument signature the table's
// pointer needs.
int openFile(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

AtomicFileWriter::SystemCalls& currentCalls()
{
    static AtomicFileWriter::SystemCalls calls = AtomicFileWriter::defaultSystemCalls();
    return calls;
}

// Large writes go out in pieces so that a short write of the system is continued, not taken as done.
constexpr size_t maxWriteChunk = 1 << 20;
constexpr int maxNameAttempts = 16;

// The mode of the file a write replaces, when there is one.
bool modeOfTarget(const std::string& hostPath, mode_t& mode)
{
    struct stat status
    {
    };
    if (::stat(hostPath.c_str(), &status) != 0)
        return false;
    mode = status.st_mode & 07777;
    return true;
}

// The process id in `name` when it is a temporary file of `file` as temporaryPathFor names them
// (".<file>.tmp.<pid>.<counter>.<8 hex digits>"), else 0.
pid_t temporaryOwner(std::string_view name, std::string_view file)
{
    // Both helpers consume what they match from the front of the name, so the checks below must
    // run in the order of the name's parts.
    const auto takeDigits = [&name](bool hex) {
        size_t count = 0;
        while (count < name.size() &&
               (hex ? std::isxdigit(static_cast<unsigned char>(name[count])) != 0
                    : std::isdigit(static_cast<unsigned char>(name[count])) != 0))
            ++count;
        const std::string_view digits = name.substr(0, count);
        name.remove_prefix(count);
        return digits;
    };
    const auto takeText = [&name](std::string_view text) {
        if (!name.starts_with(text))
            return false;
        name.remove_prefix(text.size());
        return true;
    };
    if (!takeText(".") || !takeText(file) || !takeText(".tmp."))
        return 0;
    const std::string_view pidDigits = takeDigits(false);
    // Nine digits at most keep the value below 2^31. For the file "a.txt",
    // ".a.txt.tmp.123.0.0012abcd" gives 123; a name with anything after the eight hex digits gives
    // 0.
    if (pidDigits.empty() || pidDigits.size() > 9 || !takeText(".") || takeDigits(false).empty() || !takeText(".") ||
        takeDigits(true).size() != 8 || !name.empty())
        return 0;
    pid_t pid = 0;
    for (const char digit : pidDigits)
        pid = pid * 10 + (digit - '0');
    return pid;
}

// Removes the temporary files of `hostPath` left by processes that ended before they could finish
// or remove them (killed during a write). Those of running processes are theirs and stay.
void removeStaleTemporaries(const std::string& hostPath)
{
    const auto slash = hostPath.rfind('/');
    // The slash is kept so that "/a" scans "/" and not an empty path.
    const std::string directory = slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash + 1);
    const std::string_view file = slash == std::string::npos ? std::string_view(hostPath)
                                                             : std::string_view(hostPath).substr(slash + 1);
    DIR* entries = ::opendir(directory.c_str());
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries)) {
        const pid_t owner = temporaryOwner(entry->d_name, file);
        // Signal 0 only probes for the process. ESRCH alone proves it gone: EPERM means it exists
        // under another user. An owner of 0 must not reach kill, where it would mean the caller's
        // own process group.
        if (owner > 0 && ::kill(owner, 0) == -1 && errno == ESRCH)
            ::unlinkat(::dirfd(entries), entry->d_name, 0);
    }
    ::closedir(entries);
}

// The steps after the data, shared by both ways in: the mode, sync, close and rename. Removes the
// temporary file on failure.
class Finisher
{
public:
    Finisher(const AtomicFileWriter::SystemCalls& calls, std::string& error, AtomicFileWriter::Step* failedStep)
        : m_calls(calls), m_error(error), m_failedStep(failedStep)
    {
    }

    // Returns false so that callers can return its result directly.
    bool fail(AtomicFileWriter::Step step, int code)
    {
        m_error = std::strerror(code);
        if (m_failedStep)
            *m_failedStep = step;
        return false;
    }

    // The code arrives by value, so close and unlink may change errno without losing the first
    // failure.
    bool abandon(int fd, const std::string& temporary, AtomicFileWriter::Step step, int code)
    {
        m_calls.close(fd);
        ::unlink(temporary.c_str());
        return fail(step, code);
    }

    bool finish(int fd, const std::string& temporary, const std::string& target)
    {
        using Step = AtomicFileWriter::Step;
        mode_t mode = 0;
        // Needed even though the file was created with a similar mode, since the umask may have
        // removed bits then. A new target has no mode to copy and keeps the one from creation.
        if (modeOfTarget(target, mode) && m_calls.fchmod(fd, mode) != 0)
            return abandon(fd, temporary, Step::Mode, errno);
        // Syncing before the rename keeps the target's name from passing to data that failed to
        // reach the disk.
        if (m_calls.fsync(fd) != 0)
            return abandon(fd, temporary, Step::Sync, errno);
        // After a failed close the descriptor is not closed again, so this path avoids abandon;
        // errno is saved before unlink can overwrite it.
        if (m_calls.close(fd) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            return fail(Step::Close, code);
        }
        if (m_calls.rename(temporary.c_str(), target.c_str()) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            return fail(Step::Rename, code);
        }
        removeStaleTemporaries(target);
        return true;
    }

private:
    const AtomicFileWriter::SystemCalls& m_calls;
    std::string& m_error;
    AtomicFileWriter::Step* m_failedStep;
};

} // namespace

AtomicFileWriter::SystemCalls AtomicFileWriter::defaultSystemCalls()
{
    return SystemCalls{&openFile, &::write, &::fchmod, &::fsync, &::close, &std::rename};
}

AtomicFileWriter::SystemCalls AtomicFileWriter::setSystemCalls(const SystemCalls& calls)
{
    const SystemCalls previous = currentCalls();
    currentCalls() = calls;
    return previous;
}

std::string AtomicFileWriter::temporaryPathFor(const std::string& hostPath)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const auto slash = hostPath.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    char suffix[32];
    // The process id separates processes and the counter separates calls within one. With ten
    // digits for each number the suffix takes 31 characters, which with the terminator just fills
    // the buffer.
    std::snprintf(suffix, sizeof(suffix), ".%d.%u.%08x", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned>(random()));
    return directory + "." + name + ".tmp" + suffix;
}

bool AtomicFileWriter::replace(const std::string& hostPath, std::string_view data, std::string& error, Step* failedStep)
{
    const SystemCalls& calls = currentCalls();
    Finisher finisher(calls, error, failedStep);

    // Never readable by more than the file it replaces, not even before its mode is set.
    mode_t mode = 0;
    // Only the permission bits are used here; set-id and sticky bits wait for fchmod, after the
    // data is written.
    const mode_t createMode = modeOfTarget(hostPath, mode) ? (mode & 0777) : 0666;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < maxNameAttempts && fd < 0; ++attempt) {
        temporary = temporaryPathFor(hostPath);
        // O_EXCL refuses a name that exists already, so no other file is overwritten; EEXIST leads
        // to another name.
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST)
            return finisher.fail(Step::Open, errno);
    }
    if (fd < 0)
        return finisher.fail(Step::Open, EEXIST);

    size_t written = 0;
    while (written < data.size()) {
        // For 2.5 MiB the pieces are 1, 1 and 0.5 MiB; a short write just moves the next start.
        // Empty data skips the loop and yields an empty file.
        const size_t chunk = std::min(data.size() - written, maxWriteChunk);
        const ssize_t result = calls.write(fd, data.data() + written, chunk);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return finisher.abandon(fd, temporary, Step::Write, errno);
        }
        // No progress without an error would repeat forever, so it counts as an I/O error.
        if (result == 0)
            return finisher.abandon(fd, temporary, Step::Write, EIO);
        written += static_cast<size_t>(result);
    }
    return finisher.finish(fd, temporary, hostPath);
}

// Takes over the temporary file: it is renamed on success and unlinked on failure, even when it
// cannot be opened.
bool AtomicFileWriter::commit(const std::string& temporaryHostPath, const std::string& targetHostPath,
                              std::string& error, Step* failedStep)
{
    const SystemCalls& calls = currentCalls();
    Finisher finisher(calls, error, failedStep);
    // Without O_CREAT or O_TRUNC a missing file is an error and the contents stay; the descriptor
    // serves only the mode and the sync.
    const int fd = calls.open(temporaryHostPath.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        const int code = errno;
        ::unlink(temporaryHostPath.c_str());
        return finisher.fail(Step::Open, code);
    }
    return finisher.finish(fd, temporaryHostPath, targetHostPath);
}
