#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Exec-to-exit time of the program with a start script that only exits, beside the bare script
// interpreter running an empty chunk: the floor any program embedding it starts from.

extern char** environ;

namespace {

// A temporary work directory whose init.lua asks the application to exit at once.
class ExitingWorkDir
{
public:
    ExitingWorkDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_dir = pattern;
        std::ofstream(m_dir / "init.lua") << "g_app.exit()\n";
    }
    ~ExitingWorkDir() { std::filesystem::remove_all(m_dir); }
    ExitingWorkDir(const ExitingWorkDir&) = delete;
    ExitingWorkDir& operator=(const ExitingWorkDir&) = delete;

    const std::filesystem::path& path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

// Starts `args[0]` in `dir` with its output going nowhere and waits for it; false when it could
// not be started or did not exit with status 0.
bool runToExit(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds from the start of `args[0]` to its exit; negative when it could not be started or did
// not exit with status 0.
double timeRun(const std::vector<std::string>& args, const std::filesystem::path& dir)
{
    const auto begin = std::chrono::steady_clock::now();
    if (!runToExit(args, dir))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Each iteration runs the program, and the interpreter beside it in alternating order, so that
// both meet the same load of the machine; the iteration time is the program's, and the counters
// give the interpreter's time and the ratio of the two.
void BM_ProgramStartToExit(benchmark::State& state)
{
    ExitingWorkDir dir;
    const std::vector<std::string> program = {QUILLMAR_PROGRAM};
#ifdef LUAJIT_PROGRAM
    const std::vector<std::string> peer = {LUAJIT_PROGRAM, "-e", ""};
#endif
    double programSeconds = 0;
    double peerSeconds = 0;
    bool peerFirst = false;
    for (auto _ : state) {
        double peerRun = 0;
#ifdef LUAJIT_PROGRAM
        if (peerFirst)
            peerRun = timeRun(peer, dir.path());
#endif
        const double programRun = timeRun(program, dir.path());
#ifdef LUAJIT_PROGRAM
        if (!peerFirst)
            peerRun = timeRun(peer, dir.path());
#endif
        peerFirst = !peerFirst;
        if (programRun < 0 || peerRun < 0) {
            state.SkipWithError("a program did not start and exit cleanly");
            return;
        }
        state.SetIterationTime(programRun);
        programSeconds += programRun;
        peerSeconds += peerRun;
    }
#ifdef LUAJIT_PROGRAM
    const double runs = static_cast<double>(state.iterations());
    state.counters["luajit_ms"] = benchmark::Counter(peerSeconds * 1000 / runs);
    state.counters["ratio"] = benchmark::Counter(programSeconds / peerSeconds);
#endif
}
BENCHMARK(BM_ProgramStartToExit)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
