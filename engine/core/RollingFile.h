#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

// An append-only file with a size cap: when it reaches the cap it moves aside to "<path>.1"
// (replacing an older one) and a new file starts, so the two together never hold much more than
// twice the cap. The logger and the packet log write through it. One thread at a time; owned by
// its writer.
class RollingFile
{
public:
    // Private files are the user's alone (mode 0600) and a link planted in their place is not followed.
    enum class Access
    {
        Shared,
        Private
    };
    // When the file moves aside: before a write would take it past the cap (it never holds more),
    // or before a write once it is already past the cap (it holds at most one write more).
    enum class Roll
    {
        BeforePassingCap,
        OncePastCap
    };

    RollingFile(std::uintmax_t cap, Access access, Roll roll);
    ~RollingFile();
    RollingFile(const RollingFile&) = delete;
    RollingFile& operator=(const RollingFile&) = delete;

    // Closes any file open before and opens `path` for appending, creating it when missing.
    std::error_code open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The file keeps growing past its cap until the next open: for an owner whose own move of it
    // has just failed, so the move is not tried (and reported) again at every write.
    void stopRolling() { m_rollBlocked = true; }

    // Appends the bytes whole, moving the file aside first when the cap asks for it. A move that
    // fails is reported once (the file then keeps growing and no move is tried again until the next
    // open) through `rollFailure`; a failed write is the result, and the file takes nothing more.
    std::error_code append(std::string_view bytes, std::error_code* rollFailure = nullptr);

    std::uintmax_t size() const { return m_size; }
    static std::filesystem::path rolledPath(const std::filesystem::path& path);
    // Moves `path` to its rolled name, replacing an older one.
    static std::error_code rollOver(const std::filesystem::path& path);

private:
    std::error_code openPath();
    bool mustRoll(std::uintmax_t incoming) const;

    std::uintmax_t m_cap;
    Access m_access;
    Roll m_roll;
    std::filesystem::path m_path;
    int m_fd = -1;
    std::uintmax_t m_size = 0;
    bool m_rollBlocked = false;
    bool m_failed = false;
};
