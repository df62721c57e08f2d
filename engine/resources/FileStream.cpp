/*
 * Moves bytes along one of two routes: straight through a PhysFS handle, or through the vector
 * m_cache at m_position. Caching a reader loads the whole file and drops the handle, while a
 * cached writer keeps its handle so that flush() can write the vector out. Failed writes set
 * m_failed, and close() then has finishReplace() either commit the temporary file or delete it. A
 * cached writer must call flush() after its last write and before close(), or those bytes are
 * lost.
 */
#include "engine/resources/FileStream.h"

#include "engine/core/Exception.h"
#include "engine/resources/AtomicFileWriter.h"
#include "engine/resources/LibraryError.h"

#include <physfs.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>

#include <unistd.h>

FileStream::FileStream(std::string name, PHYSFS_File* handle, Mode mode)
    : m_name(std::move(name)), m_handle(handle), m_writeable(mode == Mode::Write)
{
}

// The count is a baseline, not a yes or no: a writer made while one exception is already in flight
// stores 1, and the destructor treats it as abandoned only if it sees 2 or more.
FileStream::FileStream(std::string name, PHYSFS_File* handle, PendingReplace replace)
    : m_name(std::move(name)), m_handle(handle), m_writeable(true),
      m_replace(std::make_unique<PendingReplace>(std::move(replace))), m_uncaughtExceptions(std::uncaught_exceptions())
{
}

FileStream::~FileStream()
{
    // A writer dropped while an exception unwinds did not finish what it was writing.
    if (std::uncaught_exceptions() > m_uncaughtExceptions)
        m_failed = true;
    // After the library has been shut down its handles are gone; only memory is released then,
    // and a pending replacement is dropped.
    if (!PHYSFS_isInit()) {
        if (m_replace)
            ::unlink(m_replace->temporaryHostPath.c_str());
        return;
    }
    // An exception leaving a destructor would end the program, so a failed close is swallowed
    // here. Code that must know whether its file was stored has to call close() itself.
    try {
        close();
    } catch (const stdext::exception&) {
    }
}

FileStreamPtr FileStream::fromMemory(std::string name, std::vector<uint8_t> bytes)
{
    auto stream = std::make_shared<FileStream>(std::move(name), nullptr, Mode::Read);
    stream->m_cache = std::move(bytes);
    // With no handle behind the stream, this flag is what sends every read to the vector.
    stream->m_caching = true;
    return stream;
}

void FileStream::throwError(std::string_view message, bool withLibraryError) const
{
    if (withLibraryError)
        throw stdext::exception(fmt::format("in file '{}': {}: {}", m_name, message, libraryerror::lastText()));
    throw stdext::exception(fmt::format("in file '{}': {}", m_name, message));
}

void FileStream::cache(bool)
{
    m_caching = true;
    if (m_writeable || !m_handle)
        return;

    // The read position survives the switch to memory: a reader that has consumed 4 bytes goes on
    // at m_cache[4], although the handle is rewound to load the file from its start.
    m_position = static_cast<uint32_t>(PHYSFS_tell(m_handle));
    PHYSFS_seek(m_handle, 0);
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_handle);
    if (length < 0)
        throwError("unable to read file data", true);
    // The cache is addressed with 32-bit positions and sized as a signed 32-bit count.
    if (length > std::numeric_limits<int32_t>::max())
        throwError(fmt::format("unable to read file data: the file has {} bytes, more than the {} that can be read",
                               length, std::numeric_limits<int32_t>::max()));
    m_cache.resize(static_cast<size_t>(length));
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, m_cache.data(), static_cast<PHYSFS_uint64>(length));
    if (got < 0)
        throwError("unable to read file data", true);
    if (got != length)
        throwError(fmt::format("unable to read file data: read {} of {} bytes", got, length));
    // From here the vector serves all reads. The null handle also makes a second cache() return
    // early and tells getString() to take its bytes from memory.
    PHYSFS_close(m_handle);
    m_handle = nullptr;
}

void FileStream::requireHandle(std::string_view message) const
{
    // A closed stream has no handle; the library would dereference the null pointer.
    if (!m_handle)
        throwError(message);
}

void FileStream::closeHandle()
{
    if (!m_handle)
        return;
    if (!PHYSFS_isInit()) {
        // The library's shutdown has already ended the handle, so it must not be passed to
        // PHYSFS_close. Marking the stream failed makes finishReplace() drop the temporary file.
        m_handle = nullptr;
        m_failed = true;
        return;
    }
    PHYSFS_File* handle = m_handle;
    // Cleared before the close is attempted, so that a close that fails is not tried again on the
    // same handle by a later close() or the destructor.
    m_handle = nullptr;
    if (!PHYSFS_close(handle)) {
        m_failed = true;
        throwError("close failed", true);
    }
}

void FileStream::finishReplace()
{
    if (!m_replace)
        return;
    // Taking the paths out of the member makes this a one-time step: a second close() finds
    // m_replace null and returns.
    const auto replace = std::move(m_replace);
    // A cached writer closed with bytes it never flushed did not write its file: keep the old one.
    if (m_failed || m_unflushed) {
        ::unlink(replace->temporaryHostPath.c_str());
        return;
    }
    std::string error;
    if (!AtomicFileWriter::commit(replace->temporaryHostPath, replace->targetHostPath, error))
        throwError(fmt::format("close failed: {}", error));
}

void FileStream::close()
{
    try {
        closeHandle();
    } catch (...) {
        // closeHandle() has set m_failed before throwing, so this call deletes the temporary file
        // and does not commit it. The original error then goes on to the caller.
        finishReplace();
        m_cache.clear();
        m_position = 0;
        throw;
    }
    finishReplace();
    m_cache.clear();
    m_position = 0;
}

void FileStream::flush()
{
    if (!m_writeable)
        throwError("filestream is not writeable");
    if (!m_handle)
        return;
    // Each flush writes the entire cache again from offset 0, because a seek followed by a write
    // may have changed bytes that an earlier flush already stored.
    if (m_caching) {
        if (!PHYSFS_seek(m_handle, 0)) {
            m_failed = true;
            throwError("flush seek failed", true);
        }
        const auto length = static_cast<PHYSFS_sint64>(m_cache.size());
        if (PHYSFS_writeBytes(m_handle, m_cache.data(), m_cache.size()) != length) {
            m_failed = true;
            throwError("flush write failed", true);
        }
    }
    if (!PHYSFS_flush(m_handle)) {
        m_failed = true;
        throwError("flush failed", true);
    }
    // Reached only when every step succeeded; an earlier throw leaves the flag set, and
    // finishReplace() keeps the old target.
    m_unflushed = false;
}

void FileStream::write(const void* data, uint32_t size)
{
    if (m_caching) {
        // The cache grows only by what reaches past its end. With 10 bytes cached and the position
        // at 8, writing 4 bytes resizes it to 12, replaces bytes 8 and 9 and appends two. The sum
        // is taken in 64 bits so that it cannot wrap.
        if (m_position + static_cast<uint64_t>(size) > m_cache.size())
            m_cache.resize(m_position + static_cast<size_t>(size));
        if (size > 0)
            std::memcpy(m_cache.data() + m_position, data, size);
        m_position += size;
        m_unflushed = true;
        return;
    }
    requireHandle("write failed");
    if (PHYSFS_writeBytes(m_handle, data, size) != static_cast<PHYSFS_sint64>(size)) {
        m_failed = true;
        throwError("write failed", true);
    }
}

void FileStream::seek(uint32_t pos)
{
    if (m_caching) {
        // A position equal to the size is valid: it is the end, where the next write appends.
        if (pos > m_cache.size())
            throwError("seek failed");
        m_position = pos;
        return;
    }
    requireHandle("seek failed");
    if (!PHYSFS_seek(m_handle, pos))
        throwError("seek failed", true);
}

uint32_t FileStream::tell()
{
    if (m_caching)
        return m_position;
    if (!m_handle)
        return 0;
    return static_cast<uint32_t>(PHYSFS_tell(m_handle));
}

uint32_t FileStream::size()
{
    if (m_caching)
        return static_cast<uint32_t>(m_cache.size());
    if (!m_handle)
        return 0;
    return static_cast<uint32_t>(PHYSFS_fileLength(m_handle));
}

int FileStream::read(void* buffer, uint32_t size, uint32_t count)
{
    if (m_caching) {
        // The whole items the cache still holds, copied at once.
        if (m_position > m_cache.size())
            return 0;
        const uint64_t left = m_cache.size() - m_position;
        // Only whole items are copied. With 10 bytes left, a size of 4 and a count of 5, this
        // gives min(5, 10 / 4) = 2 items; the position moves by 8 and the last 2 bytes stay
        // unread. A size of 0 is handled apart to avoid dividing by zero.
        const uint32_t copied = size == 0 ? count : static_cast<uint32_t>(std::min<uint64_t>(count, left / size));
        if (copied > 0 && size > 0)
            std::memcpy(buffer, m_cache.data() + m_position, static_cast<size_t>(copied) * size);
        m_position += static_cast<uint32_t>(static_cast<uint64_t>(copied) * size);
        return static_cast<int>(copied);
    }
    requireHandle("read failed");
    const PHYSFS_sint64 got = PHYSFS_readBytes(m_handle, buffer, static_cast<PHYSFS_uint64>(size) * count);
    if (got < 0)
        throwError("read failed", true);
    return static_cast<int>(got);
}

// Builds the value from its lowest byte upwards, so the result does not depend on the host's byte
// order: 34 12 in hexadecimal becomes 0x1234. The work is done in the unsigned type and converted
// at the end. The bounds check comes first, so a failed read leaves the position where it was.
template<typename T> T FileStream::readCached()
{
    if (static_cast<uint64_t>(m_position) + sizeof(T) > m_cache.size())
        throwError("read failed");
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<Unsigned>(static_cast<Unsigned>(m_cache[m_position + i]) << (8 * i));
    m_position += sizeof(T);
    return static_cast<T>(value);
}

// The mirror of readCached(): the lowest byte goes first, and write() grows the cache, advances
// the position and marks the bytes as unflushed.
template<typename T> void FileStream::writeCached(T value)
{
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    write(bytes, sizeof(T));
}

uint8_t FileStream::getU8()
{
    if (m_caching)
        return readCached<uint8_t>();
    requireHandle("read failed");
    uint8_t value = 0;
    if (PHYSFS_readBytes(m_handle, &value, 1) != 1)
        throwError("read failed", true);
    return value;
}

uint16_t FileStream::getU16()
{
    if (m_caching)
        return readCached<uint16_t>();
    requireHandle("read failed");
    PHYSFS_uint16 value = 0;
    // The library converts from little-endian to the host's order, so direct and cached reads of
    // the same bytes agree.
    if (!PHYSFS_readULE16(m_handle, &value))
        throwError("read failed", true);
    return value;
}

uint32_t FileStream::getU32()
{
    if (m_caching)
        return readCached<uint32_t>();
    requireHandle("read failed");
    PHYSFS_uint32 value = 0;
    if (!PHYSFS_readULE32(m_handle, &value))
        throwError("read failed", true);
    return value;
}

int16_t FileStream::get16()
{
    if (m_caching)
        return readCached<int16_t>();
    requireHandle("read failed");
    PHYSFS_sint16 value = 0;
    if (!PHYSFS_readSLE16(m_handle, &value))
        throwError("read failed", true);
    return value;
}

int32_t FileStream::get32()
{
    if (m_caching)
        return readCached<int32_t>();
    requireHandle("read failed");
    PHYSFS_sint32 value = 0;
    if (!PHYSFS_readSLE32(m_handle, &value))
        throwError("read failed", true);
    return value;
}

std::string FileStream::getString()
{
    // The length is consumed before it is checked, so after a failure the stream stands behind the
    // prefix, not in front of it. A five-letter text takes 7 bytes in total.
    const uint16_t length = getU16();
    if (length == 0)
        return {};
    if (length > maxStringLength)
        throwError("[FileStream::getString] - Read failed because string is too big");

    std::string text(length, '\0');
    if (m_handle) {
        if (PHYSFS_readBytes(m_handle, text.data(), length) != length)
            throwError("read failed", true);
        return text;
    }
    if (static_cast<uint64_t>(m_position) + length > m_cache.size())
        throwError("[FileStream::getString] - Read failed");
    std::memcpy(text.data(), m_cache.data() + m_position, length);
    m_position += length;
    return text;
}

void FileStream::addU8(uint8_t value)
{
    if (m_caching)
        return writeCached(value);
    requireHandle("write failed");
    if (PHYSFS_writeBytes(m_handle, &value, 1) != 1) {
        // Set before throwing, so that even if the caller catches the error and closes normally,
        // the incomplete file does not replace the target.
        m_failed = true;
        throwError("write failed", true);
    }
}

void FileStream::addU16(uint16_t value)
{
    if (m_caching)
        return writeCached(value);
    requireHandle("write failed");
    if (!PHYSFS_writeULE16(m_handle, value)) {
        m_failed = true;
        throwError("write failed", true);
    }
}

void FileStream::addU32(uint32_t value)
{
    if (m_caching)
        return writeCached(value);
    requireHandle("write failed");
    // As in the other direct writers, one failure is final: nothing in this class resets m_failed,
    // so later successful writes cannot make the file eligible for commit.
    if (!PHYSFS_writeULE32(m_handle, value)) {
        m_failed = true;
        throwError("write failed", true);
    }
}
