#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testing_support {

// Writes a zip archive of uncompressed entries (name -> contents), enough for the file-system
// library to mount it as a package.
void writeStoredZip(const std::filesystem::path& path, const std::map<std::string, std::string>& entries);

} // namespace testing_support
