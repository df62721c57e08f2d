#pragma once

#include <string>

// The program's own crash handler: once started it catches SIGSEGV, SIGABRT, SIGBUS, SIGFPE and
// SIGILL, writes one report (the signal and a native backtrace) into its database directory, names
// the report's path on standard error and lets the signal end the process. Reports stay on disk;
// nothing is sent anywhere. Process-wide: started and closed on the main thread; the handler
// itself may run on any thread.
class CrashReporter
{
public:
    struct Options
    {
        std::string databasePath;
        std::string environment;
        // The client build stamp; empty when there is none.
        std::string release;
    };

    // Creates the database directory and installs the handlers; false when either fails.
    static bool start(const Options& options);
    // Restores the handlers found at start; does nothing when not started.
    static void close();
    static bool isStarted();

    // Ends the process at once with SIGABRT, which a started reporter records.
    [[noreturn]] static void crashForTest();
};
