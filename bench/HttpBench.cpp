// One 50 MB file from a local nginx, plain and over TLS: fetched by an HttpSession in this process,
// and by a process of its own (the probe) beside `curl -o /dev/null` on the same URL, each with its
// peak resident memory and CPU time; the last benchmark prints the probe's peak over the body size
// and its CPU time over curl's, beside their goals. The file is generated; nginx, the certificates
// and the ports are made here.

#include "bench/BenchQuick.h"
#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t FileSize = 50u * 1000 * 1000;
// The probe's peak may be this many times the body; its CPU time this many times curl's.
constexpr double PeakGoal = 1.5;
constexpr double CpuGoal = 1.1;

struct Server
{
    Server() : certificates(directory / "certificates")
    {
        std::string bytes(FileSize, '\0');
        uint32_t state = 1;
        for (char& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        directory.write("www/file.bin", bytes);
        setenv("SSL_CERT_FILE", certificates.authority.c_str(), 1);
        const testing_support::LocalNginx::Tls tls{certificates.leafCertificate, certificates.leafKey};
        nginx = std::make_unique<testing_support::LocalNginx>(directory / "nginx", directory / "www", &tls);
    }

    std::string url(bool tls) const
    {
        return tls ? "https://localhost:" + std::to_string(nginx->tlsPort()) + "/file.bin"
                   : "http://127.0.0.1:" + std::to_string(nginx->plainPort()) + "/file.bin";
    }

    testing_support::TempDir directory;
    testing_support::TestCertificates certificates;
    std::unique_ptr<testing_support::LocalNginx> nginx;
};

Server& server()
{
    static Server instance;
    return instance;
}

void BM_HttpSessionGet(benchmark::State& state)
{
    const std::string url = server().url(state.range(0) != 0);
    for (auto _ : state) {
        asio::io_context context;
        auto result = std::make_shared<HttpResult>();
        const bool readWriteTimeout = false;
        auto session = std::make_shared<HttpSession>(context, url, "bench", readWriteTimeout,
                                                     std::unordered_map<std::string, std::string>{}, 30, false, true,
                                                     result, [](const HttpResultPtr&) {});
        session->start();
        session.reset();
        context.run();
        if (!result->error.empty() || result->response.size() != FileSize) {
            state.SkipWithError(result->error.c_str());
            return;
        }
        benchmark::DoNotOptimize(result->response.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
}
BENCHMARK(BM_HttpSessionGet)->Arg(0)->Arg(1)->ArgName("tls")->Unit(benchmark::kMillisecond)->UseRealTime();

struct Measured
{
    // Peak resident memory in KiB, -1 when the program failed; user plus system CPU seconds.
    long peakKiB = -1;
    double cpuSeconds = 0;
};

// Runs the program to its end under the time program, which reports the peak resident memory of
// its child alone (a child spawned from here would inherit this process's own peak). The CPU time
// comes from the kernel's account of the time program and its child, to the microsecond: the
// report's own figures are in hundredths of a second, coarser than the difference measured.
Measured runMeasured(const std::vector<std::string>& program, const std::filesystem::path& report)
{
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
    args.insert(args.end(), program.begin(), program.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::ifstream in(report);
    Measured measured;
    in >> measured.peakKiB;
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    measured.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return measured;
}

std::vector<std::string> fetchCommand(bool curl, const std::string& url)
{
    if (curl)
        return {"/usr/bin/curl", "-s", "-f", "-o", "/dev/null", "--cacert", server().certificates.authority.string(),
                url};
    return {HTTP_GET_PROBE, url};
}

void processGet(benchmark::State& state, bool curl)
{
    const bool tls = state.range(0) != 0;
    const std::string url = server().url(tls);
    const std::vector<std::string> args = fetchCommand(curl, url);
    long peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        const Measured measured = runMeasured(args, server().directory / "rss.txt");
        if (measured.peakKiB < 0) {
            state.SkipWithError("the fetch failed");
            return;
        }
        peak = std::max(peak, measured.peakKiB);
        cpu += measured.cpuSeconds;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
}

void BM_ProbeProcessGet(benchmark::State& state)
{
    processGet(state, false);
}
void BM_CurlProcessGet(benchmark::State& state)
{
    processGet(state, true);
}
BENCHMARK(BM_ProbeProcessGet)->Arg(0)->Arg(1)->ArgName("tls")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlProcessGet)->Arg(0)->Arg(1)->ArgName("tls")->Unit(benchmark::kMillisecond)->UseRealTime();

// The probe and curl in turns on the same URL: the probe's peak over the body's size, and the
// probe's CPU time over curl's.
void BM_ProbeOverCurl(benchmark::State& state)
{
    const std::string url = server().url(state.range(0) != 0);
    long probePeak = 0;
    double probeCpu = 0;
    double curlCpu = 0;
    for (auto _ : state) {
        const Measured probe = runMeasured(fetchCommand(false, url), server().directory / "probe.txt");
        const Measured curl = runMeasured(fetchCommand(true, url), server().directory / "curl.txt");
        if (probe.peakKiB < 0 || curl.peakKiB < 0) {
            state.SkipWithError("a fetch failed");
            return;
        }
        probePeak = std::max(probePeak, probe.peakKiB);
        probeCpu += probe.cpuSeconds;
        curlCpu += curl.cpuSeconds;
    }
    state.counters["peak_over_body"] = static_cast<double>(probePeak) * 1024.0 / static_cast<double>(FileSize);
    state.counters["peak_goal"] = PeakGoal;
    state.counters["cpu_over_curl"] = curlCpu > 0 ? probeCpu / curlCpu : 0;
    state.counters["cpu_goal"] = CpuGoal;
}
BENCHMARK(BM_ProbeOverCurl)->Arg(0)->Arg(1)->ArgName("tls")->Iterations(benchquick::pick(8, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
