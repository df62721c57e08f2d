#include "engine/core/Logger.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/core/LogFloodFilter.h"
#include "engine/core/ThreadId.h"
#include "engine/core/WorkerPool.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::loggedLines;
using testing_support::loggedTexts;

namespace {

void ensureDispatcherBuffers()
{
    if (g_dispatcher.bufferCount() == 0)
        g_dispatcher.init();
}

} // namespace

TEST(Logger, EachLevelWritesItsPrefixOrNothing)
{
    struct Case
    {
        Fw::LogLevel level;
        const char* line; // nullptr: dropped
    };
    const Case cases[] = {
        {Fw::LogLevel::Fine, nullptr},
        {Fw::LogLevel::Debug, nullptr},
        {Fw::LogLevel::Info, "text"},
        {Fw::LogLevel::Warning, "WARNING: text"},
        {Fw::LogLevel::Error, "ERROR: text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        Logger logger;
        logger.log(c.level, "text");
        const auto lines = loggedLines(logger);
        if (!c.line) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].line, c.line);
        EXPECT_EQ(lines[0].level, c.level);
    }
}

TEST(Logger, FormFamiliesFormatAndDropLikeTheirLevels)
{
    Logger logger;
    logger.setLevel(Fw::LogLevel::Fine);
    logger.fine("fine {}", 1);
    logger.debug("debug");
    logger.traceDebug("trace {}", 2);
    logger.info("info {} {}", "a", 3);
    logger.warning("warn {}", std::string_view("b"));
    logger.error("error {}", int64_t(-4));
    EXPECT_EQ(loggedTexts(logger), (std::vector<std::string>{"info a 3", "WARNING: warn b", "ERROR: error -4"}));
}

TEST(Logger, LevelThresholdDropsLowerLevels)
{
    Logger logger;
    EXPECT_EQ(logger.getLevel(), Fw::LogLevel::Debug);
    logger.setLevel(Fw::LogLevel::Error);
    logger.info("info");
    logger.warning("warning");
    logger.error("error");
    EXPECT_EQ(logger.getLevel(), Fw::LogLevel::Error);
    EXPECT_EQ(loggedTexts(logger), std::vector<std::string>{"ERROR: error"});
}

// Scripts pass plain integers; a level past Fatal is refused with an error line and never reads
// past the prefix table.
TEST(Logger, LevelsOutsideTheTableAreRefusedWithAnErrorLine)
{
    Logger logger;
    logger.log(static_cast<Fw::LogLevel>(6), "odd");
    logger.setLevel(static_cast<Fw::LogLevel>(200));
    EXPECT_EQ(logger.getLevel(), Fw::LogLevel::Debug);
    EXPECT_EQ(loggedTexts(logger),
              (std::vector<std::string>{"ERROR: Invalid log level 6 for message: odd", "ERROR: Invalid log level 200"}));
}

TEST(Logger, HistoryKeepsTheLastThousandLinesOldestFirst)
{
    Logger logger;
    for (int i = 0; i < 1001; ++i)
        logger.warning("message {}", i);
    const auto lines = loggedTexts(logger);
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "WARNING: message 1");
    EXPECT_EQ(lines.back(), "WARNING: message 1000");
}

TEST(Logger, ReplayCoversOnlyTheEntriesPresentWhenItStarts)
{
    Logger logger;
    logger.info("one");
    logger.info("two");
    // The callback's own messages post the callback to g_dispatcher.
    ensureDispatcherBuffers();
    std::vector<std::string> replayed;
    logger.setOnLog([&](Fw::LogLevel, std::string_view line, int64_t when) {
        replayed.emplace_back(line);
        EXPECT_GT(when, 0);
        if (replayed.size() <= 2)
            logger.info("logged during replay");
    });
    logger.fireOldMessages();
    EXPECT_EQ(replayed, (std::vector<std::string>{"one", "two"}));

    // The callback for each new line runs when g_dispatcher is polled.
    replayed.clear();
    g_dispatcher.poll();
    logger.setOnLog(nullptr);
    g_dispatcher.poll();
    EXPECT_EQ(replayed, (std::vector<std::string>{"logged during replay", "logged during replay"}));
}

TEST(Logger, OtherThreadsLinesArePostedToTheLogicThread)
{
    ensureDispatcherBuffers();
    g_dispatcher.poll();
    Logger logger;
    g_eventThreadId = static_cast<int16_t>(stdext::getThreadId());
    std::thread other([&] { logger.warning("from another thread"); });
    other.join();
    logger.info("from the logic thread");
    EXPECT_EQ(loggedTexts(logger), std::vector<std::string>{"from the logic thread"});
    g_dispatcher.poll();
    g_eventThreadId = -1;
    EXPECT_EQ(loggedTexts(logger),
              (std::vector<std::string>{"from the logic thread", "WARNING: from another thread"}));
}

// Without the logic thread (start-up, tear-down) pool threads write their lines themselves, one
// at a time: unserialised, they would tear lines in the file and lose or corrupt history entries
// (and the thread sanitizer would see the races). The second phase ends the logic thread while
// pool threads log, so posted lines are written by the polling thread alongside direct writes.
TEST(Logger, PoolThreadsWriteWholeLinesWhileTheLogicThreadIsNotRunning)
{
    ensureDispatcherBuffers();
    g_dispatcher.poll();
    testing_support::TempDir dir;
    Logger logger;
    logger.setLogFile((dir / "client.log").string());
    WorkerPool pool(4);
    constexpr int jobs = 4;
    constexpr int linesPerJob = 100;

    const auto logFromPool = [&](const std::string& phase, const std::function<void()>& meanwhile) {
        std::vector<PoolResult<void>> results;
        for (int job = 0; job < jobs; ++job)
            results.push_back(pool.submit([&logger, phase, job] {
                for (int i = 0; i < linesPerJob; ++i)
                    logger.warning("{} {} {}", phase, job, i);
            }));
        meanwhile();
        for (const PoolResult<void>& result : results)
            EXPECT_TRUE(result.wait());
    };

    g_eventThreadId = -1;
    logFromPool("start-up", [&] {
        for (int i = 0; i < linesPerJob; ++i)
            logger.info("main {}", i);
    });
    g_eventThreadId = static_cast<int16_t>(stdext::getThreadId());
    logFromPool("tear-down", [&] {
        g_eventThreadId = -1;
        g_dispatcher.poll();
    });
    g_dispatcher.poll();

    std::set<std::string> expected;
    for (int i = 0; i < linesPerJob; ++i) {
        expected.insert("main " + std::to_string(i));
        for (const std::string phase : {"start-up", "tear-down"})
            for (int job = 0; job < jobs; ++job)
                expected.insert(fmt::format("WARNING: {} {} {}", phase, job, i));
    }
    std::istringstream file(dir.read("client.log"));
    std::multiset<std::string> written;
    for (std::string line; std::getline(file, line);)
        written.insert(line);
    EXPECT_EQ(written, std::multiset<std::string>(expected.begin(), expected.end()));

    const auto history = loggedTexts(logger);
    EXPECT_EQ(history.size(), std::min(expected.size(), Logger::kMaxHistory));
    for (const std::string& line : history)
        EXPECT_TRUE(expected.contains(line)) << line;
}

TEST(Logger, TraceErrorAppendsTheNativeStackUnderItsOwnName)
{
    Logger logger;
    logger.traceError("went wrong");
    logger.traceWarning("odd");
    const auto lines = loggedTexts(logger);
    ASSERT_EQ(lines.size(), 2u);
    const std::string head = "ERROR: went wrong\nC++ stack traceback:\n\t[C++]: Logger::traceError\n\t";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_EQ(lines[1].rfind("WARNING: odd\nC++ stack traceback:\n\t[C++]: Logger::traceWarning\n\t", 0), 0u);
    EXPECT_EQ(lines[0].find("__libc_start_main"), std::string::npos);
    EXPECT_LE(std::count(lines[0].begin(), lines[0].end(), '\n'), 2 + 8);
}

TEST(Logger, LogFuncWithoutAFunctionNameLogsTheTextAlone)
{
    const char* signatures[] = {"", "(int)", "void (int)"};
    for (const char* signature : signatures) {
        SCOPED_TRACE(signature);
        Logger logger;
        logger.logFunc(Fw::LogLevel::Warning, "plain", signature);
        EXPECT_EQ(loggedTexts(logger), std::vector<std::string>{"WARNING: plain"});
    }
}

// With floods bounded, ten identical messages a second (on the frame clock) are written, then one
// summary once the second is over (or at shut-down); stdout, the file and the history agree.
TEST(LoggerRepeats, AFloodOfOneMessageWritesTenASecondAndOneSummary)
{
    const int64_t start = g_clock.micros();
    testing_support::TempDir dir;
    Logger logger;
    logger.setLogFile((dir / "client.log").string());
    logger.setRepeatsSummarised(true);
    g_clock.setMicros(50'000'000);
    for (int i = 0; i < 100; ++i)
        logger.traceError("no creature found to move");
    logger.flushRepeats();
    g_clock.setMicros(50'999'000);
    logger.flushRepeats();
    const size_t traced = loggedTexts(logger).size();
    g_clock.setMicros(51'000'000);
    logger.flushRepeats();
    for (int i = 0; i < 12; ++i)
        logger.warning("again");
    logger.flushRepeats(true);
    g_clock.setMicros(start);

    const auto lines = loggedTexts(logger);
    EXPECT_EQ(traced, 10u);
    ASSERT_EQ(lines.size(), 10u + 1 + 10 + 1);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(lines[i].rfind("ERROR: no creature found to move\nC++ stack traceback:\n", 0), 0u) << lines[i];
    EXPECT_EQ(lines[10], "ERROR: no creature found to move ... repeated 90 more times");
    EXPECT_EQ(lines[11], "WARNING: again");
    EXPECT_EQ(lines[21], "WARNING: again ... repeated 2 more times");
    const std::string file = dir.read("client.log");
    size_t tracedInFile = 0;
    for (size_t at = file.find("ERROR: no creature found to move\nC++"); at != std::string::npos;
         at = file.find("ERROR: no creature found to move\nC++", at + 1))
        ++tracedInFile;
    EXPECT_EQ(tracedInFile, 10u);
    EXPECT_NE(file.find("\nERROR: no creature found to move ... repeated 90 more times\nWARNING: again\n"),
              std::string::npos);
}

namespace {

// The count a summary line tells, or nullopt for a line that is none.
std::optional<uint64_t> summaryCount(const std::string& line)
{
    static const std::regex summary("(?:\\.\\.\\. repeated (\\d+) more times|\\.\\.\\. (\\d+) more lines held back)$");
    std::smatch match;
    if (line.find('\n') != std::string::npos || !std::regex_search(line, match, summary))
        return std::nullopt;
    return std::stoull(match[1].matched ? match[1].str() : match[2].str());
}

bool heldBackSummary(const std::string& line)
{
    return line.ends_with(" more lines held back") && summaryCount(line).has_value();
}

} // namespace

// Whatever the texts, the log writes at most a burst of lines and then a steady rate a level, plus
// one count of what it held back a second; every message is either written or counted in exactly
// one summary. The clock is driven: each line comes at its own time, and the logic loop's poll
// (flushRepeats) runs after each.
TEST(LoggerFloods, NoChoiceOfTextsWritesMoreThanTheBound)
{
    std::vector<std::string> formats;
    for (int i = 0; i < 200; ++i)
        formats.push_back(fmt::format("failure of kind {} at {{}}", i));
    struct Case
    {
        const char* name;
        int linesPerSecond;
        int seconds;
        std::function<void(Logger&, int)> log;
    };
    const Case cases[] = {
        {"17 formats, 200 times in a second", 3400, 1,
         [&](Logger& logger, int i) { logger.error(fmt::runtime(formats[i % 17]), i); }},
        {"17 rotating formats", 1000, 5,
         [&](Logger& logger, int i) { logger.error(fmt::runtime(formats[i % 17]), i); }},
        {"200 rotating formats", 1000, 5,
         [&](Logger& logger, int i) { logger.warning(fmt::runtime(formats[i % 200]), i); }},
        {"17 rotating pre-formatted traces", 1000, 5,
         [](Logger& logger, int i) {
             logger.traceError(fmt::format("inventory size {} exceeds maximum allowed 10000", 10001 + i % 17));
         }},
        {"200 rotating pre-formatted texts", 1000, 5,
         [](Logger& logger, int i) { logger.info(fmt::format("unhandled opcode 0x{:02X}", i % 200)); }},
        {"every text new", 1000, 5, [](Logger& logger, int i) { logger.error(fmt::format("distinct {}", i)); }},
        {"one text", 1000, 5, [](Logger& logger, int) { logger.error("the same failure"); }},
    };
    const int64_t start = g_clock.micros();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logger logger;
        logger.setRepeatsSummarised(true);
        const int total = c.linesPerSecond * c.seconds;
        for (int i = 0; i < total; ++i) {
            g_clock.setMicros(100'000'000 + int64_t(i) * 1'000'000 / c.linesPerSecond);
            c.log(logger, i);
            logger.flushRepeats();
        }
        // A second after the last line every window is over and told.
        g_clock.setMicros(100'000'000 + int64_t(c.seconds + 1) * 1'000'000);
        logger.flushRepeats();

        const auto lines = loggedTexts(logger);
        ASSERT_LT(lines.size(), Logger::kMaxHistory);
        uint64_t written = 0;
        uint64_t counted = 0;
        uint64_t heldBackSummaries = 0;
        for (const std::string& line : lines) {
            if (heldBackSummary(line))
                ++heldBackSummaries;
            else
                ++written;
            if (const auto count = summaryCount(line)) {
                counted += *count;
            } else if (line.find("Logger::traceError") != std::string::npos) {
                EXPECT_NE(line.find("\n\t[C++]: Logger::traceError\n\t"), std::string::npos) << line;
            }
        }
        EXPECT_LE(written, uint64_t(LogFloodFilter::Burst + LogFloodFilter::LinesPerSecond * c.seconds));
        EXPECT_LE(heldBackSummaries, uint64_t(c.seconds + 1));
        // Repeat summaries are among the written lines but stand for the messages they count.
        const uint64_t repeatSummaries = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return summaryCount(line) && !heldBackSummary(line);
        });
        EXPECT_EQ(written - repeatSummaries + counted, uint64_t(total));
        EXPECT_GT(counted, 0u);
    }
    g_clock.setMicros(start);
}

// A start-up that fails in many places at once, then a steady 50 lines a second: every line is
// written in full, as its caller made it, whichever form made it, traces with their frames.
TEST(LoggerFloods, OrdinaryRatesWriteEveryLineInFull)
{
    const int64_t start = g_clock.micros();
    Logger logger;
    logger.setRepeatsSummarised(true);
    std::vector<std::string> expected;
    g_clock.setMicros(200'000'000);
    for (int i = 0; i < LogFloodFilter::Burst; ++i) {
        logger.error("Lua exception: {}", fmt::format("module {} failed", i));
        expected.push_back(fmt::format("ERROR: Lua exception: module {} failed", i));
    }
    for (int i = 0; i < 500; ++i) {
        g_clock.setMicros(200'000'000 + int64_t(i + 1) * 1'000'000 / LogFloodFilter::LinesPerSecond);
        switch (i % 3) {
        case 0:
            logger.error(fmt::format("Client version {} not supported", i));
            expected.push_back(fmt::format("ERROR: Client version {} not supported", i));
            break;
        case 1:
            logger.warning("protected lua call failed: {}", i);
            expected.push_back(fmt::format("WARNING: protected lua call failed: {}", i));
            break;
        default:
            logger.traceError("inventory size {} exceeds maximum allowed 10000", 10000 + i);
            expected.push_back(fmt::format("ERROR: inventory size {} exceeds maximum allowed 10000", 10000 + i));
        }
        logger.flushRepeats();
    }
    g_clock.setMicros(300'000'000);
    logger.flushRepeats();
    g_clock.setMicros(start);

    const auto lines = loggedTexts(logger);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string traced = expected[i] + "\nC++ stack traceback:\n\t[C++]: Logger::traceError\n\t";
        if (lines[i].find("maximum allowed") == std::string::npos) {
            EXPECT_EQ(lines[i], expected[i]);
        } else {
            EXPECT_EQ(lines[i].rfind(traced, 0), 0u) << lines[i];
        }
    }
}

TEST(LoggerFile, LinesAreAppendedToTheLogFile)
{
    testing_support::TempDir dir;
    dir.write("client.log", "earlier\n");
    Logger logger;
    logger.setLogFile((dir / "client.log").string());
    logger.info("first");
    logger.error("second");
    logger.debug("not written");
    EXPECT_EQ(dir.read("client.log"), "earlier\nfirst\nERROR: second\n");
    EXPECT_EQ(loggedTexts(logger), (std::vector<std::string>{"first", "ERROR: second"}));
}

TEST(LoggerFile, FilesLargerThanTheLimitRollOverWhenOpened)
{
    struct Case
    {
        std::uintmax_t size;
        bool rolled;
    };
    const Case cases[] = {{16777215, false}, {16777216, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        testing_support::TempDir dir;
        const auto path = dir / "big.log";
        { std::ofstream(path) << "head"; }
        std::filesystem::resize_file(path, c.size);
        Logger logger;
        logger.setLogFile(path.string());
        logger.info("new line");
        EXPECT_EQ(std::filesystem::exists(dir / "big.log.1"), c.rolled);
        if (c.rolled) {
            EXPECT_EQ(std::filesystem::file_size(dir / "big.log.1"), c.size);
            EXPECT_EQ(dir.read("big.log"), "new line\n");
        } else {
            EXPECT_EQ(std::filesystem::file_size(path), c.size + 9);
        }
        EXPECT_EQ(loggedTexts(logger), std::vector<std::string>{"new line"});
    }
}

// The log file is capped while the program runs: a line that takes it past the limit is the
// last it gets, the next one starts a new file.
TEST(LoggerFile, AFileThatGrowsPastTheLimitRollsOverAtTheNextLine)
{
    testing_support::TempDir dir;
    const auto path = dir / "big.log";
    { std::ofstream(path) << "head"; }
    std::filesystem::resize_file(path, Logger::kMaxLogFileSize);
    Logger logger;
    logger.setLogFile(path.string());
    logger.info("first");
    EXPECT_FALSE(std::filesystem::exists(dir / "big.log.1"));
    logger.info("second");
    EXPECT_EQ(std::filesystem::file_size(dir / "big.log.1"), Logger::kMaxLogFileSize + 6);
    EXPECT_EQ(dir.read("big.log"), "second\n");
}

// A roll-over that fails while the program runs is told once, into the file, which keeps growing.
TEST(LoggerFile, AFailedRollOverWhileRunningIsReportedOnce)
{
    testing_support::TempDir dir;
    const auto path = dir / "big.log";
    { std::ofstream(path) << "head"; }
    std::filesystem::resize_file(path, Logger::kMaxLogFileSize);
    dir.write("big.log.1/keep", "a directory in the way");
    Logger logger;
    logger.setLogFile(path.string());
    for (const char* line : {"first", "second", "third"})
        logger.info(line);
    const auto lines = loggedTexts(logger);
    ASSERT_EQ(lines.size(), 4u);
    const std::string name = path.string();
    const std::string head =
        "ERROR: Unable to roll over log '" + name + "' (16777221 bytes) to '" + name + ".1', so it will keep growing: ";
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(lines[2].substr(0, head.size()), head);
    EXPECT_EQ(lines[3], "third");
    EXPECT_EQ(std::filesystem::file_size(path), Logger::kMaxLogFileSize + 6 + 7 + lines[2].size() + 1 + 6);
}

TEST(LoggerFile, MissingFileIsCreatedSilentlyMissingDirectoryFails)
{
    testing_support::TempDir dir;
    Logger logger;
    logger.setLogFile((dir / "fresh.log").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.log"));
    EXPECT_TRUE(loggedTexts(logger).empty());

    const std::string missing = (dir / "no" / "such" / "dir.log").string();
    logger.setLogFile(missing);
    EXPECT_EQ(loggedTexts(logger), std::vector<std::string>{"ERROR: Unable to save log to '" + missing + "'"});
}

TEST(LoggerFile, FailedRollOverIsReportedIntoTheNewFile)
{
    testing_support::TempDir dir;
    const std::string name = (dir / "big.log").string();
    { std::ofstream(name) << "head"; }
    std::filesystem::resize_file(name, 16777216);
    dir.write("big.log.1/keep", "a directory in the way");
    Logger logger;
    logger.setLogFile(name);
    const auto lines = loggedTexts(logger);
    ASSERT_EQ(lines.size(), 1u);
    const std::string head =
        "ERROR: Unable to roll over log '" + name + "' (16777216 bytes) to '" + name + ".1', so it will keep growing: ";
    EXPECT_EQ(lines[0].substr(0, head.size()), head);
    EXPECT_GT(lines[0].size(), head.size());
    EXPECT_EQ(std::filesystem::file_size(name), 16777216u + lines[0].size() + 1);
}

// When the file cannot be opened either, only that failure is reported.
TEST(LoggerFile, UnopenablePathReportsOnlyTheOpenFailure)
{
    testing_support::TempDir dir;
    dir.write("plain", "not a directory");
    const std::string names[] = {(dir / "plain" / "x.log").string(), dir.path().string()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Logger logger;
        logger.setLogFile(name);
        EXPECT_EQ(loggedTexts(logger), std::vector<std::string>{"ERROR: Unable to save log to '" + name + "'"});
    }
}

TEST(LoggerFile, Utf8NameIsOpenedUnderItsLatin1Form)
{
    testing_support::TempDir dir;
    Logger logger;
    logger.setLogFile((dir / "caf\xC3\xA9.log").string());
    logger.info("accent");
    EXPECT_EQ(dir.read("caf\xE9.log"), "accent\n");
}

// A second log file takes over from the first: the first keeps what was written to it, and the
// file output goes on into the second.
TEST(LoggerFile, SecondLogFileReplacesTheFirst)
{
    testing_support::TempDir dir;
    Logger logger;
    logger.setLogFile((dir / "one.log").string());
    logger.info("to one");
    logger.setLogFile((dir / "two.log").string());
    logger.info("to two");
    EXPECT_EQ(dir.read("one.log"), "to one\n");
    EXPECT_EQ(dir.read("two.log"), "to two\n");
}

TEST(LoggerFatal, FatalWritesItsLineAndEndsTheProcessWithMinusOne)
{
    testing_support::TempDir dir;
    const std::string file = (dir / "fatal.log").string();
    const auto result = testing_support::runInChild([&] {
        g_logger.setLogFile(file);
        g_logger.info("before");
        g_logger.fatal("cannot go on");
        g_logger.info("never reached");
    });
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.output, "before\nFATAL ERROR: cannot go on\n");
    EXPECT_EQ(dir.read("fatal.log"), "before\nFATAL ERROR: cannot go on\n");
}

// A fatal line from a pool thread ends the process without the static destructors, whose pool
// would wait for the very thread that logged it. The "threadsafe" style runs the statement in a
// fresh process, so the pool's threads are started there and not inherited from a fork.
TEST(LoggerFatalDeathTest, FatalFromAPoolThreadEndsWithoutWaitingForThePool)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20); // a hang ends by SIGALRM, not with the expected status
            static WorkerPool pool(2);
            pool.submit([] { g_logger.fatal("from the pool"); }).wait();
        },
        testing::ExitedWithCode(255), "");
}

// Off the logic thread a fatal line only posts itself: its caller goes on, and the process
// ends when the logic thread polls.
TEST(LoggerFatalDeathTest, FatalFromAnotherThreadEndsTheProcessAtTheLogicThreadsPoll)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            if (g_dispatcher.bufferCount() == 0)
                g_dispatcher.init();
            g_eventThreadId = static_cast<int16_t>(stdext::getThreadId());
            bool wentOn = false;
            std::thread other([&] {
                g_logger.fatal("raised elsewhere");
                wentOn = true;
            });
            other.join();
            if (wentOn)
                std::fprintf(stderr, "the caller went on\n");
            g_dispatcher.poll();
            std::fprintf(stderr, "still running after the poll\n");
        },
        testing::ExitedWithCode(255), "^the caller went on\n$");
}
