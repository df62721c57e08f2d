#include "tests/main/X11ProgramWindow.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Exec to the first shown frame of the program, with no cap on the texture side, beside a bare GLX
// program that opens a window of the same kind of visual, clears it and swaps once: each run is
// over when the display serves the known colour from the middle of the window. The two alternate on
// one X server; the counters give the medians of both, their ratio and the program's peak memory.

extern char** environ;

namespace {

constexpr int Runs = 7;
constexpr int Red = 0x20, Green = 0xb0, Blue = 0x60;
constexpr auto Deadline = std::chrono::seconds(30);

struct Run
{
    double seconds = -1;
    long peakKib = 0;
};

// True when the middle pixel of the window is the known colour.
bool showsColour(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return ((pixel >> 16) & 0xff) == Red && ((pixel >> 8) & 0xff) == Green && (pixel & 0xff) == Blue;
}

// Starts `args` in `dir` without the texture cap, waits for the colour in the window named
// `title`, then kills the child and takes its peak memory from the kernel.
Run timeFirstFrame(Display* display, const std::vector<std::string>& args, const std::filesystem::path& dir,
                   const std::string& title)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "QUILLMAR_MAX_TEXTURE_SIZE=", 26) != 0)
            env.push_back(*entry);
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};

    Run run;
    Window window = 0;
    while (std::chrono::steady_clock::now() - begin < Deadline) {
        if (!window)
            window = program_test::findWindow(display, title);
        if (window && showsColour(display, window)) {
            run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peakKib = usage.ru_maxrss;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

class WorkDir
{
public:
    explicit WorkDir(const std::string& title)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillmar-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_dir = pattern;
        char colour[8];
        std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", Red, Green, Blue);
        std::ofstream(m_dir / "init.lua") << "g_window.setTitle('" << title << "')\n"
                                          << "g_ui.getRootWidget():setBackgroundColor('" << colour << "')\n";
    }
    ~WorkDir() { std::filesystem::remove_all(m_dir); }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::filesystem::path& path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

void BM_FirstShownFrame(benchmark::State& state)
{
    Display* display = program_test::openDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string title = "first frame bench " + std::to_string(getpid());
    WorkDir dir(title);
    const std::vector<std::string> program = {QUILLMAR_PROGRAM};
    const std::vector<std::string> floor = {GLX_FLOOR_PROBE, title, std::to_string(Red), std::to_string(Green),
                                            std::to_string(Blue)};
    std::vector<double> programTimes, floorTimes;
    long peakKib = 0;
    for (auto _ : state) {
        for (int i = 0; i < Runs; ++i) {
            // Alternating which goes first, so that both meet the same state of the server.
            Run programRun, floorRun;
            if (i % 2 == 0) {
                floorRun = timeFirstFrame(display, floor, dir.path(), title);
                programRun = timeFirstFrame(display, program, dir.path(), title);
            } else {
                programRun = timeFirstFrame(display, program, dir.path(), title);
                floorRun = timeFirstFrame(display, floor, dir.path(), title);
            }
            if (programRun.seconds < 0 || floorRun.seconds < 0) {
                state.SkipWithError("a program showed no frame of the known colour");
                XCloseDisplay(display);
                return;
            }
            programTimes.push_back(programRun.seconds);
            floorTimes.push_back(floorRun.seconds);
            peakKib = std::max(peakKib, programRun.peakKib);
        }
        state.SetIterationTime(median(programTimes));
    }
    XCloseDisplay(display);
    state.counters["program_ms"] = median(programTimes) * 1000;
    state.counters["glx_floor_ms"] = median(floorTimes) * 1000;
    state.counters["ratio"] = median(programTimes) / median(floorTimes);
    state.counters["peak_rss_mib"] = double(peakKib) / 1024;
}
BENCHMARK(BM_FirstShownFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
