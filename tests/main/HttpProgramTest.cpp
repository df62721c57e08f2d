// Whole-program test of g_http: the HTTP thread runs from before the start script to the end.
#include "tests/main/ProgramSupport.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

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
