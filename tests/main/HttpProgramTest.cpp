// Whole-program test of g_http: the HTTP thread runs from before the start script to the end.
#include "engine/net/HttpHead.h"
#include "engine/net/WebsocketHandshake.h"
#include "tests/main/ProgramSupport.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using testing_support::LocalNginx;
using testing_support::SpawnedProcess;
using testing_support::TempDir;
using namespace program_test;

namespace {

// A socket listening on 127.0.0.1 that never accepts: connections complete in its backlog and
// then hear nothing.
class SilentListener
{
public:
    SilentListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 16) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    uint16_t port() const { return m_port; }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// A WebSocket server on 127.0.0.1 for one client: after the opening handshake it writes numbered
// 64 KiB text frames (the number in the first ten bytes, from 1) as fast as the socket takes them,
// until the client goes or the peer is destroyed.
class FloodingWebsocketPeer
{
public:
    FloodingWebsocketPeer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 1) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FloodingWebsocketPeer()
    {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        const int client = m_client.exchange(-1);
        if (client >= 0)
            shutdown(client, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
        if (client >= 0)
            close(client);
    }
    uint16_t port() const { return m_port; }
    uint64_t framesWritten() const { return m_frames; }

private:
    static constexpr uint64_t PayloadBytes = 64 * 1024;

    void serve()
    {
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        m_client = client;
        std::string request;
        char chunk[4096];
        while (httphead::findEnd(request) == std::string::npos) {
            const ssize_t got = recv(client, chunk, sizeof chunk, 0);
            if (got <= 0)
                return;
            request.append(chunk, static_cast<size_t>(got));
        }
        const size_t at = request.find("Sec-WebSocket-Key: ");
        if (at == std::string::npos)
            return;
        const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
        std::string bytes = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " +
                            websockethandshake::acceptFor(key) + "\r\n\r\n";
        // Final text frames with a 64-bit length, written sixteen to a write.
        for (uint64_t number = 1; !m_stopping;) {
            for (int i = 0; i < 16; ++i, ++number) {
                bytes += "\x81\x7F";
                for (int shift = 56; shift >= 0; shift -= 8)
                    bytes += static_cast<char>(PayloadBytes >> shift & 0xFF);
                char head[16];
                std::snprintf(head, sizeof head, "%010llu", static_cast<unsigned long long>(number));
                bytes += head;
                bytes.append(PayloadBytes - 10, 'w');
            }
            if (!writeAll(client, bytes))
                return;
            m_frames += 16;
            bytes.clear();
        }
    }
    static bool writeAll(int client, const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t wrote = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            sent += static_cast<size_t>(wrote);
        }
        return true;
    }

    int m_listener = -1;
    std::atomic<int> m_client{-1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_frames{0};
    std::thread m_thread;
};

// The resident memory of a process, in KiB; 0 once it has gone.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

// A download started by the start script is read back under "/downloads"; a request still waiting
// at exit neither holds the program up nor reports anything.
TEST(HttpProgram, DownloadsReadBackAndAPendingRequestEndsWithTheProgram)
{
    TempDir dir;
    dir.write("www/a.bin", "payload");
    const LocalNginx nginx(dir / "server", dir / "www");
    const SilentListener silent;
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.plainPort()) + "/a.bin";
    const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silent.port()) + "/";
    dir.write("work/init.lua", std::string(SayFunction) +
                                   "g_http.onDownload = function(id, url, err, path, crc)\n"
                                   "  say('download ' .. id .. ' [' .. err .. '] ' .. path)\n"
                                   "  say('read ' .. g_resources.readFileContents('/downloads/pics/a.bin'))\n"
                                   "  say('pending ' .. g_http.get('" +
                                   silentUrl +
                                   "', 60))\n"
                                   "  g_app.exit()\n"
                                   "end\n"
                                   "g_http.onGet = function() say('late onGet') end\n"
                                   "say('started ' .. g_http.download('" +
                                   url + "', '/pics/a.bin', 5))\n");
    const auto start = std::chrono::steady_clock::now();
    SpawnedProcess child(programPath(), {}, dir / "work");
    const std::optional<int> status = child.waitForExit();
    EXPECT_EQ(status, 0) << child.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    const std::string output = withoutGraphicsLog(child.output());
    EXPECT_TRUE(appearInOrder(output, {"started 1\n", "download 1 [] /pics/a.bin\n", "read payload\n", "pending 2\n"}));
    EXPECT_EQ(count(output, "late onGet"), 0u) << output;
}

// A server that writes frames far faster than the script's handler takes them (about 1 ms each):
// the session stops reading while the messages waiting for the script pass their budget, so the
// memory stays put, a cycle event keeps its turns, every message arrives in order, and SIGTERM is
// answered within 2 s. Unbounded, the messages took gigabytes within seconds and no timer ran.
TEST(HttpProgram, AWebsocketFloodIntoASlowHandlerKeepsTheTicksTheMemoryAndTheSignal)
{
    TempDir dir;
    writeGameSetup(dir);
    const FloodingWebsocketPeer peer;
    dir.write("work/init.lua", std::string(SayFunction) +
                                   "local count, wrong, lastTick, longest = 0, 0, nil, 0\n"
                                   "g_http.onWsOpen = function() say('open') end\n"
                                   "g_http.onWsError = function(id, message) say('error ' .. message) end\n"
                                   "g_http.onWsMessage = function(id, message)\n"
                                   "  count = count + 1\n"
                                   "  if tonumber(message:sub(1, 10)) ~= count then wrong = wrong + 1 end\n"
                                   "  local till = g_clock.realMicros() + 1000\n"
                                   "  while g_clock.realMicros() < till do end\n"
                                   "end\n"
                                   "ticker = function()\n"
                                   "  local now = g_clock.realMillis()\n"
                                   "  if lastTick then longest = math.max(longest, now - lastTick) end\n"
                                   "  lastTick = now\n"
                                   "  say('tick ' .. count .. ' wrong ' .. wrong .. ' longest ' .. longest)\n"
                                   "end\n"
                                   "g_dispatcher.cycleEvent(ticker, 100)\n"
                                   "g_http.ws('ws://127.0.0.1:" +
                                   std::to_string(peer.port()) + "/', 30)\n");
    SpawnedProcess child(programPath(), {}, dir / "work");
    ASSERT_TRUE(child.waitForOutput("open\n")) << child.output();
    const size_t opened = child.output().find("open\n");
    const long openedKiB = residentKiB(child.pid());

    // Twenty ticks after the open, the messages still counting up between them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count(child.output().substr(opened), "tick ") < 20 && std::chrono::steady_clock::now() < deadline)
        child.readFor(std::chrono::milliseconds(100));
    const std::string during = child.output().substr(opened);
    ASSERT_GE(count(during, "tick "), 20u) << during.substr(0, 2000);
    const long grownKiB = residentKiB(child.pid()) - openedKiB;
    const auto messagesAt = [&](size_t tick) {
        size_t at = during.find("tick ");
        for (size_t i = 0; i < tick; ++i)
            at = during.find("tick ", at + 1);
        return std::stoull(during.substr(at + 5));
    };
    EXPECT_GT(messagesAt(19), messagesAt(9));
    EXPECT_GT(messagesAt(9), 0u);
    // Far more was offered than taken: the peer was held back, not out of frames.
    EXPECT_GT(peer.framesWritten(), 64u);
    const size_t last = during.rfind("tick ");
    const std::string lastTick = during.substr(last, during.find('\n', last) - last);
    EXPECT_NE(lastTick.find(" wrong 0 "), std::string::npos) << lastTick;
    EXPECT_LT(std::stol(lastTick.substr(lastTick.find("longest ") + 8)), 2000) << lastTick;
    // The messages waiting have a budget of a few MiB; unbounded, they grew by gigabytes.
    EXPECT_LT(grownKiB, 64 * 1024) << grownKiB << " KiB";

    ASSERT_TRUE(child.signal(SIGTERM));
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(30)), 0) << child.output().substr(0, 2000);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_EQ(child.output().find("error "), std::string::npos) << child.output().substr(0, 2000);
}
