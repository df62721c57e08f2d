#include "engine/resources/AtomicFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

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

std::string temporaryPathFor(const std::string& hostPath)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const auto slash = hostPath.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : hostPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%d.%u.%08x", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned>(random()));
    return directory + "." + name + ".tmp" + suffix;
}

} // namespace

AtomicFileWriter::SystemCalls AtomicFileWriter::defaultSystemCalls()
{
    return SystemCalls{&openFile, &::write, &::fsync, &::close, &std::rename};
}

AtomicFileWriter::SystemCalls AtomicFileWriter::setSystemCalls(const SystemCalls& calls)
{
    const SystemCalls previous = currentCalls();
    currentCalls() = calls;
    return previous;
}

bool AtomicFileWriter::replace(const std::string& hostPath, std::string_view data, std::string& error, Step* failedStep)
{
    const SystemCalls& calls = currentCalls();
    Step step = Step::Open;
    const auto fail = [&](int code) {
        error = std::strerror(code);
        if (failedStep)
            *failedStep = step;
        return false;
    };

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < maxNameAttempts && fd < 0; ++attempt) {
        temporary = temporaryPathFor(hostPath);
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);

    const auto abandon = [&](int code) {
        calls.close(fd);
        ::unlink(temporary.c_str());
        return fail(code);
    };

    step = Step::Write;
    size_t written = 0;
    while (written < data.size()) {
        const size_t chunk = std::min(data.size() - written, maxWriteChunk);
        const ssize_t result = calls.write(fd, data.data() + written, chunk);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        if (result == 0)
            return abandon(EIO);
        written += static_cast<size_t>(result);
    }
    step = Step::Sync;
    if (calls.fsync(fd) != 0)
        return abandon(errno);
    step = Step::Close;
    if (calls.close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail(code);
    }
    step = Step::Rename;
    if (calls.rename(temporary.c_str(), hostPath.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return fail(code);
    }
    return true;
}
