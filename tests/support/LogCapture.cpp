/*
 * Collects a logger's output for tests through the logger's one callback, either by replaying its
 * history or by listening for as long as an object lives. Both ways replace the callback and leave
 * it empty afterwards, so they must not overlap on one logger. A third helper changes the global
 * clock and logger for one scope.
 */
#include "tests/support/LogCapture.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"

namespace testing_support {

std::vector<CapturedLine> loggedLines(Logger& logger)
{
    std::vector<CapturedLine> lines;
    logger.setOnLog([&lines](Fw::LogLevel level, std::string_view line, int64_t) {
        lines.push_back({level, std::string(line)});
    });
    logger.fireOldMessages();
    // The callback holds a reference to the local vector, so it has to go before the function
    // returns.
    logger.setOnLog(nullptr);
    return lines;
}

std::vector<std::string> loggedTexts(Logger& logger)
{
    std::vector<std::string> texts;
    for (CapturedLine& line : loggedLines(logger))
        texts.push_back(std::move(line.line));
    return texts;
}

LogRecorder::LogRecorder(Logger& logger) : m_logger(logger)
{
    m_logger.setOnLog([this](Fw::LogLevel level, std::string_view line, int64_t) {
        m_lines.push_back({level, std::string(line)});
    });
}

LogRecorder::~LogRecorder()
{
    m_logger.setOnLog(nullptr);
}

std::vector<std::string> LogRecorder::texts() const
{
    std::vector<std::string> texts;
    for (const CapturedLine& line : m_lines)
        texts.push_back(line.line);
    return texts;
}

BoundedLogs::BoundedLogs(int64_t atMicros) : m_clockBefore(g_clock.micros())
{
    g_clock.setMicros(atMicros);
    g_logger.setRepeatsSummarised(true);
}

BoundedLogs::~BoundedLogs()
{
    // The reverse of the constructor's order: the logger leaves its mode while the clock still
    // shows the test's time.
    g_logger.setRepeatsSummarised(false);
    g_clock.setMicros(m_clockBefore);
}

} // namespace testing_support
