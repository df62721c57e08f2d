#pragma once

#include "engine/core/Const.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keeps a flood of one message from flooding the log: of identical messages (same level and
// text) within a window of a second, the first RepeatLimit pass and the rest are only counted;
// once the window has passed, one summary tells how many were left out. Messages whose text
// changes from call to call (a position, a byte dump) are counted by their kind instead, the
// format they were made from, so the same budget holds whatever the arguments. It tracks a few
// messages at a time, so it stays small whatever is logged. Owned by the logger and used under
// its lock; the caller passes the time, in milliseconds.
class LogRepeatFilter
{
public:
    static constexpr int RepeatLimit = 10;
    static constexpr int64_t WindowMillis = 1000;
    static constexpr size_t MaxTracked = 16;
    // The summary: the first line of the message, then the count left out.
    static constexpr std::string_view RepeatedMessage = "{} ... repeated {} more times";
    // The summary of a kind: the first line of its format, then the count left out.
    static constexpr std::string_view HeldBackMessage = "{} ... {} more lines like it held back";

    struct Summary
    {
        Fw::LogLevel level;
        std::string text;
    };

    // Whether the message is written now. Summaries that fall due on the way (one of an earlier
    // window of this message among them) are appended to `due`, to be written before it.
    bool admit(Fw::LogLevel level, std::string_view text, int64_t nowMillis, std::vector<Summary>& due)
    {
        return admitKey(level, text, Key::Text, nowMillis, due);
    }
    // The same for a message of the given kind, whatever its text; the text is not needed, so a
    // message held back need not even be made.
    bool admitKind(Fw::LogLevel level, std::string_view kind, int64_t nowMillis, std::vector<Summary>& due)
    {
        return admitKey(level, kind, Key::Kind, nowMillis, due);
    }
    // Counts a message of the kind as left out when its window is open and spent, without
    // tracking anything new: a caller that asks first need not make a message that would not pass.
    // False means nothing was counted; admitKind decides then.
    bool holdBackKind(Fw::LogLevel level, std::string_view kind, int64_t nowMillis);
    // Appends the summaries of the windows that have passed by `nowMillis` and forgets those
    // messages.
    void takeDue(int64_t nowMillis, std::vector<Summary>& due);
    // Appends every summary still open and forgets everything.
    void takeAll(std::vector<Summary>& due);

    size_t tracked() const { return m_entries.size(); }

private:
    enum class Key
    {
        Text,
        Kind
    };
    struct Entry
    {
        Fw::LogLevel level;
        Key key;
        std::string text;
        int64_t windowStart;
        int passed;
        uint64_t leftOut;
    };

    bool admitKey(Fw::LogLevel level, std::string_view text, Key key, int64_t nowMillis, std::vector<Summary>& due);
    std::vector<Entry>::iterator find(Fw::LogLevel level, Key key, std::string_view text);
    static void summarise(const Entry& entry, std::vector<Summary>& due);

    std::vector<Entry> m_entries;
};
