#pragma once

#include "engine/net/ParsedURI.h"
#include "engine/net/WebsocketBacklog.h"
#include "engine/net/WebsocketHandshake.h"
#include "engine/net/WebsocketWriteQueue.h"
#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The kind of a WebSocket report: the manager raises "onWsOpen", "onWsMessage", "onWsError" and
// "onWsClose" for them.
enum class WebsocketCallbackType
{
    Open = 0,
    Message = 1,
    Error = 2,
    Close = 3
};

// One client WebSocket connection over plain TCP or verified TLS: the opening handshake, masked
// frames written one at a time, the server's frames read (pings answered), closing and the
// optional write time-out. Lives on the HTTP thread: every step, send and close runs there. The
// manager's table owns it; each pending step and wait holds a share too. Every session ends with
// exactly one Close report, after which it reports nothing.
class WebsocketSession : public std::enable_shared_from_this<WebsocketSession>
{
public:
    // The text lasts for the call only: a message's bytes are shown where they were read, and a
    // receiver that keeps them copies them. Given a backlog, the receiver takes each message from
    // it (WebsocketBacklog::take with the message's cost) once it has handed it on; without one,
    // nothing is counted.
    using Callback = std::function<void(WebsocketCallbackType, std::string_view)>;
    using Endpoints = std::vector<std::pair<std::string, uint16_t>>;

    static constexpr std::string_view OpenText = "code::websocket_open";
    static constexpr std::string_view CloseText = "code::websocket_close";
    // Received bytes are handled this long after the first of them arrived, so that frames are
    // taken in batches, at most about ten a second; a wait of the session's own, the thread goes
    // on meanwhile. Once a batch is taken, whatever arrives before the stream has been idle for as
    // long again belongs to the same round and is taken as it comes, so a busy stream is read at
    // the speed it arrives.
    static constexpr int ReadPauseMilliseconds = 100;

    // While the messages reported and not yet taken cost more than `backlog`'s budget, no frame
    // is taken and the socket is not read; both go on once the backlog is down to half of it.
    WebsocketSession(asio::io_context& ioContext, std::string url, int timeout, const bool& enableTimeOutOnReadWrite,
                     Callback callback, std::shared_ptr<WebsocketBacklog> backlog = {},
                     websockethandshake::RandomSource random = {});
    ~WebsocketSession();
    WebsocketSession(const WebsocketSession&) = delete;
    WebsocketSession& operator=(const WebsocketSession&) = delete;

    // Called once, right after construction, with the session owned by a shared pointer.
    void start();
    // As start, but connects to these addresses in turn instead of looking the host up.
    void startWith(const Endpoints& endpoints);
    // One frame; `firstByte` 0 is a final text frame. Kept until the session opens; dropped once closed.
    void send(const std::string& payload, uint8_t firstByte);
    // Sends the close frame, awaits the server's close or end of stream (within the time-out),
    // then shuts the transport down and reports Close.
    void close();

    const std::string& request() const { return m_request; }
    bool isConnected() const { return m_connected; }
    // The bytes of encoded frames waiting to be written, the one in flight included.
    std::size_t queuedBytes() const { return m_writeQueue.bytes(); }
    // Test seam: the bound of queuedBytes() for sessions made afterwards; 0 restores the default.
    static void setMaxQueuedBytes(std::size_t bytes);

private:
    struct Io;

    bool begin();
    void connect();
    void on_resolve(const std::error_code& ec);
    void on_connect(const std::error_code& ec);
    void on_handshake(const std::error_code& ec);
    void on_request_sent(const std::error_code& ec);
    void readHead();
    void on_head_read(const std::error_code& ec, std::size_t bytes);
    void open(std::size_t headSize);
    void readFrames();
    void on_read(const std::error_code& ec, std::size_t bytes);
    void startRound();
    // Takes the frames read so far, then reads on unless the receiver is to catch up first.
    void takeFramesAndRead();
    // Whether the backlog is over its budget; if so, waits for the receiver's wake-up.
    bool receiverBehind();
    void resume();
    // Reports the frames read so far; true when it stopped for the budget with frames left.
    bool processFrames();
    // Room for `room` bytes behind the unread ones.
    char* inputRoom(std::size_t room);
    void writeFront();
    void on_write(const std::error_code& ec);
    void armTimer();
    void cancelTimer();
    void onTimeout(const std::error_code& ec);
    void onError(const std::string& text);
    void finish();
    bool transportOpen() const;
    template<typename Step> void withTransport(Step&& step);

    asio::io_context& m_ioContext;
    std::string m_url;
    std::deque<std::pair<std::string, uint8_t>> m_pendingMessages;
    bool m_enableTimeOutOnReadWrite;
    int32_t m_timeout;
    Callback m_callback;
    websockethandshake::RandomSource m_random;
    std::unique_ptr<Io> m_io;
    bool m_closed = false;
    bool m_connected = false;
    // Our close frame is queued; the server's close or end of stream finishes the session.
    bool m_closing = false;
    // The Close report has been made: nothing follows it.
    bool m_ended = false;
    bool m_tlsReady = false;
    ParsedURI m_uri;
    bool m_useTls = false;
    std::string m_trustStoreError;
    WebsocketWriteQueue m_writeQueue;
    std::string m_request;
    std::string m_key;
    // The head as read.
    std::string m_readBuffer;
    char m_chunk[65536];
    // Frame bytes as read, not yet taken: [m_inputBegin, m_inputEnd) of m_input. Reads go in place
    // behind them; the buffer holds at most one frame and one read.
    std::unique_ptr<char[]> m_input;
    std::size_t m_inputCapacity = 0;
    std::size_t m_inputBegin = 0;
    std::size_t m_inputEnd = 0;
    // A masked frame's payload, reused frame after frame.
    std::string m_unmasked;
    // A round of reading is open: bytes are taken as they arrive until the stream idles.
    bool m_roundOpen = false;
    std::shared_ptr<WebsocketBacklog> m_backlog;
    // The backlog is over its budget: no frame is taken and no read is pending until it wakes us.
    bool m_waitingForReceiver = false;
};
