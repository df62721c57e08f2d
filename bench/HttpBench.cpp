// One 50 MB file from a local nginx, plain and over TLS: fetched by an HttpSession in this process,
// and by a process of its own (the probe) beside `curl -o /dev/null` on the same URL, each with its
// peak resident memory. The file is generated; nginx, the certificates and the ports are made here.

#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <asio.hpp>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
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

// Runs the program to its end under the time program, which reports the peak resident memory of
// its child alone (a child spawned from here would inherit this process's own peak). KiB, or -1
// when the program failed.
long runMeasured(const std::vector<std::string>& program, const std::filesystem::path& report)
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
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(report);
    long kib = -1;
    in >> kib;
    return kib;
}

void processGet(benchmark::State& state, bool curl)
{
    const bool tls = state.range(0) != 0;
    const std::string url = server().url(tls);
    std::vector<std::string> args = curl ? std::vector<std::string>{"/usr/bin/curl",
                                                                    "-s",
                                                                    "-f",
                                                                    "-o",
                                                                    "/dev/null",
                                                                    "--cacert",
                                                                    server().certificates.authority.string(),
                                                                    url}
                                         : std::vector<std::string>{HTTP_GET_PROBE, url};
    long peak = 0;
    for (auto _ : state) {
        const long rss = runMeasured(args, server().directory / "rss.txt");
        if (rss < 0) {
            state.SkipWithError("the fetch failed");
            return;
        }
        peak = std::max(peak, rss);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize));
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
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

} // namespace
