#pragma once

#include "engine/core/Const.h"

#include <fmt/core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// One entry of the logger's history: the written line (prefix and text) and when it was
// logged, in seconds since the Unix epoch.
struct LogMessage
{
    Fw::LogLevel level;
    std::string message;
    int64_t when;
};

class LogFloodFilter;
class RollingFile;

// The program's one log sink (g_logger): each message becomes a line on standard output and in
// the log file, joins a history of the last 1000 lines and is handed to the script callback
// (except the lines logged while that callback runs). Once the application asks for it, floods
// are bounded on the frame clock g_clock (LogFloodFilter): a message that comes again and again is
// written a few times a second, each level writes at most a burst of lines and then a steady rate,
// whatever the texts, and summaries count exactly what was held back. The log file moves aside at
// its size cap.
// While the logic thread runs only it writes: other threads' calls are re-posted to
// g_dispatcher (writeNow aside). Before it starts and after it ends every thread writes directly,
// one line at a time under the logger's lock. A fatal message ends the process.
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    // The running script's traceback, "" when no script calls native code on this thread; the
    // script engine installs it while its state is open.
    using ScriptTraceback = std::string (*)();

    static constexpr std::size_t kMaxHistory = 1000;
    // Log files larger than this are rolled over to "<name>.1" when opened, and when a line has
    // taken them past it.
    static constexpr std::uintmax_t kMaxLogFileSize = 16777215;
    static constexpr std::string_view RollFailed =
        "Unable to roll over log '{}' ({} bytes) to '{}.1', so it will keep growing: {}";

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(Fw::LogLevel level, std::string_view text);
    // log with the script traceback (while a script calls native code) and the native stack
    // appended, headed by the function name taken from `signature`.
    // Inlined even unoptimised, so that the frames the trace leaves out are the same for every form.
    [[gnu::always_inline]] void logFunc(Fw::LogLevel level, std::string_view text, std::string_view signature)
    {
        trace(level, text, signature);
    }

    void debug(std::string_view text) { log(Fw::LogLevel::Debug, text); }
    void info(std::string_view text) { log(Fw::LogLevel::Info, text); }
    void warning(std::string_view text) { log(Fw::LogLevel::Warning, text); }
    void error(std::string_view text) { log(Fw::LogLevel::Error, text); }
    void fatal(std::string_view text) { log(Fw::LogLevel::Fatal, text); }

    // Fine messages are never written, so their arguments are not even formatted; nor are those of
    // a message that its level's budget would hold back anyway.
    template<typename... Args>
    void fine(fmt::format_string<Args...>, Args&&...)
    {}
    template<typename Arg, typename... Args>
    void info(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
    {
        if (!holdBack(Fw::LogLevel::Info))
            log(Fw::LogLevel::Info, fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...));
    }
    template<typename Arg, typename... Args>
    void warning(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
    {
        if (!holdBack(Fw::LogLevel::Warning))
            log(Fw::LogLevel::Warning, fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...));
    }
    template<typename Arg, typename... Args>
    void error(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
    {
        if (!holdBack(Fw::LogLevel::Error))
            log(Fw::LogLevel::Error, fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...));
    }

    // Trace forms: debug traces are dropped like debug messages; the others carry a stack trace
    // headed by the trace form's own name.
    template<typename... Args>
    void traceDebug(fmt::format_string<Args...>, Args&&...)
    {}
    void traceWarning(std::string_view text) { logFunc(Fw::LogLevel::Warning, text, __PRETTY_FUNCTION__); }
    void traceError(std::string_view text) { logFunc(Fw::LogLevel::Error, text, __PRETTY_FUNCTION__); }
    template<typename Arg, typename... Args>
    void traceError(fmt::format_string<Arg, Args...> format, Arg&& arg, Args&&... args)
    {
        if (!holdBack(Fw::LogLevel::Error))
            trace(Fw::LogLevel::Error, fmt::format(format, std::forward<Arg>(arg), std::forward<Args>(args)...),
                  __PRETTY_FUNCTION__);
    }

    // Writes the line at once on the calling thread, whichever it is, and hands it to no listener:
    // for a path that ends the process right after, where a line re-posted would never be written.
    void writeNow(Fw::LogLevel level, std::string_view text);

    void setScriptTraceback(ScriptTraceback traceback) { m_scriptTraceback.store(traceback); }

    // Off at construction; the application turns it on at start-up. While on, floods are bounded
    // and summarised (LogFloodFilter); turned off, it writes the summaries still open.
    void setRepeatsSummarised(bool summarised);
    // Writes the summaries whose window has passed (all of them when `everything`, at shut-down).
    // The logic loop calls it at every poll, so a summary follows a flood that has stopped.
    void flushRepeats(bool everything = false);

    void setLogFile(std::string_view name);
    void setOnLog(const OnLogCallback& onLog);
    void fireOldMessages();

    // Levels outside Fine..Fatal (scripts pass plain integers) are refused with an error line.
    void setLevel(Fw::LogLevel level);
    Fw::LogLevel getLevel() const { return m_level.load(std::memory_order_relaxed); }

    static bool isValidLevel(Fw::LogLevel level) { return level <= Fw::LogLevel::Fatal; }

private:
    void trace(Fw::LogLevel level, std::string_view text, std::string_view signature);
    [[noreturn]] void endAfterFatal(std::string_view text);
    // Whether the flood filter lets the message through; writes the summaries that fall due on
    // the way first.
    bool admit(Fw::LogLevel level, std::string_view text);
    // For the format forms: whether the filter holds back a message of this level anyway (it is
    // then counted), so that it need not be formatted at all. Off the logic thread the message
    // goes on to be posted and decided there.
    bool holdBack(Fw::LogLevel level);
    // Writes a message that passed the checks and the filter: the outputs, the history, the
    // listener, the end after a fatal one.
    void write(Fw::LogLevel level, std::string_view text);
    // Writes a whole line to the outputs and the history; the caller holds m_mutex. Returns when.
    int64_t writeLocked(Fw::LogLevel level, const std::string& line);

    // Guards the output streams, the history and m_onLog: a line reaches standard output, the
    // file and the history as one step, so all three hold the lines in the same order.
    mutable std::mutex m_mutex;
    std::deque<LogMessage> m_logMessages;
    OnLogCallback m_onLog;
    std::unique_ptr<RollingFile> m_outFile;
    // The log file's name as the script gave it, for the messages.
    std::string m_outFileName;
    // A failed roll-over of the open file, to be logged once the lock is released.
    std::string m_outFileNotice;
    std::unique_ptr<LogFloodFilter> m_floods;
    std::atomic<bool> m_repeatsSummarised{false};
    std::atomic<Fw::LogLevel> m_level{Fw::LogLevel::Debug};
    std::atomic<ScriptTraceback> m_scriptTraceback{nullptr};

    static std::atomic<bool> s_ignoreLogs;
};

extern Logger g_logger;
