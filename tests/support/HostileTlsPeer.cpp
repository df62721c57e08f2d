/*
 * Runs a TLS server on a loopback port, which reads one request per connection and then lets a
 * caller-supplied behaviour write whatever it likes back. One thread accepts, and each accepted
 * connection gets a thread of its own that does the handshake, reads the request, counts it and
 * runs the behaviour. The threads share the stop flag, the request count and the byte total;
 * destroying the peer sets the flag, shuts the sockets down and joins them all.
 */
#include "tests/support/HostileTlsPeer.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <sys/socket.h>

namespace testing_support {

namespace {

using Tcp = asio::ip::tcp;

// The value of the head's Content-Length, 0 when there is none.
std::size_t contentLength(std::string head)
{
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    // The head was lowercased above, so the header matches in any case. The searched text is 17
    // characters long, which puts the number right after the colon; stoul skips the space before
    // it and stops at the line's end.
    const std::size_t at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

} // namespace

struct HostileTlsPeer::State
{
    // One accepted connection; `open` turns false (under `mutex`) before its socket is closed, so
    // that a stop never shuts down a descriptor number the system has handed out again.
    struct Client
    {
        std::thread thread;
        std::mutex mutex;
        bool open = true;
        int descriptor = -1;
    };

    class Writer : public Connection
    {
    public:
        Writer(State& state, asio::ssl::stream<Tcp::socket>& stream) : m_state(state), m_stream(stream) {}
        bool write(std::string_view bytes) override
        {
            if (m_state.stopping)
                return false;
            std::error_code error;
            // Blocks until all bytes are sent or an error comes; on an error the part already sent
            // still counts in the total.
            const std::size_t written = asio::write(m_stream, asio::buffer(bytes.data(), bytes.size()), error);
            m_state.written += written;
            return !error && written == bytes.size();
        }
        bool waitForStop(std::chrono::milliseconds timeout) override
        {
            std::unique_lock lock(m_state.mutex);
            // True as soon as a stop begins, false when the timeout passes first.
            return m_state.changed.wait_for(lock, timeout, [this] { return m_state.stopping.load(); });
        }

    private:
        State& m_state;
        asio::ssl::stream<Tcp::socket>& m_stream;
    };

    State(const std::filesystem::path& certificate, const std::filesystem::path& key, Behaviour behaviour)
        : tls(asio::ssl::context::tls_server), acceptor(context, {asio::ip::address_v4::loopback(), 0}),
          behaviour(std::move(behaviour))
    {
        tls.use_certificate_chain_file(certificate.string());
        tls.use_private_key_file(key.string(), asio::ssl::context::pem);
        // Started last, in the body, because the thread uses members declared after it and the
        // loaded certificate and key.
        acceptThread = std::thread([this] { acceptLoop(); });
    }

    void acceptLoop()
    {
        for (;;) {
            Tcp::socket socket(context);
            std::error_code error;
            acceptor.accept(socket, error);
            if (error)
                return;
            // Checked and registered under one lock: once a stop has set the flag, no new client
            // joins the list.
            const std::lock_guard lock(mutex);
            if (stopping)
                return;
            Client& client = clients.emplace_back();
            // Taken before the move below, which leaves this socket object without its descriptor.
            client.descriptor = socket.native_handle();
            client.thread = std::thread([this, &client, socket = std::move(socket)]() mutable {
                serve(client, std::move(socket));
            });
        }
    }

    void serve(Client& client, Tcp::socket socket)
    {
        asio::ssl::stream<Tcp::socket> stream(std::move(socket), tls);
        std::error_code error;
        stream.handshake(asio::ssl::stream_base::server, error);
        std::string request;
        if (!error)
            asio::read_until(stream, asio::dynamic_buffer(request), "\r\n\r\n", error);
        if (!error) {
            const std::size_t headEnd = request.find("\r\n\r\n") + 4;
            // The read above may have taken in part of the body. With a 50-byte head, a
            // Content-Length of 10 and 54 bytes read, 60 are wanted and 6 are still to be read.
            const std::size_t wanted = headEnd + contentLength(request.substr(0, headEnd));
            if (request.size() < wanted) {
                std::string rest(wanted - request.size(), '\0');
                asio::read(stream, asio::buffer(rest), error);
            }
        }
        if (!error) {
            {
                const std::lock_guard lock(mutex);
                // Counted before the behaviour runs, so a waiter can go on while the answer is
                // still being written.
                ++requests;
            }
            changed.notify_all();
            Writer writer(*this, stream);
            behaviour(writer);
        }
        const std::lock_guard lock(client.mutex);
        client.open = false;
        stream.next_layer().close(error);
    }

    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            // Set under the mutex although it is atomic, so that a waiter between its check and
            // its sleep cannot miss the notification.
            stopping = true;
        }
        changed.notify_all();
        // Wakes the accept; the acceptor is closed once its thread is gone.
        ::shutdown(acceptor.native_handle(), SHUT_RDWR);
        // With the accept thread gone the list no longer changes, so the loop below walks it
        // without the mutex.
        acceptThread.join();
        for (Client& client : clients) {
            {
                const std::lock_guard lock(client.mutex);
                if (client.open)
                    ::shutdown(client.descriptor, SHUT_RDWR);
            }
            // Joined outside the client's lock, which its thread needs to close the socket.
            client.thread.join();
        }
    }

    asio::io_context context;
    asio::ssl::context tls;
    Tcp::acceptor acceptor;
    Behaviour behaviour;
    std::thread acceptThread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::atomic<bool> stopping{false};
    std::size_t requests = 0;
    std::atomic<uint64_t> written{0};
    // A list, so that a client's record stays where its thread finds it.
    std::list<Client> clients;
};

HostileTlsPeer::HostileTlsPeer(const std::filesystem::path& certificate, const std::filesystem::path& key,
                               Behaviour behaviour)
    : m_state(std::make_unique<State>(certificate, key, std::move(behaviour)))
{}

HostileTlsPeer::~HostileTlsPeer()
{
    // Must come before the state is destroyed, as destroying a thread that is still joinable ends
    // the process.
    m_state->stop();
}

uint16_t HostileTlsPeer::port() const
{
    return m_state->acceptor.local_endpoint().port();
}

std::size_t HostileTlsPeer::requests() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

bool HostileTlsPeer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->requests >= count; });
}

uint64_t HostileTlsPeer::bytesWritten() const
{
    return m_state->written.load();
}

} // namespace testing_support
