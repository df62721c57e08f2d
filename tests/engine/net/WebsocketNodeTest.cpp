/*
 * Runs the client session against a real server in a child node process, first over ws and then
 * over wss, and compares everything the session reports with one ordered list. The session's
 * callback appends to a shared event list, and each step runs the context until that list has
 * reached a known length before the next request goes out. Those waits fix the order of events, so
 * the list can be compared as a whole.
 */
#include "engine/net/WebsocketSession.h"

#include "tests/engine/net/HttpTestSupport.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Event = std::pair<WebsocketCallbackType, std::string>;

// A server of the "ws" package for node on 127.0.0.1, port 0 (https with the given leaf when one is
// given): it echoes, pings on request and sends its answer as two fragments, and closes on request.
constexpr const char* ServerScript = R"(
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');
const [certificate, key] = process.argv.slice(2);
const server = certificate
    ? https.createServer({ cert: fs.readFileSync(certificate), key: fs.readFileSync(key) })
    : http.createServer();
const sockets = new WebSocketServer({ server });
sockets.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => {
    const text = data.toString();
    if (text === 'ping me') socket.ping('pp');
    else if (text === 'fragments') { socket.send('ab', { fin: false }); socket.send('cd', { fin: true }); }
    else if (text === 'close me') socket.close(1000, 'bye');
    else socket.send(data, { binary: isBinary });
  });
  socket.on('pong', (data) => socket.send('pong:' + data.toString()));
  socket.on('error', (error) => console.log('socket error ' + error.message));
});
server.listen(0, '127.0.0.1', () => console.log('port ' + server.address().port + ' ready'));
)";

class WebsocketNodeTest : public nettest::HttpSessionHarness
{
protected:
    // Emptied before each session is made, so index 0 is the Open event of the current pass and
    // the counts below start from there.
    std::vector<Event> m_events;
};

TEST_F(WebsocketNodeTest, TalksToTheWsPackagePlainAndOverTls)
{
    const nettest::TrustedCertificates certificates;
    const testing_support::TempDir directory;
    const auto script = directory.write("server.js", ServerScript);
    // The script lies in a temporary directory with no node_modules beside it, so require('ws')
    // needs this search path; it has to be set before the process is started.
    setenv("NODE_PATH", "/usr/share/nodejs", 1);

    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        std::vector<std::string> args = {script.string()};
        if (tls) {
            args.push_back(certificates.files().leafCertificate.string());
            args.push_back(certificates.files().leafKey.string());
        }
        testing_support::SpawnedProcess node("/usr/bin/node", args, directory.path());
        // The port is chosen by the system and printed once the server listens; " ready" comes
        // after the number, so the number is complete by then.
        ASSERT_TRUE(node.waitForOutput(" ready")) << node.output();
        const size_t at = node.output().find("port ");
        // For "port 40123 ready" at is 0, the next space is at 10, and 10 - 5 - 0 = 5 characters
        // give "40123".
        const std::string port = node.output().substr(at + 5, node.output().find(' ', at + 5) - at - 5);
        const std::string url = (tls ? "wss://localhost:" : "ws://127.0.0.1:") + port + "/";

        m_events.clear();
        auto session = std::make_shared<WebsocketSession>(
            m_context, url, 5, m_timeOutOnReadWrite,
            [this](WebsocketCallbackType type, std::string_view text) { m_events.emplace_back(type, text); });
        session->start();
        const auto waitFor = [&](size_t count) { return runUntil([&] { return m_events.size() >= count; }); };
        ASSERT_TRUE(waitFor(1));
        ASSERT_EQ(m_events[0], (Event{WebsocketCallbackType::Open, "code::websocket_open"}));

        // Above 65,535 bytes a frame needs the 64-bit length field, so this text exercises that
        // form in both directions.
        const std::string big(70000, 'x');
        session->send("hello", 0);
        session->send(big, 0);
        // The server answers with a ping carrying "pp"; only a pong from the session with the same
        // payload makes it send "pong:pp", the fourth event.
        session->send("ping me", 0);
        // The answer to the ping comes back before the fragments are asked for.
        ASSERT_TRUE(waitFor(4));
        // Sent any earlier, this could reach the server before the session's pong does, and "ab"
        // would then come ahead of "pong:pp".
        session->send("fragments", 0);
        ASSERT_TRUE(waitFor(6));
        const std::vector<Event> expected = {{WebsocketCallbackType::Open, "code::websocket_open"},
                                             {WebsocketCallbackType::Message, "hello"},
                                             {WebsocketCallbackType::Message, big},
                                             {WebsocketCallbackType::Message, "pong:pp"},
                                             {WebsocketCallbackType::Message, "ab"},
                                             {WebsocketCallbackType::Message, "cd"}};
        EXPECT_EQ(m_events, expected);

        // The server's close is answered; the session ends with one Close and nothing else.
        session->send("close me", 0);
        ASSERT_TRUE(waitFor(7));
        // Runs what is still pending, so that a second Close or a late error would show in the
        // count.
        drain();
        EXPECT_EQ(m_events.size(), 7u);
        EXPECT_EQ(m_events.back(), (Event{WebsocketCallbackType::Close, "code::websocket_close"}));
        // The script logs errors of its socket under this text, so a client frame that the ws
        // package rejects fails the test here.
        EXPECT_EQ(node.output().find("socket error"), std::string::npos) << node.output();
    }
}

} // namespace
