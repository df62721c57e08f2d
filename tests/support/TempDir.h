#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the object goes out of scope. Every test that touches files gets its own.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view relative) const { return m_path / relative; }

    // Writes `contents` to `relative` (parent directories created) and returns its full path.
    std::filesystem::path write(std::string_view relative, std::string_view contents) const;
    std::string read(std::string_view relative) const;

private:
    std::filesystem::path m_path;
};

} // namespace testing_support
