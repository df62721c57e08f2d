#include "engine/net/ParsedURI.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct UriCase
{
    std::string url;
    ParsedURI expected;
    bool tls;
};

TEST(ParsedURI, SplitsUrlsAndChoosesTheTransport)
{
    const std::vector<UriCase> cases = {
        {"http://server/a?b=1", {"http", "server", "80", "/a?b=1"}, false},
        {"wss://server:8443/chat", {"wss", "server", "8443", "/chat"}, true},
        {"wss://server/chat", {"wss", "server", "443", "/chat"}, true},
        {"server/x", {"http", "server", "80", "/x"}, false},
        {"https://server/", {"https", "server", "443", "/"}, true},
        {"http://server:443/x", {"http", "server", "443", "/x"}, true},
        {"ws://server:80/x", {"ws", "server", "80", "/x"}, false},
        // The scheme keeps its spelling; its default port and TLS follow it in any letter case.
        {"HTTPS://server/", {"HTTPS", "server", "443", "/"}, true},
        {"Wss://h/p", {"Wss", "h", "443", "/p"}, true},
        {"HTTP://h/p", {"HTTP", "h", "80", "/p"}, false},
        {"http://127.0.0.1:8080/a/b?c=1&d", {"http", "127.0.0.1", "8080", "/a/b?c=1&d"}, false},
        // No "/" after host or port, other scheme letters, a blank in the host, an empty port.
        {"https://server", {}, false},
        {"https://server:443", {}, false},
        {"ftp://server/x", {}, false},
        {"http://ser ver/x", {}, false},
        {"http://server:/x", {}, false},
        {"", {}, false},
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.url);
        const ParsedURI uri = parseURI(c.url);
        EXPECT_EQ(uri.scheme, c.expected.scheme);
        EXPECT_EQ(uri.host, c.expected.host);
        EXPECT_EQ(uri.port, c.expected.port);
        EXPECT_EQ(uri.target, c.expected.target);
        EXPECT_EQ(usesTls(uri), c.tls);
    }
}

// The pattern is compiled once; first calls racing from several threads must all see it whole.
TEST(ParsedURI, ConcurrentFirstCallsAgree)
{
    std::vector<std::thread> threads;
    std::vector<std::string> hosts(8);
    for (size_t i = 0; i < hosts.size(); ++i)
        threads.emplace_back([&hosts, i] { hosts[i] = parseURI("http://h" + std::to_string(i) + "/x").host; });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < hosts.size(); ++i)
        EXPECT_EQ(hosts[i], "h" + std::to_string(i));
}

} // namespace
