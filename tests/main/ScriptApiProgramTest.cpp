// Whole program: the engine's global functions and singletons as the start script calls them.
#include "tests/main/ProgramSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

using testing_support::SpawnedProcess;
using testing_support::TempDir;
using namespace program_test;

namespace {

// Starts the program as a child process with a Lua start script written for the test, and compares
// what the script prints with the expected text. Both tests go through runScript, which fills a
// fresh directory, waits for the child to end and picks the script's answers out of the output by
// their leading "@". The first test packs all its expressions into one run and matches answers to
// cases by position; the second needs one run per case because the stamp file differs. Nothing is
// shared between runs.
struct ScriptRun
{
    // Empty never equals 0, so a run without an exit status also fails the callers' check.
    std::optional<int> status;
    // Kept whole, log lines included: the tests search it for warnings and attach it to failures.
    std::string output;
    // What the script said after "@" + its number, one entry per "@" line.
    std::vector<std::string> said;
};

// Runs the program on a work directory with `initLua` (and a "version.txt" when `stamp` is given).
ScriptRun runScript(const std::string& initLua, const std::optional<std::string>& stamp = std::nullopt)
{
    // Declared before the child, so it is destroyed after it and the directory object outlives the
    // process working there.
    TempDir dir;
    writeGameSetup(dir);
    if (stamp)
        dir.write("version.txt", *stamp);
    // The newline in front keeps the exit call a statement of its own even if initLua ends in a
    // comment.
    dir.write("init.lua", initLua + "\ng_app.exit()\n");
    SpawnedProcess child(programPath(), {}, dir.path());
    ScriptRun run;
    run.status = child.waitForExit();
    run.output = child.output();
    std::istringstream lines(run.output);
    // A bare "@" line gives an empty entry, which is how ucwords('') is answered.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("@", 0) == 0)
            run.said.push_back(line.substr(1));
    return run;
}

// A Lua string literal of `text`.
std::string quoted(const std::string& text)
{
    // Long brackets process no escapes, so quotes and backslashes pass through unchanged; the text
    // must not contain "]==]" itself.
    return "[==[" + text + "]==]";
}

} // namespace

// Each expression is evaluated by the start script under a protected call; an error gives its
// first line.
TEST(ScriptApiProgram, GlobalFunctionsAnswerAsTheApiSays)
{
    struct Case
    {
        // Lua source that is unescaped twice: "\\\\d" here is \\d in the script, and loadstring
        // then reads it as \d.
        const char* expression;
        std::string result;
    };
    // The type name is spelled as libstdc++ has it, so this text depends on the standard library
    // in use.
    const std::string castFailure = "error: C++ call failed: failed to cast value of type "
                                    "'std::__cxx11::basic_string<char, std::char_traits<char>, "
                                    "std::allocator<char> >' to type 'TRect<int>'";
    const Case cases[] = {
        {"iptostring(16777343)", "127.0.0.1"},
        {"stringtoip('127.0.0.1')", "16777343"},
        {"stringtoip('192.168.1.0')", "108736"},
        {"stringtoip('300.1.1.1')", "error: C++ std::exception: Invalid argument"},
        {"stringtoip(nil)", "error: C++ std::exception: Invalid argument"},
        {"iptostring(16777343, 'surplus', 3)", "127.0.0.1"},
        {"span(listSubnetAddresses(stringtoip('192.168.1.77'), 24))", "254 192.168.1.1 192.168.1.254"},
        {"span(listSubnetAddresses(stringtoip('10.0.0.4'), 31))", "2 10.0.0.4 10.0.0.5"},
        {"#listSubnetAddresses(stringtoip('10.1.2.3'), 16)", "65024"},
        {"span(listSubnetAddresses(stringtoip('10.0.0.255'), 32))", "1 10.0.0.255 10.0.0.255"},
        {"span(listSubnetAddresses(stringtoip('10.0.0.0'), 40))", "1 10.0.0.0 10.0.0.0"},
        {"listSubnetAddresses(stringtoip('10.0.0.0'), 15)",
         "error: C++ call failed: listSubnetAddresses: a prefix length of 15 asks for too many addresses"},
        {"ucwords('hello  wORLD\\tx')", "Hello  WORLD\tX"},
        {"ucwords('')", ""},
        {"flat(regexMatch('a1b22', '[a-z](\\\\d+)'))", "a1,1;b22,22;"},
        {"flat(regexMatch('aaa', '^a'))", "a;a;a;"},
        {"flat(regexMatch('abc', '('))", ""},
        {"(function() local r = regexMatch('abc', 'x*') return #r .. ' ' .. #r[1] .. ' [' .. r[1][1] .. ']' end)()",
         "10000 1 []"},
        {"#regexMatch(string.rep('ab', 1023) .. 'c', '(a|b)*c')", "1"},
        {"#regexMatch(string.rep('ab', 1024) .. 'c', '(a|b)*c')", "1"},
        {"#regexMatch(string.rep('ab', 20000) .. 'c', '(a|b)*c')[1][1]", "40001"},
        {"(function() local r = torect('10 20 30 40') return r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height "
         "end)()",
         "10 20 30 40"},
        {"recttostring(torect('10 20 30 40'))", "10 20 30 40"},
        {"torect('1 2')", castFailure},
        {"colortostring({ r = 255, g = 0, b = 0, a = 255 })", "#ff0000ff"},
        {"tosize('5 6').width .. ' ' .. tosize('5 6').height", "5 6"},
        {"tostring(tosize('5 6') ~= tosize('5 6'))", "true"},
        {"g_getClientBuildStamp('surplus') == g_getClientBuildStamp()", "true"},
        {"g_app.isEncrypted()", "false"},
        {"tostring(g_http.del) .. ' ' .. type(g_http.delete)", "nil function"},
        {"tostring(Protocol.create():isConnected())", "false"},
        {"PainterShaderProgram.__baseName", "LuaObject"},
        {"tostring(ScheduledEvent.isCanceled == Event.isCanceled)", "true"},
        {"(function() g_shaders.createFragmentShaderFromCode('s', 'void main() { gl_FragColor = vec4(1.0); }', "
         "false) local made = g_shaders.getShader('s') ~= nil g_shaders.clear() "
         "return tostring(made) .. ' ' .. tostring(g_shaders.getShader('s') == nil) end)()",
         "true true"},
    };
    // flat and span are global because chunks made by loadstring can't see the script's locals;
    // say can be local, as the script itself calls it.
    std::string script = "function flat(list) local out = '' for _, e in ipairs(list) do "
                         "out = out .. table.concat(e, ',') .. ';' end return out end\n"
                         "function span(list) return #list .. ' ' .. iptostring(list[1]) .. ' ' .. "
                         "iptostring(list[#list]) end\n"
                         "local function say(text) io.stdout:write('@', text, '\\n') io.stdout:flush() end\n";
    // Each case sits in its own do block, so its locals end there and don't add up towards Lua's
    // limit per function. An expression that doesn't compile makes loadstring return nil, and
    // pcall reports that as an error too.
    for (const Case& c : cases)
        script += "do local ok, value = pcall(loadstring('return ' .. " + quoted(c.expression) +
                  ")) if ok then say(tostring(value)) else say('error: ' .. tostring(value):match('^[^\\n]*')) end "
                  "end\n";
    const ScriptRun run = runScript(script);
    EXPECT_EQ(run.status, 0) << run.output;
    // Must stop the test on a mismatch, since the loop below indexes said by case number.
    ASSERT_EQ(run.said.size(), std::size(cases)) << run.output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].expression);
        EXPECT_EQ(run.said[i], cases[i].result);
    }
    // Long subjects are matched whole, without a warning.
    EXPECT_EQ(count(run.output, "WARNING: regexMatch:"), 0u) << run.output;
}

// The build stamp is the trimmed content of "/version.txt" when that is 14 digits, else empty;
// "getVersion" of "g_app" says "unstamped" then.
TEST(ScriptApiProgram, BuildStampVariants)
{
    struct Case
    {
        // No value means that no version.txt is written, unlike an empty file.
        std::optional<std::string> file;
        const char* said;
        // Empty means the log must not mention the build stamp at all.
        const char* logged;
    };
    // The last two rows separate the checks: 13 digits fail on length, while 13 digits and a
    // letter have the right length and fail on the digits.
    const Case cases[] = {
        {"20261215192100", "[20261215192100] [20261215192100]", ""},
        {" \t20261215192100\r\n", "[20261215192100] [20261215192100]", ""},
        {std::nullopt, "[] [unstamped]", "No client build stamp at '/version.txt'"},
        {"2026121519210", "[] [unstamped]", "Client build stamp at '/version.txt' is not 14 characters"},
        {"2026121519210a", "[] [unstamped]", "Client build stamp at '/version.txt' is not all digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        // The brackets make an empty stamp visible, as in "[] [unstamped]".
        const ScriptRun run = runScript(
            "io.stdout:write('@[', g_getClientBuildStamp(), '] [', g_app.getVersion(), ']\\n') io.stdout:flush()",
            c.file);
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_EQ(run.said.size(), 1u) << run.output;
        EXPECT_EQ(run.said[0], c.said);
        // Tests the first character, so "" takes the other branch. The words searched for there
        // occur in each of the three messages above.
        if (*c.logged)
            EXPECT_NE(run.output.find(c.logged), std::string::npos) << run.output;
        else
            EXPECT_EQ(run.output.find("build stamp"), std::string::npos) << run.output;
    }
}
