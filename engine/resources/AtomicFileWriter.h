#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

// Replaces a host file as a whole or not at all: the bytes go to a new temporary file in the
// target's directory, which is written completely, given the mode of the file it replaces (a new
// file keeps the usual default), synced, closed and only then renamed over the target. Any failed
// step removes the temporary file and leaves the old target as it was. A finished write also removes
// the temporary files of the same target left by processes no longer running. The settings writer and
// the file streams both finish through here. Stateless apart from the system-call table, which
// tests replace to make single steps fail; any thread may write.
class AtomicFileWriter
{
public:
    // The system calls used, in the order they are made. Tests swap them in to fail a step.
    struct SystemCalls
    {
        int (*open)(const char* path, int flags, mode_t mode);
        ssize_t (*write)(int fd, const void* data, size_t size);
        int (*fchmod)(int fd, mode_t mode);
        int (*fsync)(int fd);
        int (*close)(int fd);
        int (*rename)(const char* from, const char* to);
    };

    // The step that failed, for the caller's message.
    enum class Step
    {
        Open,
        Write,
        Mode,
        Sync,
        Close,
        Rename
    };

    static SystemCalls defaultSystemCalls();
    // A fresh name beside `path` for a temporary file of it: hidden, with the process id, a
    // counter and a random part. Works on host paths and on paths of the virtual file system.
    static std::string temporaryPathFor(const std::string& path);
    // Installs `calls` for every later write of the process; returns the previous table.
    static SystemCalls setSystemCalls(const SystemCalls& calls);

    // Writes `data` as the new contents of `hostPath`. On failure returns false and sets `error`
    // to the system's text for the step that failed (and `failedStep`, when given, to that step);
    // the old file is then untouched and no temporary file is left behind.
    static bool replace(const std::string& hostPath, std::string_view data, std::string& error,
                        Step* failedStep = nullptr);
    // Makes the temporary file `temporaryHostPath`, written completely by someone else and closed,
    // the new `targetHostPath`, through the same steps from the mode on. Failures as for replace;
    // the temporary file is gone afterwards either way.
    static bool commit(const std::string& temporaryHostPath, const std::string& targetHostPath, std::string& error,
                       Step* failedStep = nullptr);
};
