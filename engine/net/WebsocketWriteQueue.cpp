/*
 * Keeps the byte total and the waiting pong's index in step with the deque as frames come and go;
 * the caller writes the front frame and pops it afterwards.
 */
#include "engine/net/WebsocketWriteQueue.h"

#include <utility>

WebsocketWriteQueue::Push WebsocketWriteQueue::push(std::string frame, bool isPong)
{
    if (isPong && m_pongAt != NoPong) {
        std::string& waiting = m_frames[m_pongAt];
        if (m_bytes - waiting.size() + frame.size() > m_maxBytes)
            return Push::Full;
        m_bytes = m_bytes - waiting.size() + frame.size();
        waiting = std::move(frame);
        return Push::Replaced;
    }
    // m_bytes stays within m_maxBytes, so this subtraction cannot wrap.
    if (frame.size() > m_maxBytes - m_bytes)
        return Push::Full;
    m_bytes += frame.size();
    m_frames.push_back(std::move(frame));
    if (m_frames.size() == 1)
        return Push::WriteNow;
    // A pong pushed onto an empty queue has already returned as the front.
    if (isPong)
        m_pongAt = m_frames.size() - 1;
    return Push::Queued;
}

void WebsocketWriteQueue::popFront()
{
    if (m_frames.empty())
        return;
    m_bytes -= m_frames.front().size();
    m_frames.pop_front();
    // The waiting pong becomes the front, which is written now and may no longer be replaced.
    if (m_pongAt != NoPong)
        m_pongAt = m_pongAt == 1 ? NoPong : m_pongAt - 1;
}
