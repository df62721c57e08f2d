#pragma once

#include "engine/resources/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct PHYSFS_File;

// Reader and writer of one binary file of the virtual file system, little-endian, strings as a
// u16 length and the bytes. Direct mode works on the library handle; after cache() a reader holds
// the whole file in memory and a writer collects its bytes until flush(). Made by the resource
// manager, held by a shared pointer and used by one thread at a time (a loader or a writer job).
class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    enum class Mode
    {
        Read,
        Write
    };

    // A writer's bytes go to a temporary file beside the target; a clean close syncs it and renames
    // it over the target, keeping the target's mode, so a failed write never leaves a truncated file
    // in its place. A writer that failed, or that is destroyed while an exception unwinds the stack,
    // removes its temporary file and leaves the target untouched.
    struct PendingReplace
    {
        std::string temporaryHostPath;
        std::string targetHostPath;
    };

    FileStream(std::string name, PHYSFS_File* handle, Mode mode);
    FileStream(std::string name, PHYSFS_File* handle, PendingReplace replace);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // A cached reader over bytes already in memory, with no file behind it (decoders fed from
    // a buffer, fuzzing and benchmarks).
    static FileStreamPtr fromMemory(std::string name, std::vector<uint8_t> bytes);

    void cache(bool enabled = true);
    void close();
    void flush();
    void write(const void* data, uint32_t size);
    void seek(uint32_t pos);
    uint32_t tell();
    uint32_t size();
    int read(void* buffer, uint32_t size, uint32_t count = 1);

    uint8_t getU8();
    uint16_t getU16();
    uint32_t getU32();
    int16_t get16();
    int32_t get32();
    std::string getString();

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);

    // The first cached byte; meaningful only in cached mode.
    const uint8_t* data() const { return m_cache.data(); }
    const std::string& name() const { return m_name; }
    bool isWriteable() const { return m_writeable; }
    bool isCached() const { return m_caching; }

    [[noreturn]] void throwError(std::string_view message, bool withLibraryError = false) const;

    // Longest string getString accepts.
    static constexpr uint16_t maxStringLength = 8191;

private:
    template<typename T> T readCached();
    template<typename T> void writeCached(T value);
    void requireHandle(std::string_view message) const;
    void closeHandle();
    void finishReplace();

    std::vector<uint8_t> m_cache;
    std::string m_name;
    PHYSFS_File* m_handle = nullptr;
    uint32_t m_position = 0;
    bool m_writeable = false;
    bool m_caching = false;
    // Set once a write, flush or close of a writer failed; the target is then left untouched.
    bool m_failed = false;
    // A cached writer holds bytes that flush() has not written yet.
    bool m_unflushed = false;
    std::unique_ptr<PendingReplace> m_replace;
    // Exceptions in flight when the writer was made: more at destruction means it is unwinding.
    int m_uncaughtExceptions = 0;
};
