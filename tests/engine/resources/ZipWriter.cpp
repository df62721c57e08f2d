/*
 * Builds a zip archive in memory and writes it to disk in one go. Each map entry, in sorted name
 * order, appends a local header and its raw bytes to one buffer and a matching central directory
 * record to a second. The second buffer goes in after the loop, followed by the end record that
 * tells a reader where the directory starts.
 */
#include "tests/engine/resources/ZipWriter.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

uint32_t crc32(const std::string& data)
{
    uint32_t crc = 0xffffffffu;
    // Taking each char as unsigned keeps bytes above 0x7f from sign-extending into the upper bits
    // of the CRC.
    for (const unsigned char byte : data) {
        crc ^= byte;
        // The subtraction gives an all-ones mask when the low bit is set and zero otherwise, so
        // the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(std::string& out, uint32_t value)
{
    // Low byte first, as zip requires, whatever the host byte order: 0x04034b50 comes out as 50 4b
    // 03 04.
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

} // namespace

void writeStoredZip(const std::filesystem::path& path, const std::map<std::string, std::string>& entries)
{
    std::string archive;
    std::string directory;
    for (const auto& [name, contents] : entries) {
        // Must be taken before the header is appended, because the directory record points at the
        // start of that header.
        const auto offset = static_cast<uint32_t>(archive.size());
        const uint32_t crc = crc32(contents);
        const auto size = static_cast<uint32_t>(contents.size());

        put32(archive, 0x04034b50);
        put16(archive, 10);
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, 0);
        put16(archive, 0x21);
        put32(archive, crc);
        // Stored data is not compressed, so the compressed and uncompressed sizes are the same
        // number.
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<uint32_t>(name.size()));
        put16(archive, 0);
        archive += name;
        archive += contents;

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<uint32_t>(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += name;
    }
    // Read before the directory is appended; afterwards the size would point past it.
    const auto directoryOffset = static_cast<uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(entries.size()));
    put16(archive, static_cast<uint32_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);

    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    // A failed open leaves the stream in a failed state, so this check reports that as well as a
    // failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace testing_support
