/*
 * Writes an nginx configuration for loopback ports, starts the program on it and returns from the
 * constructor only once the ports take connections. The port numbers are chosen first because the
 * configuration text, the readiness poll and the getters share them. The destructor asks nginx to
 * finish and waits for it before the process object itself goes.
 */
#include "tests/support/LocalNginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// Each try uses a new socket, as one whose connect failed can't portably be used again. Only the
// TCP connection is tested: on the TLS port no handshake takes place. If socket() fails, connect
// gets -1, fails too, and the result is false.
bool accepts(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

// The port in the address stays 0, which lets the kernel pick a free one at bind; getsockname then
// writes the picked number back into the same address. The socket is closed before the return, so
// that nginx can bind the port, and nothing reserves the number until then.
uint16_t LocalNginx::freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    // The kernel reports the port in network byte order, while the configuration text and
    // accepts() work with the host's order.
    return ntohs(address.sin_port);
}

LocalNginx::LocalNginx(const std::filesystem::path& directory, const std::filesystem::path& root, const Tls* tls)
{
    // This also creates the directory itself, which must exist before the configuration file can
    // be opened in it.
    std::filesystem::create_directories(directory / "temp");
    m_plainPort = freePort();
    if (tls)
        m_tlsPort = freePort();

    const std::string d = directory.string();
    std::ofstream config(directory / "nginx.conf");
    // One process in the foreground: it runs as the caller and dies with the test.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "error_log " << d << "/error.log warn;\npid " << d << "/nginx.pid;\n"
           << "events { worker_connections 64; }\n"
           << "http {\n  access_log off;\n  sendfile on;\n  default_type application/octet-stream;\n"
           << "  client_body_temp_path " << d << "/temp/body;\n  proxy_temp_path " << d << "/temp/proxy;\n"
           << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
           << "  scgi_temp_path " << d << "/temp/scgi;\n"
           << "  server { listen 127.0.0.1:" << m_plainPort << "; root " << root.string() << "; }\n";
    // The certificate struct is read only during construction, so the caller's object need not
    // outlive it. Without it the TLS port stays 0.
    if (tls) {
        config << "  server { listen 127.0.0.1:" << m_tlsPort << " ssl; root " << root.string() << ";\n"
               << "    ssl_certificate " << tls->certificate.string() << ";\n"
               << "    ssl_certificate_key " << tls->key.string() << "; }\n";
    }
    config << "}\n";
    // Closing flushes the text to disk; nginx, started next, could otherwise read a file that is
    // cut short.
    config.close();

    // The -e option names the log for errors that occur before nginx has read the error_log line
    // of its configuration.
    m_process = std::make_unique<SpawnedProcess>(
        "/usr/sbin/nginx", std::vector<std::string>{"-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"},
        directory);
    // Ready once both ports accept; a port taken by someone else in between shows up as a failure here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts(m_plainPort) || (tls && !accepts(m_tlsPort))) {
        // The zero timeout only asks whether nginx has ended, so a rejected configuration fails at
        // once with its output instead of using up the 20 seconds. When this throws, the
        // destructor below does not run; the unique_ptr member still destroys the process object.
        if (std::chrono::steady_clock::now() > deadline || m_process->waitForExit(std::chrono::milliseconds(0)))
            throw std::runtime_error("nginx did not start: " + m_process->output());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LocalNginx::~LocalNginx()
{
    // SIGQUIT is nginx's graceful stop: open requests are finished first. The wait is bounded at
    // 10 seconds, and the process object is destroyed after this body.
    if (m_process && m_process->signal(SIGQUIT))
        m_process->waitForExit(std::chrono::seconds(10));
}

} // namespace testing_support
