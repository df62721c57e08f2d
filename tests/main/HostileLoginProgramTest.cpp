// Whole-program tests of the web login against a login server that misbehaves: a TLS server of the
// test on 127.0.0.1, trusted through the test's own certificate authority.
#include "tests/main/ProgramSupport.h"
#include "tests/support/HostileTlsPeer.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

using namespace program_test;
using testing_support::HostileTlsPeer;
using Clock = std::chrono::steady_clock;

// Logins to a server that answers a head and then one body byte every 5 s each held a thread of
// the worker pool, which also runs the logic loop: with as many of them as the pool has threads
// the logic loop never ran (no timer, no message), and a SIGTERM waited for the logins. The ticks
// go on beside them, and the signal ends the program at once without a login outcome.
TEST(HostileLoginProgram, SlowLoginsLeaveTheTicksRunningAndTheSignalAnswered)
{
    testing_support::TempDir dir;
    const testing_support::TestCertificates certificates(dir / "certificates");
    const testing_support::ScopedVariable trust("SSL_CERT_FILE", certificates.authority.string());
    HostileTlsPeer slow(certificates.leafCertificate, certificates.leafKey, [](HostileTlsPeer::Connection& connection) {
        if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"))
            return;
        while (!connection.waitForStop(std::chrono::seconds(5)) && connection.write(" ")) {
        }
    });
    // More than the worker pool's threads on any machine (it has at most 12).
    constexpr int Logins = 13;
    dir.write("work/init.lua", std::string(SayFunction) +
                                   "local ticks = 0\n"
                                   "g_dispatcher.cycleEvent(function() ticks = ticks + 1 say('tick ' .. ticks) end, "
                                   "250)\n"
                                   "EnterGame = {loginSuccess = function() say('login outcome') end,\n"
                                   "             loginFailed = function() say('login outcome') end}\n"
                                   "for i = 1, " +
                                   std::to_string(Logins) +
                                   " do\n"
                                   "  LoginHttp.create():httpLogin('127.0.0.1', '/login', " +
                                   std::to_string(slow.port()) +
                                   ", 'e@x.org', 'pw', i, false)\n"
                                   "end\n");
    testing_support::SpawnedProcess child(programPath(), {}, dir / "work");
    ASSERT_TRUE(slow.waitForRequests(1, std::chrono::seconds(60))) << child.output();

    // The arrival of every tick said from now on, until ten have come, while the logins wait.
    std::vector<Clock::time_point> ticks;
    size_t seen = child.output().size();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (ticks.size() < 10 && Clock::now() < deadline) {
        child.readFor(std::chrono::milliseconds(20));
        for (size_t at = child.output().find("tick ", seen); at != std::string::npos;
             at = child.output().find("tick ", seen)) {
            ticks.push_back(Clock::now());
            seen = at + 5;
        }
    }
    ASSERT_EQ(ticks.size(), 10u) << child.output();
    Clock::duration longest{};
    for (size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    EXPECT_LT(longest, std::chrono::seconds(2));
    EXPECT_TRUE(slow.waitForRequests(Logins, std::chrono::seconds(30)));

    ASSERT_TRUE(child.signal(SIGTERM));
    const Clock::time_point signalled = Clock::now();
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(30)), 0) << child.output();
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(count(child.output(), "login outcome"), 0u) << child.output();
}
