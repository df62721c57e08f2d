#pragma once

// Shared pieces of the whole-program tests: the executable under test and small output helpers.
#include <filesystem>
#include <string>

namespace program_test {

// The executable under test, as built beside the tests.
inline std::filesystem::path programPath()
{
    return QUILLMAR_PROGRAM;
}

// Prepended to test scripts: writes one line to standard output at once, whatever the log level.
constexpr const char* SayFunction = "local function say(text) io.stdout:write(text, '\\n') io.stdout:flush() end\n";

// How many times `what` stands in `text`, without overlap.
inline size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

} // namespace program_test
