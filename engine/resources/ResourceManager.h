#pragma once

#include "engine/resources/declarations.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The program's one view of its data files (g_resources): a virtual file system over PhysicsFS
// whose root is the union of the mounted search paths, with one write directory for everything
// written. Search paths and directories are changed by the thread that runs scripts; reads, streams
// and listings may come from any thread (the library serialises itself). A static global.
class ResourceManager
{
public:
    // Where readFileContents may take a file from. The script loader reads with SearchPathsOnly,
    // so that bytes fetched by the HTTP downloads never run as code.
    enum class FileSource
    {
        AnySource,
        SearchPathsOnly
    };

    // The HTTP download cache as the resource manager sees it: the body of the download stored
    // under a path (one leading "/" dropped), or null when there is none.
    using DownloadLookup = std::function<std::shared_ptr<const std::string>(const std::string& path)>;
    // The directory of the script whose function runs innermost on the calling thread, "" when none.
    using ScriptDirectorySource = std::function<std::string()>;
    // True while the calling thread prepares a draw pool; relative names then resolve against "/".
    using DrawPoolPreparingQuery = std::function<bool()>;

    struct ApplicationNames
    {
        std::string organization;
        std::string compact;
    };
    using ApplicationNamesSource = std::function<ApplicationNames()>;

    // Virtual directory of the download cache, and the prefix under which reads are served from it.
    static constexpr std::string_view downloadsDirectory = "/downloads";
    static constexpr std::string_view crashTestVariable = "BRISKA_CRASH_TEST";

    ResourceManager();
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The seams to the subsystems built on top: the Lua engine provides the running script's
    // directory, the draw pools say whether the thread prepares one, the HTTP client serves
    // downloads and the application names the per-user directory.
    void setScriptDirectorySource(ScriptDirectorySource source);
    // Hands the script engine its file source (the search paths only: downloaded files are data,
    // never code) and takes the running script's directory from it; removeScriptHooks undoes both.
    // On the main thread, before the script state opens and after it closes.
    void installScriptHooks();
    void removeScriptHooks();
    void setDrawPoolPreparingQuery(DrawPoolPreparingQuery query);
    void setDownloadLookup(DownloadLookup lookup);
    void setApplicationNamesSource(ApplicationNamesSource source);

    bool discoverWorkDir(const std::string& existentFile);
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);

    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }
    std::string getWorkDir() const { return m_workDir; }
    std::string getWriteDir() const { return m_writeDir; }
    void setExecutablePath(const std::filesystem::path& path) { m_executablePath = path; }
    const std::filesystem::path& getExecutablePath() const { return m_executablePath; }

    std::string resolvePath(const std::string& name) const;
    bool fileExists(const std::string& name) const;
    bool directoryExists(const std::string& name) const;
    // True when `name` resolves under the download prefix and the download cache holds it.
    bool isDownloadCachePath(const std::string& name) const;
    // The body of the download stored under `key` (one leading "/" dropped), or null.
    std::shared_ptr<const std::string> findDownload(const std::string& key) const;

    std::string readFileContents(const std::string& name, FileSource source = FileSource::AnySource) const;
    void readFileStream(const std::string& name, std::iostream& stream) const;
    FileStreamPtr openFile(const std::string& name) const;
    FileStreamPtr createFile(const std::string& path) const;

    // Replace a file of the write directory as a whole: either the new contents are complete on
    // disk, or the old file is left as it was and false is returned with an error logged.
    bool writeFileBuffer(const std::string& path, const uint8_t* data, uint32_t size, bool createDirectory = false);
    // The same for a whole text; more bytes than a 32-bit count can hold are refused with an error.
    bool writeFileContents(const std::string& path, std::string_view data);
    bool makeDir(const std::string& path);
    bool deleteFile(const std::string& name);

    std::list<std::string> listDirectoryFiles(const std::string& directory = "", bool fullPath = false,
                                              bool raw = false, bool recursive = false) const;
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool fileNameOnly, bool recursive);
    std::vector<std::string> discoverPath(const std::filesystem::path& path, bool fileNameOnly, bool recursive);

    std::string getRealDir(const std::string& name) const;
    std::string getRealPath(const std::string& name) const;
    int64_t getFileTime(const std::string& name) const;

    static std::string getFileName(const std::string& path);
    static bool isFileType(const std::string& fileName, const std::string& type);
    static std::string guessFilePath(const std::string& fileName, const std::string& type);
    static std::string createArchive(const std::map<std::string, std::string>& files);
    static std::map<std::string, std::string> decompressArchive(const std::string& data);

    std::string getUserDir();
    bool setWriteDir(const std::string& writeDir, bool create = false);
    bool setupUserWriteDir(const std::string& appWriteDirName);

    // CRC-32 texts of files, "" for what cannot be read. Data files are cached by real directory,
    // size and modification time (any thread; the cache has its own lock); the executable's once.
    std::string fileChecksum(const std::string& path);
    std::string cachedChecksum(const std::string& path);
    std::unordered_map<std::string, std::string> filesChecksums();
    std::string selfChecksum();
    // Whether `body` has the checksum `expected`: 64 hexadecimal digits are a SHA-256, anything
    // else a CRC-32 text as fileChecksum gives. An empty expectation matches nothing.
    static bool matchesChecksum(std::string_view body, std::string_view expected);
    // Installs downloaded data files (name -> expected checksum) into the work directory; a file
    // whose download does not match is not written. Script thread.
    void updateFiles(const std::map<std::string, std::string>& files);
    // Replaces the executable with the matching download, or writes a checked, executable update
    // copy beside it when it cannot be replaced. Script thread.
    void updateExecutable(std::string name, const std::string& expected);

private:
    struct ChecksumEntry
    {
        std::string realDirectory;
        int64_t size = 0;
        int64_t modificationTime = 0;
        int64_t computedAt = 0;
        std::string checksum;
    };

    static bool isUnderDownloads(const std::string& path);
    void startCrashReporting(const std::string& userWriteDir);

    std::string m_workDir;
    std::string m_writeDir;
    std::filesystem::path m_executablePath;
    std::deque<std::string> m_searchPaths;

    ScriptDirectorySource m_scriptDirectory;
    DrawPoolPreparingQuery m_drawPoolPreparing;
    DownloadLookup m_downloadLookup;
    ApplicationNamesSource m_applicationNames;
    std::unique_ptr<ApplicationNames> m_userDirNames;

    std::mutex m_checksumMutex;
    std::unordered_map<std::string, ChecksumEntry> m_checksums;
    std::string m_executableChecksum;

    // Crash reporting is tried at most once per process, whatever the outcome.
    static bool s_crashReportingAttempted;
};

extern ResourceManager g_resources;
