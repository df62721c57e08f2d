#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/declarations.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

// One TCP client socket of the game or of a script protocol, on g_ioService. It resolves a host
// and connects (trying every resolved address in turn), collects the bytes written during one
// pass of the network context and sends them in one flush, reads exactly the count asked for,
// and reports every failure and time-out once to its error callback before it closes itself.
// Every pending operation holds a share of the connection. Used on the logic thread only; owned
// by its protocol (or server) through shared pointers; scripts see it as "Connection".
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    using RecvCallback = std::function<void(uint8_t*, uint16_t)>;
    using OutputStream = std::vector<uint8_t>;
    using OutputStreamPtr = std::shared_ptr<OutputStream>;

    static constexpr std::chrono::seconds DefaultTimeout{30};
    static constexpr std::string_view GettingRemoteIp = "Getting remote ip";
    static constexpr std::string_view ReadAlreadyPending = "a read was asked for while another one is pending";

    Connection();
    ~Connection() override;

    void connect(std::string_view host, uint16_t port, ConnectCallback connectCallback);
    void close();
    // Queues the bytes for this pass's flush; dropped without a report when not connected.
    void write(const uint8_t* bytes, size_t count);
    // Reads exactly `count` bytes; the pointer handed to the callback is valid until the next read.
    // One read at a time: a read asked for while one is pending is refused with an error line.
    void read(uint16_t count, RecvCallback callback);

    void setErrorCallback(ErrorCallback callback) { m_errorCallback = std::move(callback); }

    // The peer's IPv4 address with its first octet in the lowest byte; 0 after an error line
    // when there is no peer. A peer that is not IPv4 throws.
    int getIp();
    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    const std::error_code& getError() const { return m_error; }
    // Microseconds since the last connect or read completion (or construction), measured on the
    // frame clock g_clock, which every poll of the logic loop refreshes.
    int64_t getElapsedSinceLastActivity() const;

    // How long a resolve, a connect, a read or a flush may take (30 s unless a test shortens it).
    void setTimeout(std::chrono::steady_clock::duration timeout) { m_timeout = timeout; }

    // The write-buffer pool shared by every connection; released at tear-down.
    static size_t pooledOutputStreams() { return m_outputStreams.size(); }
    static void releaseOutputStreams() { m_outputStreams.clear(); }

private:
    // Accepts peers into the socket and marks them connected.
    friend class Server;
    struct Sockets;
    enum class TimerKind
    {
        Read,
        Write
    };

    void internalConnect();
    void onConnect(const std::error_code& error);
    void internalWrite();
    void onWrite(const std::error_code& error, const OutputStreamPtr& stream);
    void onRecv(const std::error_code& error, size_t bytesRead);
    void onTimeout();
    void handleError(const std::error_code& error);
    void armTimer(TimerKind kind);
    void cancelTimer(TimerKind kind);
    std::shared_ptr<Connection> self();

    std::unique_ptr<Sockets> m_sockets;
    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;
    OutputStreamPtr m_outputStream;
    std::vector<uint8_t> m_inputStream;
    bool m_connected = false;
    bool m_connecting = false;
    bool m_readPending = false;
    bool m_writePending = false;
    std::error_code m_error;
    int64_t m_lastActivity = 0;
    std::chrono::steady_clock::duration m_timeout = DefaultTimeout;

    static std::deque<OutputStreamPtr> m_outputStreams;
};
