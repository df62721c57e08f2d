// Runs one resource-manager scenario in a process of its own, for the tests that need a fresh
// process: the work-directory search from where this executable lies, and the user write
// directory with the once-per-process start of crash reporting (which may end the process).
//
//   resources_probe discover <file>     prints "found <work dir>" and the contents of "/which.txt", or "none"
//   resources_probe userdir <name>...   setupUserWriteDir for each name, printing the outcome; the
//                                       directory named by PROBE_MOUNT, if set, is mounted first
//   resources_probe overflow <database> main|pool
//                                       starts crash reporting into <database>, then overflows the
//                                       stack of the main thread or of a worker-pool thread

#include "engine/core/WorkerPool.h"
#include "engine/resources/CrashReporter.h"
#include "engine/resources/ResourceManager.h"

#include <physfs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Recurses until the stack runs out; the buffer in each frame keeps the compiler from turning
// the recursion into a loop.
int overflowStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return overflowStack(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char** argv)
{
    PHYSFS_init(argv[0]);
    PHYSFS_permitSymbolicLinks(1);
    if (argc < 2)
        return 2;
    const std::string command = argv[1];

    if (command == "discover" && argc == 3) {
        if (!g_resources.discoverWorkDir(argv[2])) {
            std::printf("none\n");
            return 0;
        }
        std::printf("found %s\n", g_resources.getWorkDir().c_str());
        std::printf("which %s\n", g_resources.readFileContents("/which.txt").c_str());
        return 0;
    }

    if (command == "overflow" && argc == 4) {
        if (!CrashReporter::start({argv[2], "test", ""}))
            return 3;
        const std::string where = argv[3];
        if (where == "main")
            return overflowStack(0);
        WorkerPool pool(1);
        return pool.submit([] { return overflowStack(0); }).get();
    }

    if (command == "userdir") {
        if (const char* mount = std::getenv("PROBE_MOUNT"))
            g_resources.addSearchPath(mount, true);
        for (int i = 2; i < argc; ++i) {
            const bool ok = g_resources.setupUserWriteDir(argv[i]);
            std::printf("%s %s\n", ok ? "ok" : "failed", argv[i]);
            std::printf("write dir %s\n", g_resources.getWriteDir().c_str());
            std::string paths;
            for (const std::string& path : g_resources.getSearchPaths())
                paths += path + ";";
            std::printf("search paths %s\n", paths.c_str());
            std::printf("crash reporting %s\n", CrashReporter::isStarted() ? "started" : "off");
            std::fflush(stdout);
        }
        CrashReporter::close();
        return 0;
    }
    return 2;
}
