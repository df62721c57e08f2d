// Fetches one URL with an HttpSession on an I/O context of its own and drops the body, as
// `curl -o /dev/null` does: the peer the HTTP benchmark measures the session's process against.
// Usage: http_get_probe <url>; exit status 0 when the body arrived without error.

#include "engine/net/HttpResult.h"
#include "engine/net/HttpSession.h"

#include <asio.hpp>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
        return 2;
    }
    asio::io_context context;
    auto result = std::make_shared<HttpResult>();
    const bool readWriteTimeout = false;
    auto session = std::make_shared<HttpSession>(context, argv[1], "probe", readWriteTimeout,
                                                 std::unordered_map<std::string, std::string>{}, 30, false, true,
                                                 result, [](const HttpResultPtr&) {});
    session->start();
    session.reset();
    context.run();
    if (!result->error.empty()) {
        std::fprintf(stderr, "%s\n", result->error.c_str());
        return 1;
    }
    std::printf("%zu\n", result->response.size());
    return 0;
}
