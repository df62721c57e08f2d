#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// The command line of the fixture tools: `<tool> <directory>` writes each named file into the
// directory, which is made when missing.
namespace fixturefiles {

using File = std::pair<const char*, std::string>;

// 0 when every file was written, 1 when one could not be, 2 for a wrong command line.
inline int writeAll(int argc, char** argv, const std::vector<File>& files)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) {
        std::fprintf(stderr, "unable to make %s: %s\n", root.c_str(), error.message().c_str());
        return 1;
    }
    for (const auto& [name, bytes] : files) {
        std::ofstream out(root / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "unable to write %s\n", (root / name).c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace fixturefiles
