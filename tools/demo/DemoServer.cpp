// The demo's game server: writes the generated world's files into a work directory and serves one
// session after another on 127.0.0.1 until it is stopped (SIGINT or SIGTERM).
//   quillmar_demo_server <work directory>
// The files go to <work directory>/generated/; "login.txt" there tells the client the port and the
// login key, and is written anew whenever the server starts. The server's process id stands in
// <work directory>/server.pid while it runs, locked, so that a second server on the same directory
// is refused and `kill "$(cat <work directory>/server.pid)"` stops whichever server was started,
// by scripts/demo or by hand. What happens is printed line by line.

#include "tools/demo/DemoWorld.h"
#include "tools/demo/PidFile.h"
#include "tools/gameserver/FakeGameServer.h"

#include <asio.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Written beside and renamed into place, so that a reader never sees half of it.
bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    const std::filesystem::path partial = path.string() + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

std::string place(const demo::MapPosition& position)
{
    return std::to_string(position.x) + " " + std::to_string(position.y) + " " + std::to_string(position.z);
}

constexpr const char* StepNames[] = {"north", "east", "south", "west"};
constexpr uint8_t FirstStepOpcode = 0x65;
constexpr uint8_t LogoutOpcode = 0x14;

// One connection from the client's login to its end.
class Session
{
public:
    Session(asio::io_context& context, const gameserver::ServerSetup& setup, const gameserver::LoginKey& key,
            demo::DemoWorld& world, int number) :
        m_server(context, setup, &key), m_world(world), m_name("session " + std::to_string(number))
    {}

    uint16_t port() const { return m_server.port(); }
    bool ended() const { return m_server.ended(); }

    // Answers what the client sent and sends what is due; false once the connection is gone.
    bool serve()
    {
        try {
            const auto& messages = m_server.messages();
            for (; m_handled < messages.size(); ++m_handled) {
                if (!messages[m_handled] || messages[m_handled]->empty())
                    continue;
                if (!handle(messages[m_handled]->front()))
                    return false;
            }
            if (m_loggedIn) {
                const auto now = std::chrono::steady_clock::now();
                const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start).count();
                for (const demo::Bytes& message : m_world.tick(millis))
                    m_server.send(message);
            }
        } catch (const std::system_error& error) {
            say(m_name + ": connection lost (" + error.code().message() + ")");
            return false;
        }
        return !m_server.ended();
    }

private:
    bool handle(uint8_t opcode)
    {
        if (opcode == 0x0A && !m_loggedIn) {
            m_world.startSession();
            for (const demo::Bytes& message : m_world.loginMessages())
                m_server.send(message);
            m_loggedIn = true;
            m_start = std::chrono::steady_clock::now();
            say(m_name + ": logged in at " + place(m_world.playerPosition()));
            return true;
        }
        if (!m_loggedIn)
            return true;
        if (opcode >= FirstStepOpcode && opcode < FirstStepOpcode + 4) {
            const auto step = demo::DemoWorld::Step(opcode - FirstStepOpcode);
            const int before = m_world.steps();
            for (const demo::Bytes& message : m_world.walk(step))
                m_server.send(message);
            const bool moved = m_world.steps() != before;
            say(m_name + ": step " + StepNames[int(step)] +
                (moved ? " to " + place(m_world.playerPosition()) : std::string(" refused")));
            return true;
        }
        if (opcode == LogoutOpcode) {
            m_server.hangUp();
            return false;
        }
        return true;
    }

    gameserver::FakeGameServer m_server;
    demo::DemoWorld& m_world;
    std::string m_name;
    size_t m_handled = 0;
    bool m_loggedIn = false;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <work directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path generated = std::filesystem::path(argv[1]) / "generated";
    std::error_code error;
    std::filesystem::create_directories(generated, error);
    if (error) {
        std::fprintf(stderr, "unable to make %s: %s\n", generated.c_str(), error.message().c_str());
        return 1;
    }
    demo::PidFile pidFile(std::filesystem::path(argv[1]) / "server.pid");
    std::string refused;
    if (!pidFile.acquire(refused)) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return 1;
    }
    demo::DemoWorld world(std::random_device{}());
    for (const auto& [name, bytes] : world.files())
        if (!writeFile(generated / name, bytes)) {
            std::fprintf(stderr, "unable to write %s\n", (generated / name).c_str());
            return 1;
        }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // A client that goes away mid-write must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    const gameserver::LoginKey key;
    gameserver::ServerSetup setup;
    setup.clientVersion = demo::DemoWorld::ClientVersion;
    setup.checksum = true;
    setup.rsaXtea = true;
    asio::io_context context;
    for (int number = 1; !g_stop; ++number) {
        std::unique_ptr<Session> session;
        try {
            session = std::make_unique<Session>(context, setup, key, world, number);
        } catch (const std::system_error& failure) {
            std::fprintf(stderr, "unable to listen on 127.0.0.1:%d: %s\n", int(setup.port), failure.what());
            return 1;
        }
        if (setup.port == 0) {
            setup.port = session->port();
            const std::string login = "port " + std::to_string(setup.port) + "\nmodulus " + key.modulusDecimal() +
                                      "\nexponent " + key.exponentDecimal() + "\n";
            if (!writeFile(generated / "login.txt", login)) {
                std::fprintf(stderr, "unable to write %s\n", (generated / "login.txt").c_str());
                return 1;
            }
            say("listening on 127.0.0.1:" + std::to_string(setup.port));
        }
        while (!g_stop && session->serve()) {
            context.restart();
            context.run_for(std::chrono::milliseconds(5));
        }
        if (!g_stop)
            say("session " + std::to_string(number) + ": ended");
        session.reset();
        // Handlers of the closed connection finish before the next one's acceptor opens.
        context.restart();
        context.poll();
    }
    std::filesystem::remove(generated / "login.txt", error);
    say("stopped");
    return 0;
}
