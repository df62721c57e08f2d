// The resource manager's checksums of data files and of the executable, and the verified
// installation of downloaded data files and executables.
#include "engine/resources/ResourceManager.h"

#include "engine/core/Logger.h"
#include "engine/resources/AtomicFileWriter.h"
#include "engine/resources/Crypt.h"

#include <fmt/core.h>
#include <openssl/evp.h>
#include <physfs.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns "" when the digest call fails. That can never equal a 64-digit expectation, so
// matchesChecksum then reports a mismatch.
std::string sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    // Two digits per byte keep leading zeros: byte 10 becomes "0a", and the 32 bytes of a SHA-256
    // give the 64 digits matchesChecksum compares.
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}

// Reads through the host file system, not PhysicsFS, because the executable and temporary copies
// are named by real paths. `contents` is assigned only on success.
bool readHostFile(const std::string& path, std::string& contents)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    // Copying an empty file inserts no characters, which sets only failbit on the buffer. Testing
    // bad() lets an empty file count as read.
    if (file.bad() || buffer.bad())
        return false;
    contents = std::move(buffer).str();
    return true;
}

// The update copy's name: the stem, "-", the Unix time, the extension.
std::filesystem::path updateCopyPath(const std::filesystem::path& executable)
{
    // For example, client.bin at time 1700000000 becomes client-1700000000.bin in the same
    // directory.
    const std::string name =
        fmt::format("{}-{}{}", executable.stem().string(), std::time(nullptr), executable.extension().string());
    return executable.parent_path() / name;
}

// Writes `body` to a temporary name beside `target`, gives it `mode`, reads it back and checks it
// against `expected`, and only then renames it over `target`. On failure the target is as it was,
// nothing temporary is left, and `reason` says which step failed.
bool installChecked(const std::string& target, std::string_view body, mode_t mode, const std::string& expected,
                    std::string& reason)
{
    const std::string temporary = AtomicFileWriter::temporaryPathFor(target);
    std::string error;
    if (!AtomicFileWriter::replace(temporary, body, error)) {
        reason = fmt::format("cannot write {}: {}", temporary, error);
        return false;
    }
    std::string written;
    // The mode is set before the rename, so the target never appears under its final name without
    // it.
    if (::chmod(temporary.c_str(), mode) != 0) {
        // The bytes read back from disk are checked, not `body`, so damage done while writing is
        // caught before the target is touched.
        reason = fmt::format("cannot set the mode of {}", temporary);
    } else if (!readHostFile(temporary, written) || !ResourceManager::matchesChecksum(written, expected)) {
        reason = fmt::format("{} does not read back as written", temporary);
    } else if (!AtomicFileWriter::commit(temporary, target, error)) {
        reason = fmt::format("cannot move {} into place: {}", temporary, error);
        return false;
    } else {
        return true;
    }
    ::unlink(temporary.c_str());
    // Reached after a failed chmod or read-back, when the temporary file still exists and must be
    // removed here.
    return false;
}

} // namespace

// The length of `expected` selects the algorithm. It is lowercased first, so "AB12" and "ab12" are
// the same expectation.
bool ResourceManager::matchesChecksum(std::string_view body, std::string_view expected)
{
    std::string wanted(expected);
    for (char& c : wanted)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (wanted.empty())
        return false;
    if (wanted.size() == 64)
        return sha256Hex(body) == wanted;
    return Crypt::crc32(body) == wanted;
}

// Stats the file, answers from the cache if the entry still describes it, and otherwise reads it
// whole and stores a new entry. The lock is not held while reading, so two threads may compute the
// same file, and the later one's entry stays.
std::string ResourceManager::cachedChecksum(const std::string& path)
{
    PHYSFS_Stat status;
    const bool regular = PHYSFS_stat(path.c_str(), &status) && status.filetype == PHYSFS_FILETYPE_REGULAR;
    // Drops a stale entry on each failure path and yields "". It takes m_checksumMutex itself, so
    // it must not be called with that lock held.
    const auto forget = [&] {
        std::lock_guard lock(m_checksumMutex);
        m_checksums.erase(path);
        return std::string();
    };
    if (!regular)
        return forget();

    // A change of search paths can make the same name come from another mount, so the directory is
    // part of what identifies an entry.
    const char* realDirectory = PHYSFS_getRealDir(path.c_str());
    const std::string directory = realDirectory ? realDirectory : "";
    {
        std::lock_guard lock(m_checksumMutex);
        const auto found = m_checksums.find(path);
        // Times count whole seconds, hence the last test. With a file modified at 1000 and summed
        // at 1000, a second write within that second could leave size and time unchanged, so it is
        // read again; summed at 1001, the entry is used.
        if (found != m_checksums.end() && found->second.realDirectory == directory &&
            found->second.size == status.filesize && found->second.modificationTime == status.modtime &&
            found->second.modificationTime < found->second.computedAt)
            return found->second.checksum;
    }

    // Taken before the file is opened, so the time spent reading cannot make the entry look newer
    // than its bytes.
    const int64_t computedAt = static_cast<int64_t>(std::time(nullptr));
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        return forget();
    // A negative length means the size is unknown and counts as a failure; zero is a valid empty
    // file.
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    std::string contents(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    const bool complete =
        length >= 0 && PHYSFS_readBytes(file, contents.data(), contents.size()) == static_cast<PHYSFS_sint64>(length);
    PHYSFS_close(file);
    // A short read would give the checksum of bytes the file does not hold.
    if (!complete)
        return forget();
    std::string checksum = Crypt::crc32(contents);

    std::lock_guard lock(m_checksumMutex);
    ChecksumEntry& entry = m_checksums[path];
    entry.realDirectory = directory;
    entry.size = status.filesize;
    entry.modificationTime = status.modtime;
    entry.computedAt = computedAt;
    entry.checksum = checksum;
    return checksum;
}

std::string ResourceManager::fileChecksum(const std::string& path)
{
    return cachedChecksum(path);
}

// Walks the whole virtual tree. Paths for which cachedChecksum gives "", such as directories or
// unreadable files, are left out.
std::unordered_map<std::string, std::string> ResourceManager::filesChecksums()
{
    std::unordered_map<std::string, std::string> checksums;
    for (const std::string& path : listDirectoryFiles("/", true, false, true)) {
        std::string checksum = cachedChecksum(path);
        if (!checksum.empty())
            checksums.emplace(path, std::move(checksum));
    }
    return checksums;
}

// Only a successful result is kept. After a failure the member stays empty, so the next call tries
// again.
std::string ResourceManager::selfChecksum()
{
    if (!m_executableChecksum.empty())
        return m_executableChecksum;
    std::string contents;
    if (m_executablePath.empty() || !readHostFile(m_executablePath.string(), contents))
        return {};
    m_executableChecksum = Crypt::crc32(contents);
    return m_executableChecksum;
}

// Each entry stands alone: a missing, mismatched or unwritable file is logged and the loop goes
// on, so earlier files stay installed.
void ResourceManager::updateFiles(const std::map<std::string, std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());
    // The earlier write directory, or none, comes back however the installation ends.
    struct RestoreWriteDir
    {
        ~RestoreWriteDir()
        {
            // `previous` was copied before setWriteDir changed m_writeDir. If it is empty there
            // was no write directory, so the one set here is taken out of PhysicsFS, the search
            // paths and the member.
            if (!previous.empty()) {
                resources.setWriteDir(previous);
            } else if (!resources.m_writeDir.empty()) {
                PHYSFS_setWriteDir(nullptr);
                resources.removeSearchPath(resources.m_writeDir);
                resources.m_writeDir.clear();
            }
            // The branch above may have just unmounted the work directory, so it is put back at
            // the front.
            resources.addSearchPath(resources.m_workDir, true);
        }
        ResourceManager& resources;
        const std::string previous;
    } restore{*this, m_writeDir};
    setWriteDir(m_workDir);
    for (const auto& [given, expected] : files) {
        if (given.empty())
            continue;
        // "/data/a.png" becomes "data/a.png", while a lone "/" stays as it is.
        const std::string name = given.size() >= 2 && given[0] == '/' ? given.substr(1) : given;
        const std::shared_ptr<const std::string> body = findDownload(name);
        if (!body) {
            g_logger.error("Cannot find file: {} in downloads", name);
            continue;
        }
        if (!matchesChecksum(*body, expected)) {
            g_logger.error("Downloaded file {} does not match its checksum; not installed", name);
            continue;
        }
        // The size is tested before the cast, which would otherwise turn 4294967301 bytes into 5
        // and write a truncated file.
        if (body->size() > std::numeric_limits<uint32_t>::max() ||
            !writeFileBuffer(name, reinterpret_cast<const uint8_t*>(body->data()), static_cast<uint32_t>(body->size()),
                             true))
            g_logger.error("Cannot write file: {}", name);
    }
}

// `name` only finds the download and appears in messages; the place written to comes from
// m_executablePath.
void ResourceManager::updateExecutable(std::string name, const std::string& expected)
{
    // Three characters is the least accepted, so "/ab" passes and becomes "ab", while "ab" itself
    // is refused.
    if (name.size() <= 2) {
        g_logger.fatal("Invalid executable name");
        return;
    }
    if (name[0] == '/')
        name.erase(0, 1);
    const std::shared_ptr<const std::string> body = findDownload(name);
    if (!body) {
        g_logger.fatal(fmt::format("Cannot find executable: {} in downloads", name));
        return;
    }
    if (!matchesChecksum(*body, expected)) {
        g_logger.error("Downloaded executable {} does not match its checksum; not installed", name);
        return;
    }

    const std::filesystem::path& executable = m_executablePath;
    // The `struct` keyword is needed because a function named stat hides the type.
    struct stat status
    {
    };
    // The mask drops the file type and keeps the permission bits: 0100755 gives 0755, which is
    // also the fallback when stat fails.
    const mode_t mode = ::stat(executable.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0755;
    std::string reason;
    if (installChecked(executable.string(), *body, mode, expected, reason)) {
        g_logger.info("{}: replaced {} in place", "BRISKA-BINARY-KEEPS-ITS-NAME-1", executable.filename().string());
        return;
    }
    // Logged before the second attempt, which reuses `reason` and would overwrite the first cause.
    g_logger.error("Cannot replace {} in place ({}); writing the update beside it", executable.filename().string(),
                   reason);
    const std::filesystem::path copy = updateCopyPath(executable);
    g_logger.info("Updating binary file: {}", copy.filename().string());
    if (!installChecked(copy.string(), *body, mode, expected, reason))
        g_logger.fatal(fmt::format("can't open {} for writing: {}", copy.filename().string(), reason));
}
