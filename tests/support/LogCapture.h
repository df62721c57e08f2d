#pragma once

#include "engine/core/Const.h"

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

} // namespace testing_support
