/*
 * Maps names to virtual paths and serves them from the PhysicsFS search path, from a lookup of
 * downloaded bodies, or, for writes, from one write directory. Most readers go through resolvePath
 * first, which makes a relative name absolute with the help of callbacks installed through the
 * setters. m_searchPaths repeats what addSearchPath mounted, and m_writeDir repeats the library's
 * write directory so that a failed change can be undone. Writes go to a temporary file that
 * replaces the target, so they need a write directory set first, by setWriteDir or
 * setupUserWriteDir. The latter also starts crash reporting once per process.
 */
#include "engine/resources/ResourceManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/AtomicFileWriter.h"
#include "engine/resources/ClientVersion.h"
#include "engine/resources/CrashReporter.h"
#include "engine/resources/FileStream.h"
#include "engine/resources/LibraryError.h"
#include "engine/script/LuaInterface.h"

#include <physfs.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

ResourceManager g_resources;

// Set before the attempt and shared by the whole class, so a start that fails is not tried again
// when the write directory is set up a second time.
bool ResourceManager::s_crashReportingAttempted = false;

namespace {

// The application's start values; the application wires its own names in through the seam.
constexpr const char* defaultOrganizationName = "zelk";
// Stands in when no names source is installed, both in the "../share/" candidate of
// discoverWorkDir and in getUserDir.
constexpr const char* defaultCompactName = "quillmar";
constexpr const char* crashEnvironment = "production";

// A write-directory path in the library's own form: no leading, trailing or doubled "/", and no
// "." or ".." component or characters the library refuses. A control character (NUL among them,
// which would end the name early on its way to the system) refuses the path too. Empty when the
// path is refused.
bool sanitizeWritePath(const std::string& path, std::string& out)
{
    out.clear();
    if (stdext::hasControl(path))
        return false;
    for (const std::string& component : stdext::split(path, "/")) {
        if (component == "." || component == ".." || component.find_first_of(":\\") != std::string::npos)
            return false;
        // The separator goes in only when something already stands before it, so the result cannot
        // begin with "/" and PHYSFS or host prefixes can be put in front of it.
        if (!out.empty())
            out += '/';
        out += component;
    }
    // A path such as "/" passes the component checks but names nothing, so it is refused here.
    return !out.empty();
}

// With no write directory the result would start at the root of the host file system, so callers
// rule that out first: writeFileBuffer asks for the directory, and createFile has by then opened a
// file in it. With "/home/u/data" and "a/b.txt" the result is "/home/u/data/a/b.txt".
std::string hostPathInWriteDir(const std::string& sanitized)
{
    const char* writeDir = PHYSFS_getWriteDir();
    std::string host = writeDir ? writeDir : "";
    if (host.empty() || host.back() != '/')
        host += '/';
    return host + sanitized;
}

} // namespace

ResourceManager::ResourceManager() = default;
ResourceManager::~ResourceManager() = default;

void ResourceManager::setScriptDirectorySource(ScriptDirectorySource source)
{
    m_scriptDirectory = std::move(source);
}

// The read, list and isDirectory hooks capture this object, so removeScriptHooks has to run before
// the object goes away.
void ResourceManager::installScriptHooks()
{
    LuaInterface::ScriptFileSource source;
    source.resolve = [](const std::string& name) { return guessFilePath(name, "lua"); };
    // Scripts are read with SearchPathsOnly, so a downloaded body under the downloads directory is
    // not picked up as script source.
    source.read = [this](const std::string& path) { return readFileContents(path, FileSource::SearchPathsOnly); };
    source.list = [this](const std::string& directory) { return listDirectoryFiles(directory, false, false, false); };
    source.isDirectory = [this](const std::string& path) { return directoryExists(path); };
    g_lua.setScriptFileSource(std::move(source));
    // From here on resolvePath places relative names in the directory of the script that is
    // running.
    setScriptDirectorySource([] { return g_lua.getCurrentSourcePath(); });
}

void ResourceManager::removeScriptHooks()
{
    g_lua.setScriptFileSource({});
    setScriptDirectorySource({});
}

void ResourceManager::setDrawPoolPreparingQuery(DrawPoolPreparingQuery query)
{
    m_drawPoolPreparing = std::move(query);
}

void ResourceManager::setDownloadLookup(DownloadLookup lookup)
{
    m_downloadLookup = std::move(lookup);
}

// Install the source before the first getUserDir call: that method keeps the first answer, while
// discoverWorkDir asks anew on every call.
void ResourceManager::setApplicationNamesSource(ApplicationNamesSource source)
{
    m_applicationNames = std::move(source);
}

// Mounts the candidates one at a time in front of the search path and keeps the first through
// which existentFile is found. The existence test covers the whole search path and not just the
// candidate, so the file must not already be reachable through an earlier mount. The mount that is
// kept goes into m_workDir, not into m_searchPaths.
bool ResourceManager::discoverWorkDir(const std::string& existentFile)
{
    const std::string baseDir = PHYSFS_getBaseDir() ? PHYSFS_getBaseDir() : "";
    const std::string compactName = m_applicationNames ? m_applicationNames().compact : defaultCompactName;

    char buffer[2048];
    const std::string currentDir = ::getcwd(buffer, sizeof(buffer)) ? std::string(buffer) + "/" : std::string();

    // The library's base directory ends with "/"; the candidates below it get no second one.
    const std::string base = baseDir.empty() || baseDir.ends_with('/') ? baseDir : baseDir + "/";
    // With a base of "/opt/app/" the last three become "/opt/app/game_data/", "/opt/app/../" and
    // "/opt/app/../share/quillmar/" under the default name. Order matters, since the first match
    // wins.
    const std::string candidates[] = {
        currentDir, baseDir, base + "game_data/", base + "../", base + "../share/" + compactName + "/",
    };
    for (const std::string& candidate : candidates) {
        if (!PHYSFS_mount(candidate.c_str(), nullptr, 0))
            continue;
        if (PHYSFS_exists(existentFile.c_str())) {
            g_logger.debug(fmt::format("Found work dir at '{}'", candidate));
            m_workDir = candidate;
            return true;
        }
        // A candidate without the file is taken out again, or its contents would stay visible
        // beside the work directory found later.
        PHYSFS_unmount(candidate.c_str());
    }
    // The caller's failure line says only that the search failed; this one says where it looked.
    std::string searched;
    for (const std::string& candidate : candidates)
        searched += (searched.empty() ? "'" : ", '") + candidate + "'";
    g_logger.info(fmt::format("No '{}' found in the places searched for the work directory: {}", existentFile, searched));
    return false;
}

// Tries the path as given, then below each path added earlier, in list order. An entry at the
// front is searched before the others, so its files hide files of the same name further back.
bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    const int append = pushFront ? 0 : 1;
    std::string mounted = path;
    if (!PHYSFS_mount(path.c_str(), nullptr, append)) {
        bool found = false;
        for (const std::string& searchPath : m_searchPaths) {
            // The two parts are joined without a separator, so either the entry ends with "/" or
            // the path begins with one: "/data/" and "mods.zip" give "/data/mods.zip".
            const std::string candidate = searchPath + path;
            if (PHYSFS_mount(candidate.c_str(), nullptr, append)) {
                mounted = candidate;
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    if (pushFront)
        m_searchPaths.push_front(mounted);
    else
        m_searchPaths.push_back(mounted);
    return true;
}

// Takes the path in the form that was mounted, which for a path found below another entry is the
// joined one. The library refuses to unmount an archive that still has open files, and the list
// then stays as it is. A mount that is not in the list is still unmounted.
bool ResourceManager::removeSearchPath(const std::string& path)
{
    if (!PHYSFS_unmount(path.c_str()))
        return false;
    const auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    if (it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

// Mounts each file with the given ending as an archive. The names come sorted and each package
// goes to the front, so of two packages holding the same file the one later in the alphabet wins.
// A package that cannot be mounted is logged and the rest go on.
void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    std::string directory = resolvePath(packagesDir);
    while (!directory.empty() && directory.back() == '/')
        directory.pop_back();

    for (const std::string& name : listDirectoryFiles(packagesDir, false, false, false)) {
        if (name.size() < packageExt.size() ||
            name.compare(name.size() - packageExt.size(), std::string::npos, packageExt) != 0)
            continue;
        // The package's host path is the search-path entry that holds it, then its place inside.
        const std::string virtualPath = directory + "/" + name;
        // For "/packages/a.zip" found through the entry "/home/u/data/" this gives "/home/u/data",
        // and adding the virtual path makes "/home/u/data/packages/a.zip".
        std::string hostPath = getRealDir(virtualPath);
        while (!hostPath.empty() && hostPath.back() == '/')
            hostPath.pop_back();
        hostPath += virtualPath;
        if (!addSearchPath(hostPath, true))
            g_logger.error("Unable to read package '{}': {}", hostPath, libraryerror::lastText());
    }
}

// An absolute name is kept. A relative one goes below the running script's directory, or below the
// root while the draw pool query answers true. With the script directory "/modules/x", "a.txt" is
// first built as "//modules/x/a.txt" and ends as "/modules/x/a.txt". Components such as ".." are
// not resolved here.
std::string ResourceManager::resolvePath(const std::string& name) const
{
    std::string path;
    if (name.starts_with("/"))
        path = name;
    else if (!m_drawPoolPreparing || !m_drawPoolPreparing())
        path = "/" + (m_scriptDirectory ? m_scriptDirectory() : std::string()) + "/" + name;
    else
        path = "/" + name;
    stdext::replace_all(path, "//", "/");
    return path;
}

bool ResourceManager::isUnderDownloads(const std::string& path)
{
    // "/downloads" itself or a path inside it; "/downloads2" is an ordinary name.
    return path.starts_with(downloadsDirectory) &&
           (path.size() == downloadsDirectory.size() || path[downloadsDirectory.size()] == '/');
}

// Null stands both for no lookup installed and for a key the lookup has no body for, so callers
// treat the two alike. The key is what follows the downloads directory, with its leading slash:
// "/downloads/a.png" is looked up as "/a.png".
std::shared_ptr<const std::string> ResourceManager::findDownload(const std::string& key) const
{
    if (!m_downloadLookup)
        return nullptr;
    return m_downloadLookup(key);
}

bool ResourceManager::fileExists(const std::string& name) const
{
    if (isUnderDownloads(name))
        return findDownload(name.substr(downloadsDirectory.size())) != nullptr;
    // PHYSFS_exists is also true for directories, so these have to be ruled out separately.
    return PHYSFS_exists(resolvePath(name).c_str()) && !directoryExists(name);
}

// The downloads directory counts as present without asking the library, since its contents come
// from the lookup and need no directory on disk.
bool ResourceManager::directoryExists(const std::string& name) const
{
    if (name == downloadsDirectory)
        return true;
    PHYSFS_Stat stat;
    return PHYSFS_stat(resolvePath(name).c_str(), &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

bool ResourceManager::isDownloadCachePath(const std::string& name) const
{
    const std::string path = resolvePath(name);
    return isUnderDownloads(path) && findDownload(path.substr(downloadsDirectory.size())) != nullptr;
}

// Returns the whole file or throws, never a part of it. Under AnySource a downloaded body comes
// first, even an empty one, and the search path is asked only when the lookup returns null.
std::string ResourceManager::readFileContents(const std::string& name, FileSource source) const
{
    const std::string path = resolvePath(name);
    if (source == FileSource::AnySource && isUnderDownloads(path)) {
        if (const auto body = findDownload(path.substr(downloadsDirectory.size())))
            return *body;
    }

    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        throw stdext::exception(fmt::format("unable to open file '{}': {}", path, libraryerror::lastText()));

    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    if (length < 0) {
        // The error text is fetched before the close, which could put an error of its own in its
        // place.
        const std::string error = libraryerror::lastText();
        PHYSFS_close(file);
        throw stdext::exception(fmt::format("unable to read file '{}': {}", path, error));
    }
    // Contents are handed on with signed 32-bit sizes; a larger file cannot be read whole.
    if (length > std::numeric_limits<int32_t>::max()) {
        PHYSFS_close(file);
        throw stdext::exception(fmt::format("unable to read file '{}': the file has {} bytes, more than the {} "
                                            "that can be read",
                                            path, length, std::numeric_limits<int32_t>::max()));
    }

    std::string buffer(static_cast<size_t>(length), '\0');
    const PHYSFS_sint64 got = PHYSFS_readBytes(file, buffer.data(), static_cast<PHYSFS_uint64>(length));
    // A short read is a failure too. It need not leave a library error behind, so the message
    // gives the byte counts instead. An empty file reads 0 of 0 bytes and passes.
    if (got != length) {
        const std::string error = got < 0 ? libraryerror::lastText() : fmt::format("read {} of {} bytes", got, length);
        PHYSFS_close(file);
        throw stdext::exception(fmt::format("unable to read file '{}': {}", path, error));
    }
    PHYSFS_close(file);
    return buffer;
}

// Leaves the stream ready to be read from its beginning. For an empty file nothing is written and
// the end-of-file bit is set, so the first read fails at once.
void ResourceManager::readFileStream(const std::string& name, std::iostream& stream) const
{
    const std::string contents = readFileContents(name);
    if (contents.empty()) {
        stream.clear(std::ios::eofbit);
        return;
    }
    stream.clear();
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    stream.seekg(0, std::ios::beg);
}

// Goes straight to the search path and does not consult the downloads, unlike readFileContents.
FileStreamPtr ResourceManager::openFile(const std::string& name) const
{
    const std::string path = resolvePath(name);
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        throw stdext::exception(fmt::format("unable to open file '{}': {}", path, libraryerror::lastText()));
    return std::make_shared<FileStream>(path, file, FileStream::Mode::Read);
}

// The path is taken relative to the write directory and does not pass through resolvePath, so the
// running script's directory plays no part.
FileStreamPtr ResourceManager::createFile(const std::string& path) const
{
    std::string target;
    if (!sanitizeWritePath(path, target))
        throw stdext::exception(
            fmt::format("failed to create file '{}': {}", path, libraryerror::text(PHYSFS_ERR_BAD_FILENAME)));

    // The stream writes a temporary file beside the target and renames it over the target when it
    // is closed after every write succeeded.
    const std::string temporary = AtomicFileWriter::temporaryPathFor(target);

    PHYSFS_File* file = PHYSFS_openWrite(temporary.c_str());
    if (!file)
        throw stdext::exception(fmt::format("failed to create file '{}': {}", path, libraryerror::lastText()));
    // PhysicsFS has no rename call, so the stream receives both names as host paths. They are
    // fixed now: a later change of write directory does not move the target.
    return std::make_shared<FileStream>(
        path, file, FileStream::PendingReplace{hostPathInWriteDir(temporary), hostPathInWriteDir(target)});
}

bool ResourceManager::writeFileBuffer(const std::string& path, const uint8_t* data, uint32_t size, bool createDirectory)
{
    std::string target;
    if (!sanitizeWritePath(path, target)) {
        g_logger.error(libraryerror::text(PHYSFS_ERR_BAD_FILENAME));
        return false;
    }
    if (createDirectory) {
        const auto slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        PHYSFS_Stat stat;
        const bool isDirectory = PHYSFS_stat(parent.c_str(), &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
        if (!parent.empty() && !isDirectory && !PHYSFS_mkdir(parent.c_str())) {
            g_logger.error("Unable to create write directory '{}': {}", parent, libraryerror::lastText());
            return false;
        }
    }

    // Must come before hostPathInWriteDir, which would otherwise build a path from the file system
    // root.
    if (!PHYSFS_getWriteDir()) {
        g_logger.error(libraryerror::text(PHYSFS_ERR_NO_WRITE_DIR));
        return false;
    }

    std::string error;
    AtomicFileWriter::Step failedStep = AtomicFileWriter::Step::Open;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!AtomicFileWriter::replace(hostPathInWriteDir(target), bytes, error, &failedStep)) {
        // A failure to open is logged with the writer's own text alone; a failure in a later step
        // gets the path put before it.
        if (failedStep == AtomicFileWriter::Step::Open)
            g_logger.error(error);
        else
            g_logger.error("Unable to write file '{}': {}", path, error);
        return false;
    }
    return true;
}

bool ResourceManager::writeFileContents(const std::string& path, std::string_view data)
{
    // The size is narrowed to 32 bits below. Without this check 4294967296 bytes would become 0
    // and an empty file would replace the target.
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        g_logger.error("Unable to write file '{}': {} bytes are more than one write can hold", path, data.size());
        return false;
    }
    return writeFileBuffer(path, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()),
                           false);
}

bool ResourceManager::makeDir(const std::string& path)
{
    return PHYSFS_mkdir(path.c_str());
}

// The name is resolved like one to be read, so a relative one lies below the script's directory,
// but the library deletes only inside the write directory. makeDir, by contrast, passes its path
// on unresolved.
bool ResourceManager::deleteFile(const std::string& name)
{
    return PHYSFS_delete(resolvePath(name).c_str());
}

// An unknown directory gives an empty list. With recursive set a directory is replaced by its
// contents and not listed itself, so an empty one leaves no trace.
std::list<std::string> ResourceManager::listDirectoryFiles(const std::string& directory, bool fullPath, bool raw,
                                                           bool recursive) const
{
    std::list<std::string> files;
    const std::string path = raw ? directory : resolvePath(directory);
    char** names = PHYSFS_enumerateFiles(path.c_str());
    if (!names)
        return files;

    for (char** entry = names; *entry; ++entry) {
        std::string name = *entry;
        if (fullPath)
            name = path == "/" ? "/" + name : path + "/" + name;
        // With fullPath the name already begins with "/", and resolvePath folds the doubled slash
        // this makes.
        if (recursive && directoryExists("/" + name)) {
            files.splice(files.end(), listDirectoryFiles(name, fullPath, raw, true));
            continue;
        }
        files.push_back(std::move(name));
    }
    PHYSFS_freeList(names);
    // Sorting fixes the order in which searchAndAddPackages mounts what it finds. On a recursive
    // call the spliced names are sorted in with the rest.
    files.sort();
    return files;
}

// Takes a path of the host file system, not a virtual one, and it has to name a directory, since
// discoverPath iterates over it.
std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool fileNameOnly, bool recursive)
{
    if (!std::filesystem::exists(path))
        return {};
    return discoverPath(std::filesystem::path(path), fileNameOnly, recursive);
}

// Besides listing, this puts every directory it enters at the front of the search path, and those
// mounts remain after the call. Inner directories are mounted after their parent and so are
// searched before it. The order of the result is whatever the directory iterator gives.
std::vector<std::string> ResourceManager::discoverPath(const std::filesystem::path& path, bool fileNameOnly,
                                                       bool recursive)
{
    std::vector<std::string> files;
    addSearchPath(path.generic_string(), true);
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (recursive && entry.is_directory()) {
            auto inner = discoverPath(entry.path(), fileNameOnly, true);
            files.insert(files.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
            continue;
        }
        const std::string fileName = entry.path().filename().generic_string();
        files.push_back(fileNameOnly ? fileName : path.generic_string() + "/" + fileName);
    }
    return files;
}

// For a file inside a package this is the path of the archive, not of a directory. Empty when no
// search-path entry holds the name.
std::string ResourceManager::getRealDir(const std::string& name) const
{
    const char* dir = PHYSFS_getRealDir(resolvePath(name).c_str());
    return dir ? dir : "";
}

std::string ResourceManager::getRealPath(const std::string& name) const
{
    return getRealDir(name) + "/" + resolvePath(name);
}

// Gives 0 when the host has no such file, which includes files inside a package:
// "/data/a.zip//ui/x.txt" cannot be looked up by stat.
int64_t ResourceManager::getFileTime(const std::string& name) const
{
    struct stat status
    {
    };
    if (::stat(getRealPath(name).c_str(), &status) != 0)
        return 0;
    return static_cast<int64_t>(status.st_mtime);
}

std::string ResourceManager::getFileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ResourceManager::isFileType(const std::string& fileName, const std::string& type)
{
    const std::string suffix = "." + type;
    return fileName.size() >= suffix.size() &&
           fileName.compare(fileName.size() - suffix.size(), std::string::npos, suffix) == 0;
}

// Only the wanted ending counts: "init" becomes "init.lua", "init.lua" stays, and "init.txt"
// becomes "init.txt.lua". The comparison is case-sensitive.
std::string ResourceManager::guessFilePath(const std::string& fileName, const std::string& type)
{
    return isFileType(fileName, type) ? fileName : fileName + "." + type;
}

std::string ResourceManager::createArchive(const std::map<std::string, std::string>&)
{
    return {};
}

std::map<std::string, std::string> ResourceManager::decompressArchive(const std::string&)
{
    return {};
}

// The names are asked for once and kept, so the user directory stays the same if the source
// changes later. PHYSFS_getPrefDir creates the directory if needed and ends it with a separator,
// which setupUserWriteDir relies on when it appends a name.
std::string ResourceManager::getUserDir()
{
    if (!m_userDirNames) {
        m_userDirNames = std::make_unique<ApplicationNames>(
            m_applicationNames ? m_applicationNames() : ApplicationNames{defaultOrganizationName, defaultCompactName});
    }
    const char* dir = PHYSFS_getPrefDir(m_userDirNames->organization.c_str(), m_userDirNames->compact.c_str());
    if (!dir)
        throw stdext::exception(fmt::format("unable to find the user directory: {}", libraryerror::lastText()));
    return dir;
}

bool ResourceManager::setWriteDir(const std::string& writeDir, bool)
{
    if (!PHYSFS_setWriteDir(writeDir.c_str())) {
        // Fetched before the old directory is set again, as that call could change the library's
        // last error.
        const std::string error = libraryerror::lastText();
        // The library drops its old write directory before it tries the new one; take the old one
        // back so that what getWriteDir reports is still where files are written.
        if (!m_writeDir.empty())
            PHYSFS_setWriteDir(m_writeDir.c_str());
        g_logger.error("Unable to set write directory '{}': {}", writeDir, error);
        return false;
    }
    // The old directory leaves the search path along with its role, or files written earlier would
    // still be found through it.
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    // Appended at the end, so files in the other entries come before written ones of the same
    // name. If mounting fails the method still returns true: writing works, but the files are not
    // found through this entry.
    if (!addSearchPath(writeDir, false))
        g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

bool ResourceManager::setupUserWriteDir(const std::string& appWriteDirName)
{
    const std::string userDir = getUserDir();
    const std::string dirName = "." + appWriteDirName;
    const std::string writeDir = userDir + dirName;

    if (!PHYSFS_setWriteDir(writeDir.c_str())) {
        // The library accepts only an existing directory. When the target is missing, the user
        // directory becomes the write directory for a moment so that mkdir can create the target
        // inside it.
        if (!PHYSFS_setWriteDir(userDir.c_str()) || !PHYSFS_mkdir(dirName.c_str())) {
            g_logger.error("Unable to create write directory '{}': {}", writeDir, libraryerror::lastText());
            return false;
        }
    }
    // The direct library calls above leave m_writeDir and the search path untouched; this call
    // brings both up to date.
    if (!setWriteDir(writeDir))
        return false;
    if (!s_crashReportingAttempted)
        startCrashReporting(writeDir);
    return true;
}

void ResourceManager::startCrashReporting(const std::string& userWriteDir)
{
    s_crashReportingAttempted = true;
    // The temporary string lives until the end of this statement, which is long enough for getenv.
    // Only the exact value "1" asks for the test crash.
    const char* testValue = std::getenv(std::string(crashTestVariable).c_str());
    const bool crashTest = testValue && std::string_view(testValue) == "1";

    CrashReporter::Options options;
    options.environment = crashEnvironment;
    options.release = clientversion::readStamp();
    options.databasePath = userWriteDir;
    if (options.databasePath.empty() || (options.databasePath.back() != '/' && options.databasePath.back() != '\\'))
        options.databasePath += '/';
    options.databasePath += "sentry";

    // A failed start is only a warning, and setupUserWriteDir still reports success.
    if (!CrashReporter::start(options)) {
        g_logger.warning("Crash reporting could not start; this session's crashes will not be reported.");
        return;
    }
    g_logger.info("Crash reporting started (environment '{}', release '{}').", crashEnvironment,
                  options.release.empty() ? "<none>" : options.release);
    // Comes after a successful start, so that the reporter is already running when the crash
    // happens.
    if (crashTest) {
        g_logger.warning("BRISKA_CRASH_TEST=1: crashing deliberately now.");
        CrashReporter::crashForTest();
    }
}
