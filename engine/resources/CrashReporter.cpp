#include "engine/resources/CrashReporter.h"

#include "engine/core/SignalStack.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int signalCount = sizeof(handledSignals) / sizeof(handledSignals[0]);
constexpr int maxFrames = 128;

// Everything the handler needs is built before any crash: it may only call functions that are
// safe inside a signal handler (open, write, fsync, close, clock_gettime, backtrace_symbols_fd,
// raise).
struct HandlerState
{
    std::string reportPrefix; // "<database>/crash-"
    std::string header;       // release, environment and process id lines
    struct sigaction previous[signalCount];
    bool started = false;
};

HandlerState g_state;
std::atomic<bool> g_handling{false};

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return "unknown";
    }
}

void writeText(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Decimal digits of `value` into `out` (at least 21 bytes), zero-terminated.
void formatNumber(unsigned long long value, char* out)
{
    char digits[21];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
}

void appendText(char* buffer, size_t capacity, size_t& length, const char* text)
{
    while (*text && length + 1 < capacity)
        buffer[length++] = *text++;
    buffer[length] = '\0';
}

void writeReport(int signal)
{
    char path[4096];
    char number[24];
    size_t length = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    appendText(path, sizeof(path), length, g_state.reportPrefix.c_str());
    formatNumber(static_cast<unsigned long long>(now.tv_sec), number);
    appendText(path, sizeof(path), length, number);
    appendText(path, sizeof(path), length, "-");
    formatNumber(static_cast<unsigned long long>(::getpid()), number);
    appendText(path, sizeof(path), length, number);
    appendText(path, sizeof(path), length, ".txt");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeText(fd, "crash report\nsignal: ");
    formatNumber(static_cast<unsigned long long>(signal), number);
    writeText(fd, number);
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, ")\ntime: ");
    formatNumber(static_cast<unsigned long long>(now.tv_sec), number);
    writeText(fd, number);
    writeText(fd, "\n");
    writeText(fd, g_state.header.c_str());
    writeText(fd, "backtrace:\n");
    void* frames[maxFrames];
    const int frameCount = backtrace(frames, maxFrames);
    backtrace_symbols_fd(frames, frameCount, fd);
    ::fsync(fd);
    ::close(fd);
    // The terminal the program was started from learns where the report went.
    writeText(STDERR_FILENO, "Crash report written to ");
    writeText(STDERR_FILENO, path);
    writeText(STDERR_FILENO, "\n");
}

void handleCrash(int signal)
{
    // Only the first crashing thread writes; the handler is reset to the default on entry, so
    // re-raising the signal ends the process with it.
    if (!g_handling.exchange(true))
        writeReport(signal);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

bool CrashReporter::start(const Options& options)
{
    if (g_state.started)
        return true;

    std::error_code error;
    std::filesystem::create_directories(options.databasePath, error);
    if (error || !std::filesystem::is_directory(options.databasePath, error))
        return false;

    g_state.reportPrefix = options.databasePath;
    if (!g_state.reportPrefix.empty() && g_state.reportPrefix.back() != '/')
        g_state.reportPrefix += '/';
    g_state.reportPrefix += "crash-";
    g_state.header = "release: " + (options.release.empty() ? std::string("<none>") : options.release) +
                     "\nenvironment: " + options.environment + "\npid: " + std::to_string(::getpid()) + "\n";

    // backtrace loads its unwinder on first use, which is not safe inside a handler; do it now.
    void* frames[4];
    backtrace(frames, 4);

    // A stack overflow leaves no stack for the handler: the handler runs on the thread's spare
    // one. The engine's other threads install theirs when they start.
    SignalStack::installForThisThread();

    struct sigaction action
    {
    };
    action.sa_handler = &handleCrash;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < signalCount; ++i) {
        if (sigaction(handledSignals[i], &action, &g_state.previous[i]) != 0) {
            for (int j = 0; j < i; ++j)
                sigaction(handledSignals[j], &g_state.previous[j], nullptr);
            return false;
        }
    }
    g_state.started = true;
    return true;
}

void CrashReporter::close()
{
    if (!g_state.started)
        return;
    g_state.started = false;
    for (int i = 0; i < signalCount; ++i)
        sigaction(handledSignals[i], &g_state.previous[i], nullptr);
}

bool CrashReporter::isStarted()
{
    return g_state.started;
}

void CrashReporter::crashForTest()
{
    std::abort();
}
