/*
 * Gives PhysicsFS an archive type whose one file claims more bytes than it delivers, so that
 * callers meet a short read. Registration hands the library a table of callbacks: openArchive
 * claims a host file by its ending, and openRead makes a stream whose state is a ShortFile. The
 * data is generated, so the host file's contents do not matter.
 */
#include "tests/engine/resources/ShortReadArchive.h"

#include <physfs.h>

#include <cstring>
#include <string_view>

namespace testing_support {
namespace {

// Its address serves as the non-null archive handle; the value is not used.
int g_archive;

struct ShortFile
{
    PHYSFS_uint64 position = 0;
};

PHYSFS_sint64 readShort(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length)
{
    auto* file = static_cast<ShortFile*>(io->opaque);
    // A seek may go past the delivered part, and the comparison stops the unsigned subtraction
    // from wrapping. A request for 10 bytes at position 0 gets 4, and the next one gets 0, the end
    // of data.
    const PHYSFS_uint64 left = file->position < shortReadDelivered ? shortReadDelivered - file->position : 0;
    const PHYSFS_uint64 count = length < left ? length : left;
    std::memset(buffer, 'd', count);
    file->position += count;
    return static_cast<PHYSFS_sint64>(count);
}

PHYSFS_sint64 writeNothing(PHYSFS_Io*, const void*, PHYSFS_uint64)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return -1;
}

int seekShort(PHYSFS_Io* io, PHYSFS_uint64 offset)
{
    static_cast<ShortFile*>(io->opaque)->position = offset;
    return 1;
}

PHYSFS_sint64 tellShort(PHYSFS_Io* io)
{
    return static_cast<PHYSFS_sint64>(static_cast<ShortFile*>(io->opaque)->position);
}

PHYSFS_sint64 lengthShort(PHYSFS_Io*)
{
    return shortReadLength;
}

PHYSFS_Io* openShort();

// The copy has its own position and starts at 0.
PHYSFS_Io* duplicateShort(PHYSFS_Io*)
{
    return openShort();
}

int flushShort(PHYSFS_Io*)
{
    return 1;
}

void destroyShort(PHYSFS_Io* io)
{
    delete static_cast<ShortFile*>(io->opaque);
    delete io;
}

PHYSFS_Io* openShort()
{
    auto* io = new PHYSFS_Io{};
    io->version = 0;
    io->opaque = new ShortFile;
    io->read = readShort;
    io->write = writeNothing;
    io->seek = seekShort;
    io->tell = tellShort;
    io->length = lengthShort;
    io->duplicate = duplicateShort;
    io->flush = flushShort;
    io->destroy = destroyShort;
    return io;
}

void* openArchive(PHYSFS_Io* io, const char* name, int forWrite, int* claimed)
{
    const std::string_view fileName(name);
    // The length is tested first, because size() - 6 would wrap for a shorter name.
    if (forWrite || fileName.size() < 6 || fileName.substr(fileName.size() - 6) != ".short")
        return nullptr;
    *claimed = 1;
    // After a claim the archiver owns the stream, and nothing here reads it, so it is released at
    // once.
    io->destroy(io);
    return &g_archive;
}

PHYSFS_EnumerateCallbackResult enumerate(void*, const char* dirname, PHYSFS_EnumerateCallback callback,
                                         const char* origdir, void* data)
{
    // The empty name is the archive's root, the one directory there is.
    if (*dirname == '\0')
        return callback(data, origdir, "short.bin");
    return PHYSFS_ENUM_OK;
}

PHYSFS_Io* openRead(void*, const char* name)
{
    if (std::string_view(name) == "short.bin")
        return openShort();
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return nullptr;
}

PHYSFS_Io* openForWriting(void*, const char*)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return nullptr;
}

int refuse(void*, const char*)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_READ_ONLY);
    return 0;
}

int stat(void*, const char* name, PHYSFS_Stat* stat)
{
    const std::string_view path(name);
    if (path != "" && path != "short.bin") {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    *stat = PHYSFS_Stat{};
    stat->filetype = path.empty() ? PHYSFS_FILETYPE_DIRECTORY : PHYSFS_FILETYPE_REGULAR;
    // Reports the full 10 bytes, in agreement with lengthShort, so the shortage appears only on
    // reading.
    stat->filesize = path.empty() ? 0 : shortReadLength;
    stat->readonly = 1;
    return 1;
}

void closeArchive(void*) {}

} // namespace

// Returns false when the library refuses the type.
bool registerShortReadArchive()
{
    static const PHYSFS_Archiver archiver = {
        0,
        {"SHORT", "test archive with a short read", "tests", "", 0},
        openArchive,
        enumerate,
        openRead,
        openForWriting,
        openForWriting,
        refuse,
        refuse,
        stat,
        closeArchive,
    };
    return PHYSFS_registerArchiver(&archiver) != 0;
}

} // namespace testing_support
