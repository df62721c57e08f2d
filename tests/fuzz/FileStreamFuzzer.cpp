// Runs a sequence of typed reads over any file, once in direct mode and once cached, and requires
// both modes to agree: the same values, the same position and size after each read that succeeds,
// and a failure at the same step. A failed cached read must leave the position where it was.
//
// Input: one byte n, then n % 33 operation bytes, then the file's bytes. The low three bits of an
// operation pick the read; the high five bits are its argument.

#include "engine/core/Exception.h"
#include "engine/resources/FileStream.h"

#include <physfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kFileName = "input.bin";

std::filesystem::path g_directory;

void removeDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_directory, ignored);
}

// What one read gave: its value as text, or that it failed.
struct Outcome
{
    bool failed = false;
    std::string value;
    uint32_t position = 0;
    uint32_t size = 0;
};

template<typename T> std::string number(T value)
{
    return std::to_string(static_cast<long long>(value));
}

Outcome runOne(FileStream& stream, uint8_t operation, uint32_t fileSize)
{
    Outcome outcome;
    const uint32_t argument = operation >> 3;
    const uint32_t before = stream.tell();
    try {
        switch (operation & 7) {
        case 0:
            outcome.value = number(stream.getU8());
            break;
        case 1:
            outcome.value = number(stream.getU16());
            break;
        case 2:
            outcome.value = number(stream.getU32());
            break;
        case 3:
            outcome.value = number(stream.get16());
            break;
        case 4:
            outcome.value = number(stream.get32());
            break;
        case 5:
            outcome.value = stream.getString();
            break;
        case 6:
            // A position inside the file; both modes take it.
            stream.seek(static_cast<uint32_t>(static_cast<uint64_t>(fileSize) * argument / 31));
            break;
        case 7: {
            // Whole items only: the direct read's byte count and the cached read's item count then
            // say the same, and both leave the position after the last item.
            const uint32_t itemSize = argument % 8 + 1;
            const uint32_t count = argument / 8 + 1;
            const uint32_t left = stream.size() - stream.tell();
            const uint32_t items = std::min(count, left / itemSize);
            if (items == 0)
                break;
            std::vector<char> buffer(static_cast<size_t>(itemSize) * items);
            const int got = stream.read(buffer.data(), itemSize, items);
            const int expected = stream.isCached() ? static_cast<int>(items) : static_cast<int>(buffer.size());
            if (got != expected) {
                std::fprintf(stderr, "read of %u items of %u bytes gave %d instead of %d\n", items, itemSize, got,
                             expected);
                std::abort();
            }
            outcome.value.assign(buffer.data(), buffer.size());
            break;
        }
        }
    } catch (const stdext::exception&) {
        outcome.failed = true;
        if (stream.isCached() && (operation & 7) != 5 && stream.tell() != before) {
            std::fprintf(stderr, "a failed cached read moved the position from %u to %u\n", before, stream.tell());
            std::abort();
        }
    }
    outcome.position = stream.tell();
    outcome.size = stream.size();
    return outcome;
}

std::vector<Outcome> runAll(bool cached, const std::vector<uint8_t>& operations, uint32_t fileSize)
{
    PHYSFS_File* handle = PHYSFS_openRead(kFileName);
    if (!handle) {
        std::fprintf(stderr, "cannot open the input file: %s\n", PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        std::abort();
    }
    FileStream stream(kFileName, handle, FileStream::Mode::Read);
    if (cached)
        stream.cache();
    std::vector<Outcome> outcomes;
    for (const uint8_t operation : operations) {
        outcomes.push_back(runOne(stream, operation, fileSize));
        if (outcomes.back().failed)
            break;
    }
    stream.close();
    return outcomes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (!PHYSFS_init((*argv)[0]))
        std::abort();
    char pattern[] = "/tmp/filestream-fuzz-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    g_directory = pattern;
    std::atexit(removeDirectory);
    if (!PHYSFS_mount(pattern, "/", 0))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t operationCount = std::min<size_t>(data[0] % 33, size - 1);
    const std::vector<uint8_t> operations(data + 1, data + 1 + operationCount);
    const uint8_t* file = data + 1 + operationCount;
    const size_t fileSize = size - 1 - operationCount;

    {
        std::FILE* out = std::fopen((g_directory / kFileName).c_str(), "wb");
        if (!out || std::fwrite(file, 1, fileSize, out) != fileSize || std::fclose(out) != 0)
            std::abort();
    }

    const auto direct = runAll(false, operations, static_cast<uint32_t>(fileSize));
    const auto cached = runAll(true, operations, static_cast<uint32_t>(fileSize));
    bool same = direct.size() == cached.size();
    for (size_t i = 0; same && i < direct.size(); ++i) {
        // A failed direct read may have taken the bytes that were there: only the failure is compared.
        same = direct[i].failed == cached[i].failed &&
               (direct[i].failed || (direct[i].value == cached[i].value && direct[i].position == cached[i].position &&
                                     direct[i].size == cached[i].size));
    }
    if (!same) {
        std::fprintf(stderr, "direct and cached reads differ (%zu and %zu steps)\n", direct.size(), cached.size());
        for (size_t i = 0; i < std::max(direct.size(), cached.size()); ++i) {
            const auto show = [](const std::vector<Outcome>& outcomes, size_t index) {
                if (index >= outcomes.size())
                    return std::string("-");
                const Outcome& o = outcomes[index];
                return (o.failed ? std::string("failed") : "'" + o.value + "'") + " at " + std::to_string(o.position) +
                       " of " + std::to_string(o.size);
            };
            std::fprintf(stderr, "  step %zu (op %u): direct %s, cached %s\n", i, operations[i],
                         show(direct, i).c_str(), show(cached, i).c_str());
        }
        std::abort();
    }
    return 0;
}
