// The host operations of Platform on Linux.
#include "engine/core/Platform.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/SignalStack.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

enum class PathSearch
{
    None,
    Path,
};

// Starts `program` with `args` after its own name, without a shell. The child keeps standard input,
// output and error and closes every other descriptor before the new image runs.
bool startProcess(const std::string& program, const std::vector<std::string>& args, PathSearch search, pid_t& pid)
{
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(args.size() + 1);
    argumentTexts.push_back(program);
    argumentTexts.insert(argumentTexts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argumentTexts.size() + 1);
    for (std::string& text : argumentTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    int result = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (result == 0) {
        result = search == PathSearch::Path
                     ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// Runs an external tool found through PATH and waits for it; true when it exited with status 0.
bool runTool(const std::string& tool, const std::vector<std::string>& args)
{
    pid_t pid = 0;
    if (!startProcess(tool, args, PathSearch::Path, pid))
        return false;
    const int status = waitForExit(pid);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool handToDesktop(std::string target, bool now)
{
    if (now)
        return runTool("xdg-open", {target});
    g_dispatcher.scheduleEvent([target = std::move(target)] { runTool("xdg-open", {target}); }, 50);
    return true;
}

} // namespace

bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    struct stat info;
    if (stat(process.c_str(), &info) != 0 && errno == ENOENT)
        return false;
    pid_t pid = 0;
    if (!startProcess(process, args, PathSearch::None, pid))
        return false;
    // Nobody waits for the child; a detached waiter keeps it from lingering as a zombie.
    std::thread([pid] {
        SignalStack::installForThisThread();
        waitForExit(pid);
    }).detach();
    return true;
}

int Platform::getProcessId()
{
    return getpid();
}

bool Platform::fileExists(std::string file)
{
    struct stat info;
    return stat(file.c_str(), &info) == 0;
}

bool Platform::removeFile(std::string file)
{
    return unlink(file.c_str()) == 0;
}

long Platform::getFileModificationTime(std::string file)
{
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        return 0;
    return info.st_mtime;
}

bool Platform::copyFile(std::string from, std::string to)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target(to);
    // Like cp, a directory as target receives the file under its own name.
    if (fs::is_directory(target, error))
        target /= fs::path(from).filename();
    return fs::copy_file(from, target, fs::copy_options::overwrite_existing, error) && !error;
}

bool Platform::openUrl(std::string url, bool now)
{
    std::string target = urlToOpen(std::move(url));
    if (target.empty())
        return false;
    return handToDesktop(std::move(target), now);
}

bool Platform::openDir(std::string path, bool now)
{
    // A relative path beginning with "-" would read as an option of the tool.
    if (!path.empty() && path.front() == '-')
        path.insert(0, "./");
    return handToDesktop(std::move(path), now);
}
