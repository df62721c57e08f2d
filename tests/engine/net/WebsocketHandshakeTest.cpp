/*
 * Tests the client's half of the WebSocket opening: the request text, the random key and the check
 * of the server's answer. Fixed inputs make whole-text comparisons possible; the random key is
 * judged by its form.
 */
#include "engine/net/WebsocketHandshake.h"

#include "engine/net/ParsedURI.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

using namespace websockethandshake;

TEST(WebsocketHandshake, BuildsTheRequestWithThePortAlwaysInTheHost)
{
    struct Case
    {
        std::string url;
        std::string hostLine;
        std::string requestLine;
        bool tls;
    };
    // The scheme does not decide alone about TLS: the third case uses ws and still expects it
    // because of port 443. The first two leave the port out and expect 80 and 443 in the Host
    // line.
    const std::vector<Case> cases = {
        {"ws://server/chat", "Host: server:80", "GET /chat HTTP/1.1", false},
        {"wss://server/chat", "Host: server:443", "GET /chat HTTP/1.1", true},
        {"ws://server:443/chat", "Host: server:443", "GET /chat HTTP/1.1", true},
        {"wss://server:8443/a?b=1&c", "Host: server:8443", "GET /a?b=1&c HTTP/1.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ParsedURI uri = parseURI(c.url);
        EXPECT_EQ(usesTls(uri), c.tls);
        // The full text is compared, so the order of the header lines is fixed along with their
        // content.
        EXPECT_EQ(request(uri.host, uri.port, uri.target, "KEY"),
                  c.requestLine + "\r\n" + c.hostLine +
                      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: KEY\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n");
    }
}

TEST(WebsocketHandshake, KeysAreFreshSixteenRandomBytes)
{
    const std::string first = makeKey({});
    const std::string second = makeKey({});
    EXPECT_NE(first, second);
    for (const std::string& key : {first, second}) {
        // Sixteen bytes in base64 make 24 characters, the last two of them padding.
        // EVP_DecodeBlock counts the padding as decoded bytes, so it returns 24 / 4 * 3 = 18 and
        // not 16.
        ASSERT_EQ(key.size(), 24u);
        EXPECT_TRUE(key.ends_with("=="));
        unsigned char decoded[24];
        EXPECT_EQ(EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()), 24), 18);
    }
    // The sample of the protocol's definition.
    EXPECT_EQ(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebsocketHandshake, OpensOnlyOnASwitchWithTheRightAccept)
{
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // An empty text means the connection may open. The second case shows that letter case does not
    // matter and that Connection may be a list. Each refused case departs from a good answer in
    // one point, so its text names that point. Status 1010 makes sure 101 is matched as a whole
    // and not as a prefix. A missing accept line and a wrong one give the same text.
    const std::vector<std::pair<std::string, std::string_view>> cases = {
        {good + accept + "\r\n", ""},
        {"HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\n" + accept +
             "\r\n",
         ""},
        {"HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n", NotSwitching},
        {"HTTP/1.0 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n",
         NotSwitching},
        {"HTTP/1.1 1010 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept + "\r\n", NotSwitching},
        {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + accept + "\r\n", NoUpgrade},
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + accept + "\r\n", NoConnectionUpgrade},
        {good + "\r\n", WrongAccept},
        {good + "Sec-WebSocket-Accept: AAAAPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", WrongAccept},
    };
    for (const auto& [head, problem] : cases) {
        SCOPED_TRACE(head);
        // The key is the same in all cases, so the accept value fits or fails by the answer alone.
        EXPECT_EQ(checkAnswer(head, key), problem);
    }
}

} // namespace
