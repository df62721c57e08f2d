/*
 * Gives PhysicsFS two archive types that fail on purpose. The ".short" type is for reading: one
 * file ends early and the other fails on each read. The ".full" type is for writing: its streams
 * count bytes without storing them and consult the shared fullDisk() settings on each write, seek
 * and flush, so a test can change the behaviour even while a file is open. Each register function
 * passes a callback table to the library, which then makes the streams through the open callbacks
 * and frees them through destroy.
 */
#include "tests/engine/resources/TestArchives.h"

#include <physfs.h>

#include <cstring>
#include <string_view>

namespace testing_support {
namespace {

// Both archive types return this address as their handle. The library needs a non-null pointer,
// and the callbacks ignore it.
int g_archive;

struct ShortFile
{
    PHYSFS_uint64 position = 0;
    // Set for "error.bin", whose reads fail from the first call on.
    bool failing = false;
};

PHYSFS_sint64 readShort(PHYSFS_Io* io, void* buffer, PHYSFS_uint64 length)
{
    auto* file = static_cast<ShortFile*>(io->opaque);
    // Tested before any counting, so a failed read leaves both buffer and position unchanged.
    if (file->failing) {
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return -1;
    }
    // Guards the unsigned subtraction after a seek past the delivered bytes. From position 3 a
    // request for 5 gets 1 byte, and the next request gets 0.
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

PHYSFS_Io* openShort(bool failing);

// The copy starts at position 0 but keeps the failing flag, so a duplicate of "error.bin" fails as
// well.
PHYSFS_Io* duplicateShort(PHYSFS_Io* io)
{
    return openShort(static_cast<ShortFile*>(io->opaque)->failing);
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

PHYSFS_Io* openShort(bool failing)
{
    auto* io = new PHYSFS_Io{};
    io->version = 0;
    io->opaque = new ShortFile{0, failing};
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
    // Returning null without setting claimed lets the library try its other archive types.
    if (forWrite || !std::string_view(name).ends_with(".short"))
        return nullptr;
    *claimed = 1;
    // A claimed stream belongs to the archiver. The contents are not needed, so it is released
    // here.
    io->destroy(io);
    return &g_archive;
}

PHYSFS_EnumerateCallbackResult enumerate(void*, const char* dirname, PHYSFS_EnumerateCallback callback,
                                         const char* origdir, void* data)
{
    // The second name is offered only if the callback asked to go on after the first.
    if (*dirname == '\0' && callback(data, origdir, "short.bin") == PHYSFS_ENUM_OK)
        return callback(data, origdir, "error.bin");
    return PHYSFS_ENUM_OK;
}

PHYSFS_Io* openRead(void*, const char* name)
{
    if (std::string_view(name) == "short.bin" || std::string_view(name) == "error.bin")
        return openShort(std::string_view(name) == "error.bin");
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
    if (path != "" && path != "short.bin" && path != "error.bin") {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    *stat = PHYSFS_Stat{};
    stat->filetype = path.empty() ? PHYSFS_FILETYPE_DIRECTORY : PHYSFS_FILETYPE_REGULAR;
    // "error.bin" also reports 10 bytes, so it looks normal until it is read.
    stat->filesize = path.empty() ? 0 : shortReadLength;
    stat->readonly = 1;
    return 1;
}

// The handle is a static variable, so there is nothing to free.
void closeArchive(void*) {}

} // namespace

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


namespace {

// State of one file open for writing: the current position and the furthest position written,
// which is the reported length.
struct FullFile
{
    PHYSFS_uint64 position = 0;
    PHYSFS_uint64 size = 0;
};

PHYSFS_sint64 readNothing(PHYSFS_Io*, void*, PHYSFS_uint64)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_OPEN_FOR_WRITING);
    return -1;
}

PHYSFS_sint64 writeFull(PHYSFS_Io* io, const void*, PHYSFS_uint64 length)
{
    auto* file = static_cast<FullFile*>(io->opaque);
    // A write is taken whole or not at all. With a capacity of 10, a write of 6 succeeds, a
    // further 5 would reach 11 and fails with the position still at 6, and a further 4 reaches
    // exactly 10 and fits.
    if (file->position + length > static_cast<PHYSFS_uint64>(fullDisk().capacity)) {
        PHYSFS_setErrorCode(PHYSFS_ERR_NO_SPACE);
        return -1;
    }
    file->position += length;
    // Overwriting after a seek back does not add to the length; only passing the old end does.
    if (file->position > file->size)
        file->size = file->position;
    return static_cast<PHYSFS_sint64>(length);
}

int seekFull(PHYSFS_Io* io, PHYSFS_uint64 offset)
{
    // The position stays as it was when the seek is made to fail.
    if (fullDisk().failSeeks) {
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return 0;
    }
    static_cast<FullFile*>(io->opaque)->position = offset;
    return 1;
}

PHYSFS_sint64 tellFull(PHYSFS_Io* io)
{
    return static_cast<PHYSFS_sint64>(static_cast<FullFile*>(io->opaque)->position);
}

PHYSFS_sint64 lengthFull(PHYSFS_Io* io)
{
    return static_cast<PHYSFS_sint64>(static_cast<FullFile*>(io->opaque)->size);
}

PHYSFS_Io* duplicateFull(PHYSFS_Io*)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_UNSUPPORTED);
    return nullptr;
}

int flushFull(PHYSFS_Io*)
{
    // The library flushes a written file when closing it, so this failure reaches the caller
    // through the close.
    if (fullDisk().failFlushes) {
        PHYSFS_setErrorCode(PHYSFS_ERR_IO);
        return 0;
    }
    return 1;
}

void destroyFull(PHYSFS_Io* io)
{
    delete static_cast<FullFile*>(io->opaque);
    delete io;
}

void* openFullArchive(PHYSFS_Io* io, const char* name, int, int* claimed)
{
    // Write mode is not refused here, because this type is meant to be set as the write directory.
    if (!std::string_view(name).ends_with(".full"))
        return nullptr;
    *claimed = 1;
    io->destroy(io);
    return &g_archive;
}

PHYSFS_EnumerateCallbackResult enumerateNothing(void*, const char*, PHYSFS_EnumerateCallback, const char*, void*)
{
    return PHYSFS_ENUM_OK;
}

PHYSFS_Io* openFullRead(void*, const char*)
{
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    return nullptr;
}

// Serves both the write and the append slot. Each open gives a new empty file at position 0, since
// nothing is kept from earlier ones.
PHYSFS_Io* openFullWrite(void*, const char*)
{
    auto* io = new PHYSFS_Io{};
    io->version = 0;
    io->opaque = new FullFile;
    io->read = readNothing;
    io->write = writeFull;
    io->seek = seekFull;
    io->tell = tellFull;
    io->length = lengthFull;
    io->duplicate = duplicateFull;
    io->flush = flushFull;
    io->destroy = destroyFull;
    return io;
}

// Stands in for both removing and making directories: it reports success and records nothing.
int accept(void*, const char*)
{
    return 1;
}

int statFull(void*, const char* name, PHYSFS_Stat* stat)
{
    // Only the root exists, so a file that was just written is not found afterwards.
    if (*name != '\0') {
        PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
        return 0;
    }
    *stat = PHYSFS_Stat{};
    stat->filetype = PHYSFS_FILETYPE_DIRECTORY;
    return 1;
}

} // namespace

// One object for the whole process, so settings last beyond a test and must be set again by the
// next. With the default capacity of 0, any write of at least one byte fails.
FullDisk& fullDisk()
{
    static FullDisk disk;
    return disk;
}

bool registerFullDiskArchive()
{
    static const PHYSFS_Archiver archiver = {
        0,
        {"FULL", "test write directory that runs out of space", "tests", "", 0},
        openFullArchive,
        enumerateNothing,
        openFullRead,
        openFullWrite,
        openFullWrite,
        accept,
        accept,
        statFull,
        closeArchive,
    };
    return PHYSFS_registerArchiver(&archiver) != 0;
}

} // namespace testing_support
