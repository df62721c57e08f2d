// WebSocket receive throughput on loopback: a server of the "ws" package for node sends a run of
// binary frames of 16 B or 64 KiB as fast as its socket takes them, to three receivers in turn:
// - the package's own client, in one node process that stays up for every round (started on a
//   signal, so it is warm after the first);
// - a WebsocketSession on an I/O context of this thread (the session alone);
// - a session opened by a script through "g_http", whose "onWsMessage" counts each message as it
//   reaches the script (end to end: the HTTP thread, the dispatcher event and the push into Lua),
//   with this thread polling g_dispatcher as the logic thread does.
// Each receiver is timed from its first message to its last (the rates count the bytes after the
// first message); the node client stops reading for the session's pause once open, so both take
// their first message from a stream that has waited as long. Untimed rounds warm all three up;
// each iteration then runs one round of each, in an order that rotates, and the counters are the
// medians of the rounds: both rates over the node client's, and the goals. With BENCH_ROUNDS set
// in the environment, each round's rate goes to standard error.

#include "bench/BenchQuick.h"
#include "engine/core/EventDispatcher.h"
#include "engine/net/Http.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/WebsocketSession.h"
#include "engine/script/LuaInterface.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

// The optimiser sees a null pointer on a path of asio's scheduler that the library never takes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#pragma GCC diagnostic pop
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The server writes the frames itself, many to a write, so that even 16-byte messages come as fast
// as a receiver takes them and the server is never the one being measured.
constexpr const char* ServerScript = R"(
const http = require('http');
const { WebSocketServer } = require('ws');
const [size, count] = process.argv.slice(2).map(Number);
const header = size < 126 ? Buffer.from([0x82, size])
  : size < 65536 ? Buffer.from([0x82, 126, size >> 8, size & 255])
  : Buffer.concat([Buffer.from([0x82, 127]), Buffer.from(BigInt(size).toString(16).padStart(16, '0'), 'hex')]);
const frame = Buffer.concat([header, Buffer.alloc(size, 0x61)]);
const perWrite = Math.max(1, Math.floor((1 << 20) / frame.length));
const batch = Buffer.concat(Array(perWrite).fill(frame));
const server = http.createServer();
const sockets = new WebSocketServer({ server });
sockets.on('connection', (socket) => {
  const raw = socket._socket;
  let sent = 0;
  const pump = () => {
    while (sent < count) {
      const frames = Math.min(perWrite, count - sent);
      sent += frames;
      const more = raw.write(frames === perWrite ? batch : batch.subarray(0, frames * frame.length));
      if (!more) { raw.once('drain', pump); return; }
    }
  };
  pump();
  socket.on('error', () => {});
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port + ' ready'));
)";

// Each SIGUSR2 starts one round: a connection, timed from its first message to its last. Its
// socket stops reading for the session's pause once open, so that both start on a stream that
// has been waiting as long and the bytes waiting in the buffers are a head start for neither.
constexpr const char* ClientScript = R"(
const WebSocket = require('ws');
const [url, count, pause] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
let round = 0;
process.on('SIGUSR2', () => {
  const id = ++round;
  const socket = new WebSocket(url);
  let got = 0;
  let first = 0n;
  socket.on('open', () => {
    socket._socket.pause();
    setTimeout(() => socket._socket.resume(), pause);
  });
  socket.on('message', () => {
    if (got++ === 0) first = process.hrtime.bigint();
    if (got === count) {
      const elapsed = process.hrtime.bigint() - first;
      socket.terminate();
      console.log('round ' + id + ' elapsed ' + elapsed + ' ns');
    }
  });
  socket.on('error', (error) => console.log('round ' + id + ' failed ' + error.message));
});
setInterval(() => {}, 1 << 30);
console.log('client ready');
)";

// The script side: counts what arrives and notes the first and the last message and the end.
constexpr const char* ScriptHandlers = R"(
bench = {count = 0, bytes = 0, target = 0}
function g_http.onWsMessage(id, message)
  local b = bench
  b.count = b.count + 1
  b.bytes = b.bytes + #message
  if b.count == 1 then benchNote('first', 0) end
  if b.count == b.target then
    benchNote('last', b.bytes)
    g_http.wsClose(id)
  end
end
function g_http.onWsError(id, message) benchNote('error', 0) end
function g_http.onWsClose(id, message) benchNote('closed', 0) end
)";

// Node's client is still speeding up over its first rounds.
const int WarmUpRounds = benchquick::pick(3, 1);

struct Run
{
    size_t payload;
    size_t count;
};

Run runFor(int64_t payload)
{
    // About 100 MB of 64 KiB frames, a million 16-byte frames (a hundredth of each in the short run).
    const size_t count = payload > 1000 ? 1600 : 1000000;
    return Run{static_cast<size_t>(payload), benchquick::pick(count, count / 100)};
}

// The bytes timed: every message after the first.
double timedBytes(const Run& run)
{
    return static_cast<double>(run.payload * (run.count - 1));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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

// The node client, started once and driven round by round.
class NodeClient
{
public:
    NodeClient(const testing_support::TempDir& directory, const std::string& url, size_t count)
        : m_process("/usr/bin/node",
                    {(directory.path() / "client.js").string(), url, std::to_string(count),
                     std::to_string(WebsocketSession::ReadPauseMilliseconds)},
                    directory.path())
    {
        m_ready = m_process.waitForOutput("client ready");
    }
    bool ready() const { return m_ready; }

    std::optional<double> roundSeconds()
    {
        const std::string tag = "round " + std::to_string(++m_round) + " ";
        if (!m_process.signal(SIGUSR2))
            return std::nullopt;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        for (;;) {
            const std::string& output = m_process.output();
            const size_t at = output.find(tag);
            if (at != std::string::npos && output.find(" ns", at) != std::string::npos) {
                if (output.compare(at + tag.size(), 8, "elapsed ") != 0)
                    return std::nullopt;
                return std::stod(output.substr(at + tag.size() + 8)) / 1e9;
            }
            if (at != std::string::npos && output.find('\n', at) != std::string::npos)
                return std::nullopt;
            if (Clock::now() > deadline || !m_process.readFor(std::chrono::milliseconds(100)))
                return std::nullopt;
        }
    }

private:
    testing_support::SpawnedProcess m_process;
    bool m_ready = false;
    int m_round = 0;
};

// Seconds from the session's first message to its last, or nothing when it did not get them all.
std::optional<double> sessionSeconds(const std::string& url, size_t count)
{
    asio::io_context context;
    const bool readWriteTimeout = false;
    size_t messages = 0;
    bool ended = false;
    Clock::time_point first;
    Clock::time_point last;
    std::shared_ptr<WebsocketSession> session;
    session = std::make_shared<WebsocketSession>(
        context, url, 30, readWriteTimeout, [&](WebsocketCallbackType type, std::string_view text) {
            if (type == WebsocketCallbackType::Message) {
                benchmark::DoNotOptimize(text.data());
                if (++messages == 1)
                    first = Clock::now();
                if (messages == count) {
                    last = Clock::now();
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
    return std::chrono::duration<double>(last - first).count();
}

// What the script side noted in its round.
struct ScriptRound
{
    Clock::time_point first;
    Clock::time_point last;
    double bytes = 0;
    bool failed = false;
    bool closed = false;
};
ScriptRound g_scriptRound;

int benchNote(lua_State* L)
{
    const std::string_view what = luaL_checkstring(L, 1);
    if (what == "first")
        g_scriptRound.first = Clock::now();
    else if (what == "last") {
        g_scriptRound.last = Clock::now();
        g_scriptRound.bytes = luaL_checknumber(L, 2);
    } else if (what == "error")
        g_scriptRound.failed = true;
    else if (what == "closed")
        g_scriptRound.closed = true;
    return 0;
}

// A script state with "g_http" over a manager of its own on its own HTTP thread.
class ScriptSide
{
public:
    ScriptSide()
    {
        g_lua.init();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        m_http = std::make_unique<Http>();
        netbindings::registerHttpManager(*m_http);
        lua_register(g_lua.getLuaState(), "benchNote", benchNote);
        m_ready = run(ScriptHandlers);
        m_http->init();
    }
    ~ScriptSide()
    {
        m_http->terminate();
        g_dispatcher.poll();
        m_http.reset();
        g_lua.closeState();
    }
    bool ready() const { return m_ready; }

    // Seconds from the script's first message to its last, or nothing when a byte went missing.
    std::optional<double> roundSeconds(const std::string& url, const Run& run)
    {
        g_scriptRound = {};
        if (!this->run("bench.count = 0 bench.bytes = 0 bench.target = " + std::to_string(run.count) +
                       " g_http.ws('" + url + "', 30)"))
            return std::nullopt;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (!g_scriptRound.closed && Clock::now() < deadline)
            g_dispatcher.poll();
        if (!g_scriptRound.closed || g_scriptRound.failed ||
            g_scriptRound.bytes != static_cast<double>(run.payload * run.count))
            return std::nullopt;
        return std::chrono::duration<double>(g_scriptRound.last - g_scriptRound.first).count();
    }

private:
    static bool run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@bench.lua");
        return g_lua.safeCall(0, 0) == 0;
    }

    std::unique_ptr<Http> m_http;
    bool m_ready = false;
};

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
    NodeClient node(directory, url, run.count);
    ScriptSide script;
    if (!node.ready() || !script.ready()) {
        state.SkipWithError("the node client or the script side did not start");
        return;
    }

    // The receivers in turn: the node client, the session alone, the script.
    const char* const names[] = {"node", "session", "script"};
    std::vector<double> rounds[3];
    // Runs the receiver's round and keeps its time unless `warmUp`; false when it lost messages.
    const auto round = [&](int receiver, bool warmUp) {
        const std::optional<double> seconds = receiver == 0   ? node.roundSeconds()
                                              : receiver == 1 ? sessionSeconds(url, run.count)
                                                              : script.roundSeconds(url, run);
        if (!seconds)
            return false;
        if (!warmUp)
            rounds[receiver].push_back(*seconds);
        if (std::getenv("BENCH_ROUNDS"))
            std::fprintf(stderr, "%s %s %.1f MB/s\n", names[receiver], warmUp ? "warm-up" : "timed",
                         timedBytes(run) / *seconds / 1e6);
        return true;
    };
    for (int warmUp = 0; warmUp < WarmUpRounds * 3; ++warmUp) {
        if (!round(warmUp % 3, true)) {
            state.SkipWithError("a receiver did not get every message");
            return;
        }
    }
    int turn = 0;
    for (auto _ : state) {
        for (int step = 0; step < 3; ++step) {
            if (!round((turn + step) % 3, false)) {
                state.SkipWithError("a receiver did not get every message");
                return;
            }
        }
        ++turn;
        state.SetIterationTime(rounds[1].back());
    }
    const double bytes = timedBytes(run);
    const double nodeSeconds = median(rounds[0]);
    const double sessionSecondsMedian = median(rounds[1]);
    const double scriptSeconds = median(rounds[2]);
    state.counters["ws_MBps"] = bytes / nodeSeconds / 1e6;
    state.counters["session_MBps"] = bytes / sessionSecondsMedian / 1e6;
    state.counters["script_MBps"] = bytes / scriptSeconds / 1e6;
    state.counters["ratio"] = nodeSeconds / sessionSecondsMedian;
    state.counters["script_ratio"] = nodeSeconds / scriptSeconds;
    state.counters["goal"] = state.range(0) > 1000 ? 1.0 : 0.5;
    if (state.range(0) > 1000)
        state.counters["script_goal"] = 1.2;
}
BENCHMARK(BM_WebsocketReceive)
    ->Arg(16)
    ->Arg(65536)
    ->ArgName("payload")
    ->UseManualTime()
    ->Iterations(benchquick::pick(9, 1))
    ->Unit(benchmark::kMillisecond);

} // namespace
