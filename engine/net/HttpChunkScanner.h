#pragma once

#include <cstdint>
#include <string_view>

// Follows the framing of a chunked HTTP body as its bytes arrive, without changing or keeping
// them, to tell whether the last chunk (size 0) and the end of its trailer have come. The bytes are
// the server's: framing that does not parse stops the scanner at Malformed. A line may end with
// CR LF or LF alone. Owned by one session; HTTP thread only.
class HttpChunkScanner
{
public:
    enum class State
    {
        Reading,
        Done,
        Malformed
    };

    // The next bytes of the body; bytes after the end or after a fault are not looked at.
    void scan(std::string_view bytes);
    State state() const { return m_state; }

private:
    enum class Step
    {
        SizeStart,
        Size,
        Extension,
        SizeLineFeed,
        Data,
        DataReturn,
        DataLineFeed,
        TrailerStart,
        TrailerLine,
        TrailerLineFeed
    };

    void endSizeLine();

    State m_state = State::Reading;
    Step m_step = Step::SizeStart;
    uint64_t m_size = 0;
    uint64_t m_left = 0;
};
