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
#include <utility>
#include <vector>

// Exec to the first shown frame of the program, with no cap on the texture side, beside a bare GLX
// program that opens a window of the same kind of visual, clears it and swaps once: each run is
// over when the display serves the known colour from the middle of the window. The two alternate on
// one X server; the counters give the medians of both, their ratio and the program's peak memory.
// Then exec to the first map frame after a login on the demo server, with the texture side capped
// at 2048 and at the device's default, alternating: both runs' medians, peak memory and ratios.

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

// True when most of a few points spread over the window are no longer black: the map has been
// drawn over the demo's black background.
bool showsMap(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    int drawn = 0;
    for (const auto& [fx, fy] : {std::pair{1, 4}, {3, 4}, {2, 4}, {1, 2}, {3, 2}}) {
        XImage* image =
            XGetImage(display, window, attributes.width * fx / 4, attributes.height * fy / 6, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        drawn += (XGetPixel(image, 0, 0) & 0xffffff) != 0 ? 1 : 0;
        XDestroyImage(image);
    }
    return drawn >= 3;
}

using Shown = bool (*)(Display*, Window);

// Starts `args` in `dir` with the texture cap `cap` (none when empty), waits until the window
// named `title` shows what `shown` looks for, then kills the child and takes its peak memory from
// the kernel.
Run timeFirstFrame(Display* display, const std::vector<std::string>& args, const std::filesystem::path& dir,
                   const std::string& title, const std::string& cap = {}, Shown shown = &showsColour)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "QUILLMAR_MAX_TEXTURE_SIZE=", 26) != 0)
            env.push_back(*entry);
    const std::string capEntry = "QUILLMAR_MAX_TEXTURE_SIZE=" + cap;
    if (!cap.empty())
        env.push_back(const_cast<char*>(capEntry.c_str()));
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
        if (window && shown(display, window)) {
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

// The demo work directory copied, its start script told to name the window `title`, with the demo
// server serving one login after another from it.
class DemoWorld
{
public:
    explicit DemoWorld(const std::string& title) : m_dir(title)
    {
        std::filesystem::copy(DEMO_WORK_DIR, m_dir.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        std::ofstream(m_dir.path() / "init.lua", std::ios::app) << "\ng_window.setTitle('" << title << "')\n";
        std::vector<std::string> args = {DEMO_SERVER, m_dir.path().string()};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_server, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_server = -1;
        posix_spawn_file_actions_destroy(&actions);
        const auto begin = std::chrono::steady_clock::now();
        while (m_server > 0 && !std::filesystem::exists(m_dir.path() / "generated" / "login.txt") &&
               std::chrono::steady_clock::now() - begin < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~DemoWorld()
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            int status = 0;
            while (waitpid(m_server, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;
    bool serving() const { return m_server > 0 && std::filesystem::exists(m_dir.path() / "generated" / "login.txt"); }
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    WorkDir m_dir;
    pid_t m_server = -1;
};

void BM_FirstMapFrame(benchmark::State& state)
{
    Display* display = program_test::openDisplay();
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string title = "first map frame bench " + std::to_string(getpid());
    DemoWorld world(title);
    if (!world.serving()) {
        state.SkipWithError("the demo server did not start");
        XCloseDisplay(display);
        return;
    }
    const std::vector<std::string> program = {QUILLMAR_PROGRAM};
    std::vector<double> cappedTimes, defaultTimes, cappedPeaks, defaultPeaks;
    for (auto _ : state) {
        for (int i = 0; i < Runs; ++i) {
            // Alternating which goes first, so that both meet the same state of the server.
            Run capped, uncapped;
            if (i % 2 == 0) {
                capped = timeFirstFrame(display, program, world.path(), title, "2048", &showsMap);
                uncapped = timeFirstFrame(display, program, world.path(), title, {}, &showsMap);
            } else {
                uncapped = timeFirstFrame(display, program, world.path(), title, {}, &showsMap);
                capped = timeFirstFrame(display, program, world.path(), title, "2048", &showsMap);
            }
            if (capped.seconds < 0 || uncapped.seconds < 0) {
                state.SkipWithError("a run showed no map frame");
                XCloseDisplay(display);
                return;
            }
            cappedTimes.push_back(capped.seconds);
            defaultTimes.push_back(uncapped.seconds);
            cappedPeaks.push_back(double(capped.peakKib) / 1024);
            defaultPeaks.push_back(double(uncapped.peakKib) / 1024);
        }
        state.SetIterationTime(median(defaultTimes));
    }
    XCloseDisplay(display);
    state.counters["capped_ms"] = median(cappedTimes) * 1000;
    state.counters["default_ms"] = median(defaultTimes) * 1000;
    state.counters["time_ratio"] = median(defaultTimes) / median(cappedTimes);
    state.counters["capped_rss_mib"] = median(cappedPeaks);
    state.counters["default_rss_mib"] = median(defaultPeaks);
    state.counters["rss_ratio"] = median(defaultPeaks) / median(cappedPeaks);
    state.counters["goal"] = 1.2;
}
BENCHMARK(BM_FirstMapFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
