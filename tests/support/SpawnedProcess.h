#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A program started by a test, with its standard output and error captured together in one pipe.
// The test thread owns it; the destructor kills a child that is still running, with what it started
// in its process group, and reaps it. The child leads a process group of its own and ends with the
// thread that started it, however the test process ends (killed, or failing where no destructor
// runs); what it started in its group ends then too, as long as the child itself was not reaped.
class SpawnedProcess
{
public:
    // A child started with a report pipe finds its write end open on this descriptor. The pipe
    // stays apart from the output, so what the child reports there cannot mix with its messages.
    static constexpr int ReportDescriptor = 3;
    enum class ReportPipe { Without, With };

    // `programName` is what the child sees as its own name; empty stands for `program`.
    SpawnedProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::filesystem::path& workingDirectory, const std::string& programName = {},
                   ReportPipe reportPipe = ReportPipe::Without);
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool signal(int number) const;

    // Reads output until `text` has appeared or the deadline passes; true when it appeared.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Reads all output and waits for the exit; the exit status (0-255), or nothing when the child
    // did not exit normally before the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // After waitForExit: the signal that ended the child, or nothing when it exited or still runs.
    std::optional<int> terminatingSignal() const;

    // Reads what output arrives within `timeout`, for callers that wait on other events as well;
    // false once the output has ended.
    bool readFor(std::chrono::milliseconds timeout) { return readSome(timeout); }

    const std::string& output() const { return m_output; }

    // Reads the report pipe until a whole line has come or the deadline passes; the line without
    // its end, or nothing when none came (no pipe, the pipe closed early, or time ran out).
    std::optional<std::string> waitForReportLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    // Reads what is available within `timeout`; false at end of output.
    bool readSome(std::chrono::milliseconds timeout);
    // Ends and reaps the process that ends the child's group when the test process ends.
    void stopKeeper();

    pid_t m_pid = -1;
    pid_t m_keeper = -1;
    int m_outputFd = -1;
    int m_reportFd = -1;
    std::string m_report;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_output;
};

} // namespace testing_support
