#pragma once

// Shared pieces of the whole-program tests: the executable under test and small output helpers.
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace program_test {

// The executable under test, as built beside the tests.
inline std::filesystem::path programPath()
{
    return QUILLMAR_PROGRAM;
}

// Gives a test's work directory the game setup file "/data/setup.qmml", which the program reads
// before the start script; without one it logs the missing file as an error.
inline void writeGameSetup(const testing_support::TempDir& dir)
{
    dir.write("data/setup.qmml", "game\n  sprite-size: 32\n");
}

// Runs `start` (which starts the program) with QUILLMAR_MAX_TEXTURE_SIZE at 2048 and puts the
// variable back after it. A map atlas at the device's full side makes each frame of a software
// renderer take about a second, which a loaded machine stretches past any wait for a frame.
template <class Start>
void withSmallTextures(Start&& start)
{
    const testing_support::ScopedVariable cap("QUILLMAR_MAX_TEXTURE_SIZE", "2048");
    start();
}

// Prepended to test scripts: writes one line to standard output at once, whatever the log level.
constexpr const char* SayFunction = "local function say(text) io.stdout:write(text, '\\n') io.stdout:flush() end\n";

// Appended to a start script after SayFunction: the first frame writes "shot.png" into the write
// directory and says "shot", the second leaves the program.
constexpr const char* ScreenshotThenExit = "local frames = 0\n"
                                           "function g_app.onFps()\n"
                                           "  frames = frames + 1\n"
                                           "  if frames == 1 then g_app.doScreenshot('shot.png') say('shot') end\n"
                                           "  if frames == 2 then g_app.exit() end\n"
                                           "end\n";

// The whole file at `path`; empty when there is none.
inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How many times `what` stands in `text`, without overlap.
inline size_t count(const std::string& text, const std::string& what)
{
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

// `output` without the lines the window and graphics log at start-up and tear-down, which every
// graphical run prints around what the scripts say.
inline std::string withoutGraphicsLog(const std::string& output)
{
    static constexpr std::string_view prefixes[] = {
        "GLX version ", "Using screen ", "GLX framebuffer configs ", "Found ", "Creating GLX context ",
        "GL direct rendering ", "Direct GLX context ", "GPU ", "OpenGL ", "Sound closed", "Mouse cursors released",
        "Draw pools released", "Painter released", "Textures released", "Window closed"};
    std::string kept;
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string_view line(output.data() + from, end - from);
        bool drop = false;
        for (std::string_view prefix : prefixes)
            drop = drop || line.substr(0, prefix.size()) == prefix;
        if (!drop)
            kept += line;
        from = end;
    }
    return kept;
}

// Success when every text stands in `output`, each after the one before it.
inline testing::AssertionResult appearInOrder(const std::string& output, std::initializer_list<std::string_view> texts)
{
    size_t from = 0;
    for (std::string_view text : texts) {
        const size_t at = output.find(text, from);
        if (at == std::string::npos)
            return testing::AssertionFailure() << "'" << text << "' missing or out of order in:\n" << output;
        from = at + text.size();
    }
    return testing::AssertionSuccess();
}

} // namespace program_test
