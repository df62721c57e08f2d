#pragma once

#include <asio.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nettest {

// The server end of a WebSocket test on 127.0.0.1, port 0, plain TCP, on the test's I/O context:
// accepts one connection, reads the opening request and answers with what `answer` makes of the
// client's key (the proper switch unless a test gives another), then collects the client's frames
// unmasked and sends what the test asks for.
class ScriptedWebsocketPeer
{
public:
    struct Frame
    {
        uint8_t firstByte;
        bool masked;
        std::string payload;
    };
    using Answer = std::function<std::string(const std::string& key)>;

    explicit ScriptedWebsocketPeer(asio::io_context& context, Answer answer = {});
    ~ScriptedWebsocketPeer();

    static std::string switching(const std::string& key);
    // An unmasked server frame.
    static std::string frame(uint8_t firstByte, const std::string& payload);

    uint16_t port() const { return m_port; }
    bool answered() const { return m_answered; }
    bool ended() const { return m_ended; }
    const std::string& request() const { return m_request; }
    const std::vector<Frame>& frames() const { return m_frames; }

    void send(const std::string& bytes);
    // Writes `bytes` again and again without blocking, while `going` holds.
    void flood(std::string bytes, const bool& going);
    // The bytes a flood has written so far.
    size_t flooded() const { return m_flooded; }
    // After the answer, reads nothing more: the client's frames pile up in the socket buffers.
    void stopReadingFrames() { m_readsFrames = false; }
    // Ends the stream (FIN) or closes the socket at once.
    void endStream();
    void hangUp();

private:
    void readRequest();
    void readFrames();

    asio::io_context& m_context;
    asio::ip::tcp::acceptor m_acceptor;
    asio::ip::tcp::socket m_socket;
    Answer m_answer;
    uint16_t m_port = 0;
    bool m_answered = false;
    bool m_ended = false;
    std::string m_request;
    std::string m_incoming;
    std::string m_flood;
    size_t m_flooded = 0;
    bool m_readsFrames = true;
    std::vector<Frame> m_frames;
    char m_chunk[65536];
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nettest
