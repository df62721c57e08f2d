#include "engine/core/Logger.h"

#include "engine/core/Cast.h"
#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/core/LogFloodFilter.h"
#include "engine/core/RollingFile.h"
#include "engine/core/StringUtils.h"
#include "engine/core/ThreadId.h"

#include <execinfo.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

namespace {

// True on a thread while it runs the listener for a line posted by log().
thread_local bool t_listenerRunning = false;

class ListenerScope
{
public:
    ListenerScope() : m_outer(t_listenerRunning) { t_listenerRunning = true; }
    ~ListenerScope() { t_listenerRunning = m_outer; }
    ListenerScope(const ListenerScope&) = delete;
    ListenerScope& operator=(const ListenerScope&) = delete;

private:
    bool m_outer;
};

constexpr std::array<std::string_view, 6> s_logPrefixes = {"", "", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};

// While the logic thread runs, every other thread's message is handed to it.
bool offLogicThread()
{
    const int16_t eventThread = g_eventThreadId.load();
    return eventThread >= 0 && static_cast<int16_t>(stdext::getThreadId()) != eventThread;
}

// The function name of a signature such as "void Logger::traceError(std::string_view)":
// the text before the first "(" after its last blank. Empty when there is none.
std::string_view functionName(std::string_view signature)
{
    std::string_view head = signature.substr(0, signature.find('('));
    if (head.empty())
        return {};
    const std::size_t blank = head.rfind(' ');
    if (blank == std::string_view::npos)
        return head;
    return head.substr(blank + 1);
}

// One resolved frame as glibc prints it, "binary(_ZN6Logger...+0x12) [0x...]", with the
// mangled symbol replaced by its readable form.
std::string demangleFrame(std::string frame)
{
    const std::size_t start = frame.find("(_Z");
    if (start == std::string::npos)
        return frame;
    const std::size_t end = frame.find_first_of("+)", start + 1);
    if (end == std::string::npos)
        return frame;
    const std::string mangled = frame.substr(start + 1, end - start - 1);
    frame.replace(start + 1, mangled.size(), stdext::demangle_name(mangled.c_str()));
    return frame;
}

std::string nativeStack()
{
    std::array<void*, 10> addresses{};
    const int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
    char** symbols = backtrace_symbols(addresses.data(), count);
    std::string stack;
    if (!symbols)
        return stack;
    // The first two frames are this function and the logger's trace itself.
    for (int i = 2; i < count; ++i) {
        std::string frame(symbols[i]);
        if (frame.find("__libc_start_main") != std::string::npos)
            break;
        stack += "\n\t";
        stack += demangleFrame(std::move(frame));
    }
    std::free(symbols);
    return stack;
}

} // namespace

std::atomic<bool> Logger::s_ignoreLogs{false};

Logger::Logger()
    : m_outFile(
          std::make_unique<RollingFile>(kMaxLogFileSize, RollingFile::Access::Shared, RollingFile::Roll::OncePastCap)),
      m_floods(std::make_unique<LogFloodFilter>())
{
}

Logger::~Logger()
{
    std::lock_guard lock(m_mutex);
    m_outFile->close();
}

void Logger::log(Fw::LogLevel level, std::string_view text)
{
    if (level <= Fw::LogLevel::Debug || s_ignoreLogs.load())
        return;
    if (!isValidLevel(level)) {
        // Scripts pass the level as a plain integer; there is no prefix to read for it.
        log(Fw::LogLevel::Error, fmt::format("Invalid log level {} for message: {}", static_cast<int>(level), text));
        return;
    }
    if (level < m_level.load(std::memory_order_relaxed))
        return;

    if (offLogicThread()) {
        g_dispatcher.addEvent([this, level, text = std::string(text)] { log(level, text); });
        return;
    }

    if (admit(level, text))
        write(level, text);
}

bool Logger::admit(Fw::LogLevel level, std::string_view text)
{
    // The end of the program is never held back.
    if (level == Fw::LogLevel::Fatal || !m_repeatsSummarised.load(std::memory_order_relaxed))
        return true;
    std::vector<LogFloodFilter::Summary> due;
    bool admitted = false;
    {
        std::lock_guard lock(m_mutex);
        admitted = m_floods->admit(level, text, g_clock.millis(), due);
    }
    for (const LogFloodFilter::Summary& summary : due)
        write(summary.level, summary.text);
    return admitted;
}

bool Logger::holdBack(Fw::LogLevel level)
{
    if (!m_repeatsSummarised.load(std::memory_order_relaxed) || level < m_level.load(std::memory_order_relaxed) ||
        !isValidLevel(level) || level == Fw::LogLevel::Fatal || s_ignoreLogs.load() || offLogicThread())
        return false;
    std::vector<LogFloodFilter::Summary> due;
    bool heldBack = false;
    {
        std::lock_guard lock(m_mutex);
        heldBack = m_floods->holdBack(level, g_clock.millis(), due);
    }
    for (const LogFloodFilter::Summary& summary : due)
        write(summary.level, summary.text);
    return heldBack;
}

void Logger::setRepeatsSummarised(bool summarised)
{
    m_repeatsSummarised.store(summarised, std::memory_order_relaxed);
    if (!summarised)
        flushRepeats(true);
}

void Logger::flushRepeats(bool everything)
{
    std::vector<LogFloodFilter::Summary> due;
    {
        std::lock_guard lock(m_mutex);
        if (everything)
            m_floods->takeAll(due);
        else if (!m_floods->idle())
            m_floods->takeDue(g_clock.millis(), due);
    }
    for (const LogFloodFilter::Summary& summary : due)
        write(summary.level, summary.text);
}

void Logger::write(Fw::LogLevel level, std::string_view text)
{
    std::string line(s_logPrefixes[static_cast<std::size_t>(level)]);
    line += text;

    int64_t when = 0;
    bool listening = false;
    std::string fileNotice;
    {
        // Without the logic thread (start-up, shut-down) any thread may get here.
        std::lock_guard lock(m_mutex);
        when = writeLocked(level, line);
        listening = static_cast<bool>(m_onLog);
        fileNotice.swap(m_outFileNotice);
    }

    // What the listener logs while it runs, its own failure among it, is not handed back to it:
    // every such line would post another call, and a listener that fails or logs would then feed
    // itself for ever.
    if (listening && !t_listenerRunning) {
        g_dispatcher.addEvent([this, level, line, when] {
            // A copy: the listener may replace itself while it runs.
            OnLogCallback onLog;
            {
                std::lock_guard lock(m_mutex);
                onLog = m_onLog;
            }
            if (!onLog)
                return;
            const ListenerScope scope;
            onLog(level, line, when);
        });
    }

    if (level == Fw::LogLevel::Fatal)
        endAfterFatal(text);
    if (!fileNotice.empty())
        write(Fw::LogLevel::Error, fileNotice);
}

int64_t Logger::writeLocked(Fw::LogLevel level, const std::string& line)
{
    std::cout << line << std::endl;
    if (m_outFile->isOpen()) {
        std::string record = line;
        record += '\n';
        const std::uintmax_t size = m_outFile->size();
        std::error_code rollFailure;
        m_outFile->append(record, &rollFailure);
        if (rollFailure)
            m_outFileNotice =
                fmt::format(fmt::runtime(RollFailed), m_outFileName, size, m_outFileName, rollFailure.message());
    }
    const auto when = static_cast<int64_t>(std::time(nullptr));
    m_logMessages.push_back(LogMessage{level, line, when});
    if (m_logMessages.size() > kMaxHistory)
        m_logMessages.pop_front();
    return when;
}

void Logger::writeNow(Fw::LogLevel level, std::string_view text)
{
    if (!isValidLevel(level) || s_ignoreLogs.load())
        return;
    std::string line(s_logPrefixes[static_cast<std::size_t>(level)]);
    line += text;
    std::lock_guard lock(m_mutex);
    writeLocked(level, line);
}

void Logger::endAfterFatal(std::string_view text)
{
    // The window's fatal-error display joins here once the platform window exists; the X11
    // window shows nothing.
    s_ignoreLogs.store(true);
    // Held until the end, so no other thread is halfway through a line when the process ends.
    std::lock_guard lock(m_mutex);
    std::cout.flush();
    std::fflush(nullptr);
    // The process ends here, without static destructors: the worker pool's destructor would
    // wait for its own threads, one of which may be the caller.
    std::_Exit(-1);
}

void Logger::trace(Fw::LogLevel level, std::string_view text, std::string_view signature)
{
    if (level <= Fw::LogLevel::Debug || s_ignoreLogs.load())
        return;

    if (offLogicThread()) {
        g_dispatcher.addEvent([this, level, text = std::string(text), signature = std::string(signature)] {
            trace(level, text, signature);
        });
        return;
    }

    const std::string_view head = signature.substr(0, signature.find('('));
    if (head.empty() || head.back() == ' ') {
        log(level, text);
        return;
    }
    // The filter judges the text before the traces are added, so a message it holds back costs
    // no stack walk. Levels that log() drops or refuses go there with the whole message.
    const bool writable = isValidLevel(level) && level >= m_level.load(std::memory_order_relaxed);
    if (writable && !admit(level, text))
        return;
    const std::string_view name = functionName(signature);

    std::string message(text);
    // While a script calls native code, the script's own stack leads the native one.
    if (const ScriptTraceback traceback = m_scriptTraceback.load())
        message += traceback();
    message += "\nC++ stack traceback:";
    message += "\n\t[C++]: ";
    message += name;
    message += nativeStack();
    if (writable)
        write(level, message);
    else
        log(level, message);
}

void Logger::setLogFile(std::string_view name)
{
    const std::filesystem::path path(stdext::utf8_to_latin1(name));
    std::optional<std::string> pending;

    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure) {
        if (failure != std::errc::no_such_file_or_directory)
            pending = fmt::format("Unable to check the size of log '{}', so it may grow without limit: {}", name,
                                  failure.message());
    } else if (size > kMaxLogFileSize) {
        failure = RollingFile::rollOver(path);
        if (failure)
            pending = fmt::format(fmt::runtime(RollFailed), name, size, name, failure.message());
    }

    bool opened = false;
    {
        std::lock_guard lock(m_mutex);
        // A file opened before is closed first, so the new one can be opened at all.
        opened = !m_outFile->open(path);
        if (opened && pending)
            m_outFile->stopRolling();
        m_outFileName = std::string(name);
        m_outFileNotice.clear();
    }
    if (!opened) {
        error(fmt::format("Unable to save log to '{}'", name));
        return;
    }
    if (pending)
        error(*pending);
}

void Logger::setOnLog(const OnLogCallback& onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = onLog;
}

void Logger::fireOldMessages()
{
    // The callback may log: replay a copy of the entries present now, outside the lock.
    std::deque<LogMessage> messages;
    {
        std::lock_guard lock(m_mutex);
        if (!m_onLog)
            return;
        messages = m_logMessages;
    }
    for (const LogMessage& message : messages)
        m_onLog(message.level, message.message, message.when);
}

void Logger::setLevel(Fw::LogLevel level)
{
    if (!isValidLevel(level)) {
        error(fmt::format("Invalid log level {}", static_cast<int>(level)));
        return;
    }
    m_level.store(level, std::memory_order_relaxed);
}
