#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace nettest {

// The far end of an HTTP test on 127.0.0.1, port 0, plain or TLS, on the test's I/O context: it
// accepts one connection, reads one request (head and announced body) and then plays its script:
// sends bytes, sends them again and again until the client goes, holds until the test releases it,
// ends the stream cleanly (over TLS with the closing message), ends it without the closing
// message, or resets it. A script that stops plays silence.
class ScriptedHttpServer
{
public:
    enum class Action
    {
        Send,
        Repeat,
        Hold,
        End,
        EndWithoutCloseNotify,
        Reset
    };
    struct Step
    {
        Action action;
        std::string bytes;
    };
    struct Tls
    {
        std::filesystem::path certificate;
        std::filesystem::path key;
        // False: the TCP connection is accepted and nothing more happens (no handshake).
        bool handshake = true;
    };

    ScriptedHttpServer(asio::io_context& context, std::vector<Step> script, const Tls* tls = nullptr);
    ~ScriptedHttpServer();

    uint16_t port() const { return m_port; }
    bool accepted() const { return m_accepted; }
    bool requestComplete() const { return m_requestComplete; }
    const std::string& request() const { return m_request; }
    // The steps played so far; a Hold counts once released.
    size_t stepsDone() const { return m_next; }
    bool holding() const { return m_holding; }
    // Bytes written by the script so far.
    uint64_t bytesSent() const { return m_bytesSent; }
    void release();

    static Step send(std::string bytes) { return {Action::Send, std::move(bytes)}; }
    static Step repeat(std::string bytes) { return {Action::Repeat, std::move(bytes)}; }
    static Step hold() { return {Action::Hold, {}}; }
    static Step end() { return {Action::End, {}}; }
    static Step endWithoutCloseNotify() { return {Action::EndWithoutCloseNotify, {}}; }
    static Step reset() { return {Action::Reset, {}}; }

private:
    void readRequest();
    void play();
    asio::ip::tcp::socket& tcp();

    asio::io_context& m_context;
    asio::ip::tcp::acceptor m_acceptor;
    std::unique_ptr<asio::ssl::context> m_sslContext;
    asio::ip::tcp::socket m_socket;
    std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> m_sslStream;
    bool m_handshake = true;
    uint16_t m_port = 0;
    std::vector<Step> m_script;
    size_t m_next = 0;
    bool m_holding = false;
    bool m_accepted = false;
    bool m_requestComplete = false;
    uint64_t m_bytesSent = 0;
    std::string m_request;
    char m_chunk[16384];
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The request the session sends, line by line as the client builds it.
std::string requestText(const std::string& requestLine, const std::string& host, const std::string& userAgent,
                        const std::vector<std::string>& extraLines = {}, const std::string& body = {});

} // namespace nettest
