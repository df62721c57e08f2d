// WebSocket receive throughput on loopback: a server of the "ws" package for node sends a run of
// binary frames of 16 B or 64 KiB as fast as its socket takes them, once to a WebsocketSession on
// an I/O context of this thread and once to the package's own client in a node process. Each is
// timed from its open to its last message; the counters give both rates, the session's over the
// client's, and the goal beside it.

#include "engine/net/WebsocketSession.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

// The optimiser sees a null pointer on a path of asio's scheduler that the library never takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char* ServerScript = R"(
const http = require('http');
const { WebSocketServer } = require('ws');
const [size, count] = process.argv.slice(2).map(Number);
const payload = Buffer.alloc(size, 0x61);
const server = http.createServer();
const sockets = new WebSocketServer({ server });
sockets.on('connection', (socket) => {
  let sent = 0;
  const pump = () => {
    while (sent < count) {
      socket.send(payload, { binary: true });
      ++sent;
      if (socket.bufferedAmount > (8 << 20)) { socket._socket.once('drain', pump); return; }
    }
  };
  pump();
  socket.on('error', () => {});
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port + ' ready'));
)";

constexpr const char* ClientScript = R"(
const WebSocket = require('ws');
const [url, count] = [process.argv[2], Number(process.argv[3])];
const socket = new WebSocket(url);
let got = 0;
let start = 0n;
socket.on('open', () => { start = process.hrtime.bigint(); });
socket.on('message', (data) => {
  if (++got === count) {
    console.log('elapsed ' + (process.hrtime.bigint() - start) + ' ns');
    socket.terminate();
    process.exit(0);
  }
});
)";

struct Run
{
    size_t payload;
    size_t count;
};

Run runFor(int64_t payload)
{
    // About 100 MB of 64 KiB frames, a million 16-byte frames.
    return payload > 1000 ? Run{static_cast<size_t>(payload), 1600} : Run{static_cast<size_t>(payload), 1000000};
}

struct NodeServer
{
    NodeServer(const testing_support::TempDir& directory, const Run& run)
        : process("/usr/bin/node",
                  {(directory.path() / "server.js").string(), std::to_string(run.payload), std::to_string(run.count)},
                  directory.path())
    {
        if (process.waitForOutput(" ready")) {
            const size_t at = process.output().find("port ");
            port = process.output().substr(at + 5, process.output().find(' ', at + 5) - at - 5);
        }
    }
    testing_support::SpawnedProcess process;
    std::string port;
};

// Seconds from the session's open to its last message, or nothing when it did not get them all.
std::optional<double> sessionSeconds(const std::string& url, size_t count)
{
    asio::io_context context;
    const bool readWriteTimeout = false;
    size_t messages = 0;
    bool ended = false;
    std::chrono::steady_clock::time_point opened;
    std::chrono::steady_clock::time_point last;
    std::shared_ptr<WebsocketSession> session;
    session = std::make_shared<WebsocketSession>(
        context, url, 30, readWriteTimeout, [&](WebsocketCallbackType type, const std::string& text) {
            if (type == WebsocketCallbackType::Open)
                opened = std::chrono::steady_clock::now();
            if (type == WebsocketCallbackType::Message) {
                benchmark::DoNotOptimize(text.data());
                if (++messages == count) {
                    last = std::chrono::steady_clock::now();
                    session->close();
                }
            }
            if (type == WebsocketCallbackType::Close)
                ended = true;
        });
    session->start();
    while (!ended)
        context.run_one();
    session.reset();
    if (messages < count)
        return std::nullopt;
    return std::chrono::duration<double>(last - opened).count();
}

std::optional<double> nodeClientSeconds(const testing_support::TempDir& directory, const std::string& url,
                                        size_t count)
{
    testing_support::SpawnedProcess client("/usr/bin/node",
                                           {(directory.path() / "client.js").string(), url, std::to_string(count)},
                                           directory.path());
    if (client.waitForExit(std::chrono::seconds(120)) != 0)
        return std::nullopt;
    const size_t at = client.output().find("elapsed ");
    if (at == std::string::npos)
        return std::nullopt;
    return std::stod(client.output().substr(at + 8)) / 1e9;
}

void BM_WebsocketReceive(benchmark::State& state)
{
    const Run run = runFor(state.range(0));
    const testing_support::TempDir directory;
    directory.write("server.js", ServerScript);
    directory.write("client.js", ClientScript);
    setenv("NODE_PATH", "/usr/share/nodejs", 1);
    const NodeServer server(directory, run);
    if (server.port.empty()) {
        state.SkipWithError("the node server did not start");
        return;
    }
    const std::string url = "ws://127.0.0.1:" + server.port + "/";
    const double bytes = static_cast<double>(run.payload * run.count);
    double sessionTotal = 0;
    double nodeTotal = 0;
    for (auto _ : state) {
        const std::optional<double> session = sessionSeconds(url, run.count);
        const std::optional<double> node = nodeClientSeconds(directory, url, run.count);
        if (!session || !node) {
            state.SkipWithError("a receiver did not get every message");
            return;
        }
        state.SetIterationTime(*session);
        sessionTotal += *session;
        nodeTotal += *node;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["session_MBps"] = bytes * iterations / sessionTotal / 1e6;
    state.counters["ws_MBps"] = bytes * iterations / nodeTotal / 1e6;
    state.counters["ratio"] = nodeTotal / sessionTotal;
    state.counters["goal"] = state.range(0) > 1000 ? 1.0 : 0.5;
}
BENCHMARK(BM_WebsocketReceive)
    ->Arg(16)
    ->Arg(65536)
    ->ArgName("payload")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
