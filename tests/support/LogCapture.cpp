#include "tests/support/LogCapture.h"

#include "engine/core/Logger.h"

namespace testing_support {

std::vector<CapturedLine> loggedLines(Logger& logger)
{
    std::vector<CapturedLine> lines;
    logger.setOnLog([&lines](Fw::LogLevel level, std::string_view line, int64_t) {
        lines.push_back({level, std::string(line)});
    });
    logger.fireOldMessages();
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

} // namespace testing_support
