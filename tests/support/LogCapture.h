#pragma once

#include "engine/core/Const.h"

#include <cstdint>
#include <string>
#include <vector>

class Logger;

namespace testing_support {

struct CapturedLine
{
    Fw::LogLevel level;
    std::string line;
};

// The history of `logger`, oldest first, read through its replay; the logger's callback is
// cleared again afterwards.
std::vector<CapturedLine> loggedLines(Logger& logger);
// Only the lines, oldest first.
std::vector<std::string> loggedTexts(Logger& logger);

// Every line the logger writes while it lives, from any thread, in the order g_dispatcher hands
// them over: the logger reports to its listener through g_dispatcher, so the test's polls bring
// them in. Installs itself as the logger's listener and removes itself again.
class LogRecorder
{
public:
    explicit LogRecorder(Logger& logger);
    ~LogRecorder();
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<CapturedLine>& lines() const { return m_lines; }
    // Only the lines.
    std::vector<std::string> texts() const;

private:
    Logger& m_logger;
    std::vector<CapturedLine> m_lines;
};

// For one test: g_logger bounds floods, on the frame clock set to `atMicros`, which the test then
// drives. At the end the bounds go off again (the summaries still open are written) and the clock
// is put back.
class BoundedLogs
{
public:
    explicit BoundedLogs(int64_t atMicros);
    ~BoundedLogs();
    BoundedLogs(const BoundedLogs&) = delete;
    BoundedLogs& operator=(const BoundedLogs&) = delete;

private:
    int64_t m_clockBefore;
};

} // namespace testing_support
