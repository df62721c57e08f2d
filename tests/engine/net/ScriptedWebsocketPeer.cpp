/*
 * Acts as the server in a WebSocket exchange, with reads driven by the test's I/O context and
 * writes started by the test. After the accept, readRequest() gathers the opening head, answers it
 * through m_answer and hands bytes that came after the head to readFrames(), which goes on
 * collecting frames until the stream fails or ends. The asynchronous handlers hold a copy of
 * m_alive and check it before using the object, since cancelled ones still run after the
 * destructor.
 */
#include "tests/engine/net/ScriptedWebsocketPeer.h"

#include "engine/net/HttpHead.h"
#include "engine/net/WebsocketFrame.h"
#include "engine/net/WebsocketHandshake.h"

namespace nettest {

// An empty answer is replaced by switching(), so m_answer can be called without a check.
ScriptedWebsocketPeer::ScriptedWebsocketPeer(asio::io_context& context, Answer answer)
    : m_context(context), m_acceptor(context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
      m_socket(context), m_answer(answer ? std::move(answer) : Answer(&ScriptedWebsocketPeer::switching))
{
    m_port = m_acceptor.local_endpoint().port();
    m_acceptor.async_accept(m_socket, [this, alive = m_alive](const std::error_code& error) {
        if (*alive && !error)
            readRequest();
    });
}

ScriptedWebsocketPeer::~ScriptedWebsocketPeer()
{
    *m_alive = false;
    std::error_code ignored;
    m_acceptor.close(ignored);
    m_socket.close(ignored);
}

std::string ScriptedWebsocketPeer::switching(const std::string& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           websockethandshake::acceptFor(key) + "\r\n\r\n";
}

// Lengths up to 125 fit in the second byte; up to 65535 that byte is 126 and two length bytes
// follow; beyond that it is 127 with eight. They go highest byte first: 300 gives 126, 1, 44. The
// second byte stays below 128, which leaves the mask bit clear.
std::string ScriptedWebsocketPeer::frame(uint8_t firstByte, const std::string& payload)
{
    std::string bytes(1, static_cast<char>(firstByte));
    if (payload.size() <= 125) {
        bytes += static_cast<char>(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        bytes += static_cast<char>(126);
        bytes += static_cast<char>(payload.size() >> 8);
        bytes += static_cast<char>(payload.size() & 0xFF);
    } else {
        bytes += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
    }
    return bytes + payload;
}

void ScriptedWebsocketPeer::readRequest()
{
    m_socket.async_read_some(asio::buffer(m_chunk),
                             [this, alive = m_alive](const std::error_code& error, size_t count) {
                                 if (!*alive || error)
                                     return;
                                 m_request.append(m_chunk, count);
                                 const size_t end = httphead::findEnd(m_request);
                                 if (end == std::string::npos) {
                                     readRequest();
                                     return;
                                 }
                                 std::string key;
                                 const size_t at = m_request.find("Sec-WebSocket-Key: ");
                                 // 19 is the length of the searched text, so the key runs from
                                 // there to the line's end. Without that exact spelling the key
                                 // stays empty and m_answer is still asked.
                                 if (at != std::string::npos)
                                     key = m_request.substr(at + 19, m_request.find("\r\n", at) - at - 19);
                                 // The client's first frames may arrive in the same read as the
                                 // head. They are saved before the resize cuts them off m_request.
                                 m_incoming = m_request.substr(end);
                                 m_request.resize(end);
                                 send(m_answer(key));
                                 m_answered = true;
                                 // The flag is looked at just this once, so stopReadingFrames()
                                 // has an effect only before the request is answered.
                                 if (m_readsFrames)
                                     readFrames();
                             });
}

void ScriptedWebsocketPeer::readFrames()
{
    // One read can bring several frames or part of one. Whole frames are taken off the front, and
    // the rest waits in m_incoming for more bytes.
    while (true) {
        std::string unmasked;
        const websocketframe::Frame read = websocketframe::read(m_incoming, unmasked);
        if (read.status != websocketframe::Status::Frame)
            break;
        // Both header bytes are read before the erase removes them; 0x80 in the second is the mask
        // bit.
        m_frames.push_back(
            {static_cast<uint8_t>(m_incoming[0]), (m_incoming[1] & 0x80) != 0, std::string(read.payload)});
        m_incoming.erase(0, read.size);
    }
    m_socket.async_read_some(asio::buffer(m_chunk),
                             [this, alive = m_alive](const std::error_code& error, size_t count) {
                                 if (!*alive)
                                     return;
                                 // The client's end of stream and a hangUp() on this side both
                                 // finish the read with an error, so either sets m_ended.
                                 if (error) {
                                     m_ended = true;
                                     return;
                                 }
                                 m_incoming.append(m_chunk, count);
                                 readFrames();
                             });
}

void ScriptedWebsocketPeer::send(const std::string& bytes)
{
    std::error_code ignored;
    // Blocks until the socket has taken all the bytes or the write fails; handlers on the same
    // thread do not run meanwhile.
    asio::write(m_socket, asio::buffer(bytes), ignored);
}

void ScriptedWebsocketPeer::flood(std::string bytes, const bool& going)
{
    // The write outlives this call, so the bytes are kept in a member. Each round moves them out
    // and back in.
    m_flood = std::move(bytes);
    asio::async_write(m_socket, asio::buffer(m_flood),
                      [this, alive = m_alive, &going](const std::error_code& error, size_t) {
                          // Only whole rounds are counted. `going` is held by reference and read
                          // after each round, so the caller's variable has to outlive the flood.
                          if (*alive && !error)
                              m_flooded += m_flood.size();
                          if (*alive && !error && going)
                              flood(std::move(m_flood), going);
                      });
}

void ScriptedWebsocketPeer::endStream()
{
    // Only the sending side ends: frames from the client are still read and collected.
    std::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void ScriptedWebsocketPeer::hangUp()
{
    std::error_code ignored;
    m_socket.close(ignored);
}

} // namespace nettest
