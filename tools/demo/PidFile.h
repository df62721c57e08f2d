#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace demo {

// The locked pid file of a running demo server, which makes it the one server of its directory.
// The lock is held on the file that stands at the path: a server that locked a file which another
// server removed while stopping opens the path again, and a stopping server removes the file only
// while it still holds it and it still stands at the path, so that it never removes another
// server's. Used on one thread; the server owns it for as long as it serves.
class PidFile
{
public:
    // `beforeLock` runs between opening the file and locking it, once per attempt: the seam where a
    // test lets another holder stop.
    explicit PidFile(std::filesystem::path path, std::function<void()> beforeLock = {});
    // Removes the file when it holds it, then lets go of the lock.
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    // Locks the file at the path and writes this process's id into it. False, with `reason` set,
    // when the file cannot be opened or written or another live server holds it.
    bool acquire(std::string& reason);
    bool held() const { return m_fd >= 0; }

private:
    std::filesystem::path m_path;
    std::function<void()> m_beforeLock;
    int m_fd = -1;
};

} // namespace demo
