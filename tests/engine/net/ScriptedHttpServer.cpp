/*
 * Plays the server side of one HTTP exchange, driven by handlers on the test's I/O context. The
 * constructor starts the accept; that leads, after a TLS handshake where one is wanted, to
 * readRequest(), which loops until the request is whole and then starts play(). play() walks
 * m_script by m_next, and a finished write, or release() after a hold, brings it back for the next
 * step. The handlers carry a copy of m_alive and test it before they touch a member, so one that
 * runs after the destructor does nothing.
 */
#include "tests/engine/net/ScriptedHttpServer.h"

#include "engine/net/HttpHead.h"

namespace nettest {

ScriptedHttpServer::ScriptedHttpServer(asio::io_context& context, std::vector<Step> script, const Tls* tls)
    : m_context(context), m_acceptor(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      m_socket(context), m_script(std::move(script))
{
    m_port = m_acceptor.local_endpoint().port();
    if (tls) {
        m_handshake = tls->handshake;
        m_sslContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        m_sslContext->use_certificate_chain_file(tls->certificate.string());
        m_sslContext->use_private_key_file(tls->key.string(), asio::ssl::context::pem);
        m_sslStream = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(context, *m_sslContext);
    }
    // Over TLS the connection is accepted into the socket inside the stream, so that the handshake
    // and later reads work on that connection. m_socket then stays unused.
    asio::ip::tcp::socket& socket = m_sslStream ? m_sslStream->next_layer() : m_socket;
    m_acceptor.async_accept(socket, [this, alive = m_alive](const std::error_code& error) {
        if (!*alive || error)
            return;
        m_accepted = true;
        if (!m_sslStream) {
            readRequest();
        } else if (m_handshake) {
            m_sslStream->async_handshake(asio::ssl::stream_base::server, [this, alive](const std::error_code& error) {
                if (*alive && !error)
                    readRequest();
            });
        }
    });
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    *m_alive = false;
    std::error_code ignored;
    // Closing cancels what is pending, but the cancelled handlers still run later from the
    // context, which is why the flag is cleared first. The error_code overloads keep a failed
    // close from throwing in a destructor.
    m_acceptor.close(ignored);
    tcp().close(ignored);
}

asio::ip::tcp::socket& ScriptedHttpServer::tcp()
{
    return m_sslStream ? m_sslStream->next_layer() : m_socket;
}

void ScriptedHttpServer::readRequest()
{
    auto onRead = [this, alive = m_alive](const std::error_code& error, size_t count) {
        if (!*alive || error)
            return;
        m_request.append(m_chunk, count);
        const size_t headEnd = httphead::findEnd(m_request);
        if (headEnd != std::string::npos) {
            // The announced length counts from headEnd: with a head of 100 bytes and a length of
            // 20, 110 bytes lead to another read and 120 start the script. A head without a usable
            // length counts as having no body.
            const uint64_t length = httphead::contentLength(m_request.substr(0, headEnd)).value_or(0);
            if (m_request.size() >= headEnd + length) {
                m_requestComplete = true;
                play();
                return;
            }
        }
        readRequest();
    };
    if (m_sslStream)
        m_sslStream->async_read_some(asio::buffer(m_chunk), onRead);
    else
        m_socket.async_read_some(asio::buffer(m_chunk), onRead);
}

void ScriptedHttpServer::release()
{
    // A release that comes before the script has reached its Hold is dropped, not remembered, so a
    // test waits for holding() first.
    if (!m_holding)
        return;
    m_holding = false;
    ++m_next;
    // Posting makes the next step run from the context and not inside the caller of release().
    asio::post(m_context, [this, alive = m_alive] {
        if (*alive)
            play();
    });
}

void ScriptedHttpServer::play()
{
    if (m_next >= m_script.size())
        return;
    const Step& step = m_script[m_next];
    std::error_code ignored;
    switch (step.action) {
    case Action::Send:
    case Action::Repeat: {
        // A repeated step stays the current one; the client's going ends the writes with an error.
        auto onWritten = [this, alive = m_alive, repeat = step.action == Action::Repeat](const std::error_code& error,
                                                                                         size_t count) {
            if (!*alive || error)
                return;
            // Bytes and step are counted when the whole write is done, so a write that fails part
            // way adds nothing to either.
            m_bytesSent += count;
            if (!repeat)
                ++m_next;
            play();
        };
        // asio::buffer refers to step.bytes without copying. m_script is not changed after
        // construction, so the bytes stay in place during the write.
        if (m_sslStream)
            asio::async_write(*m_sslStream, asio::buffer(step.bytes), onWritten);
        else
            asio::async_write(m_socket, asio::buffer(step.bytes), onWritten);
        return;
    }
    case Action::Hold:
        // m_next stays on the Hold; release() moves it on.
        m_holding = true;
        return;
    case Action::End:
        // The step counts as done at once, but play() is not called again: steps placed after an
        // End, an EndWithoutCloseNotify or a Reset are not played.
        ++m_next;
        if (m_sslStream) {
            // Sends the closing message; the client's end of the stream completes the wait.
            m_sslStream->async_shutdown([this, alive = m_alive](const std::error_code&) {
                if (*alive) {
                    std::error_code ignored;
                    tcp().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                }
            });
        } else {
            m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        }
        return;
    case Action::EndWithoutCloseNotify:
        ++m_next;
        tcp().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        return;
    case Action::Reset:
        ++m_next;
        // Linger with a zero timeout makes the close send a reset instead of the normal end, so it
        // has to be set before the close.
        tcp().set_option(asio::socket_base::linger(true, 0), ignored);
        tcp().close(ignored);
        return;
    }
}

// The lines in extraLines come without their line ends, which are added here. No Content-Length is
// made from the body, so a caller with a body passes that line itself.
std::string requestText(const std::string& requestLine, const std::string& host, const std::string& userAgent,
                        const std::vector<std::string>& extraLines, const std::string& body)
{
    std::string text = requestLine + "\r\n";
    text += "Host: " + host + "\r\n";
    text += "User-Agent: " + userAgent + "\r\n";
    text += "Accept: */*\r\n";
    text += "Accept-Language: en-US,en;q=0.9\r\n";
    text += "Accept-Encoding: identity\r\n";
    text += "Cache-Control: no-cache\r\n";
    text += "Connection: close\r\n";
    for (const std::string& line : extraLines)
        text += line + "\r\n";
    text += "\r\n";
    text += body;
    return text;
}

} // namespace nettest
