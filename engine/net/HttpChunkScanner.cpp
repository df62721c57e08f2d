/*
 * Walks a chunked body through a state machine whose step, size and remaining count persist
 * between calls, so a read may end anywhere, even inside a size line. Chunk data is skipped in one
 * stride, while the framing around it is examined one character at a time. Once the state leaves
 * Reading, the loop stops and later calls do nothing.
 */
#include "engine/net/HttpChunkScanner.h"

#include "engine/core/StringUtils.h"

#include <algorithm>

// Size 0 marks the last chunk, so the trailer follows instead of data; Data is therefore entered
// with at least one byte left.
void HttpChunkScanner::endSizeLine()
{
    if (m_size == 0) {
        m_step = Step::TrailerStart;
        return;
    }
    m_left = m_size;
    m_step = Step::Data;
}

void HttpChunkScanner::scan(std::string_view bytes)
{
    size_t at = 0;
    while (at < bytes.size() && m_state == State::Reading) {
        if (m_step == Step::Data) {
            // With 100 bytes left in the chunk and 30 in this read, 70 remain for the next call.
            const uint64_t taken = std::min<uint64_t>(m_left, bytes.size() - at);
            at += static_cast<size_t>(taken);
            m_left -= taken;
            if (m_left == 0)
                m_step = Step::DataReturn;
            continue;
        }
        const char c = bytes[at++];
        switch (m_step) {
        case Step::SizeStart:
        case Step::Size: {
            const int digit = stdext::hexDigitValue(c);
            if (digit >= 0) {
                // More than 60 bits of size is no chunk this client takes.
                if (m_size >> 60 != 0) {
                    m_state = State::Malformed;
                    break;
                }
                // Digits build from the left: "1a" gives 1, then 1 * 16 + 10 = 26. The check above
                // keeps the top four bits clear, so none are lost.
                m_size = m_size * 16 + static_cast<uint64_t>(digit);
                m_step = Step::Size;
            } else if (m_step == Step::SizeStart) {
                // A size line needs at least one digit.
                m_state = State::Malformed;
            } else if (c == ';' || c == ' ' || c == '\t') {
                m_step = Step::Extension;
            } else if (c == '\r') {
                m_step = Step::SizeLineFeed;
            } else if (c == '\n') {
                endSizeLine();
            } else {
                m_state = State::Malformed;
            }
            break;
        }
        case Step::Extension:
            if (c == '\n')
                endSizeLine();
            break;
        case Step::SizeLineFeed:
            if (c == '\n')
                endSizeLine();
            else
                m_state = State::Malformed;
            break;
        case Step::DataReturn:
            if (c == '\r') {
                m_step = Step::DataLineFeed;
                break;
            }
            // LF alone may also end the data, so the next case judges any character but CR.
            [[fallthrough]];
        case Step::DataLineFeed:
            if (c == '\n') {
                // The next size accumulates onto this field, so the old value must go first.
                m_size = 0;
                m_step = Step::SizeStart;
            } else {
                m_state = State::Malformed;
            }
            break;
        // An empty line ends the trailer; any other line is skipped to its LF and leads back here.
        case Step::TrailerStart:
            if (c == '\n')
                m_state = State::Done;
            else if (c == '\r')
                m_step = Step::TrailerLineFeed;
            else
                m_step = Step::TrailerLine;
            break;
        case Step::TrailerLine:
            if (c == '\n')
                m_step = Step::TrailerStart;
            break;
        case Step::TrailerLineFeed:
            if (c == '\n')
                m_state = State::Done;
            else
                m_state = State::Malformed;
            break;
        case Step::Data:
            break;
        }
    }
}
