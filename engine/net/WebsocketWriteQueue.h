#pragma once

#include <cstddef>
#include <deque>
#include <string>

// The frames a WebSocket session has encoded and not yet written, first in first out. The front
// frame is the one being written while a write is in flight. A pong waiting behind it is replaced
// by the next one, so that only the most recent unanswered ping is answered, and the bytes queued
// are bounded: a frame that would take them past the bound is refused. Pure; one thread.
class WebsocketWriteQueue
{
public:
    static constexpr std::size_t DefaultMaxBytes = 32u << 20;

    explicit WebsocketWriteQueue(std::size_t maxBytes = DefaultMaxBytes) : m_maxBytes(maxBytes) {}

    enum class Push
    {
        // The frame is the only one queued: its write is to start now.
        WriteNow,
        // It waits behind the frame in flight.
        Queued,
        // It replaced the pong that was waiting.
        Replaced,
        // It would take the queue past its bound; nothing changed.
        Full
    };
    // `isPong`: the frame answers a ping, and a later pong may take its place while it waits.
    Push push(std::string frame, bool isPong);

    bool empty() const { return m_frames.empty(); }
    const std::string& front() const { return m_frames.front(); }
    // The front frame has been written: the next one, if any, is to be written now.
    void popFront();

    std::size_t frames() const { return m_frames.size(); }
    std::size_t bytes() const { return m_bytes; }
    std::size_t maxBytes() const { return m_maxBytes; }

private:
    static constexpr std::size_t NoPong = static_cast<std::size_t>(-1);

    std::deque<std::string> m_frames;
    std::size_t m_bytes = 0;
    std::size_t m_maxBytes;
    // The index of the waiting pong (never the front, which may be in flight), or NoPong.
    std::size_t m_pongAt = NoPong;
};
