#pragma once

#include "engine/core/Const.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keeps floods out of the log in two steps. First, of identical messages (same level and text)
// within a window of a second, RepeatLimit pass and the rest are counted, for one summary once the
// window has passed. Then every message that passed, and every such summary, spends one line of its
// level's budget: a bucket of Burst lines that refills at LinesPerSecond. A line the budget cannot
// pay for is held back and counted, and one summary per level and window tells exactly how many
// were. So whatever the texts, a level writes at most Burst + LinesPerSecond * t lines in t
// seconds, plus a summary a second; at ordinary rates every line is written as it came. Owned by
// the logger and used under its lock; the caller passes the time, in milliseconds.
class LogFloodFilter
{
public:
    static constexpr int RepeatLimit = 10;
    static constexpr int64_t WindowMillis = 1000;
    static constexpr size_t MaxTracked = 16;
    static constexpr int64_t Burst = 100;
    static constexpr int64_t LinesPerSecond = 50;
    // The summary of identical messages: the first line of the message, then the count left out.
    static constexpr std::string_view RepeatedMessage = "{} ... repeated {} more times";
    // The summary of a level's budget: the count of lines held back, repeats that did not fit
    // among them.
    static constexpr std::string_view HeldBackMessage = "... {} more lines held back";

    struct Summary
    {
        Fw::LogLevel level;
        std::string text;
    };

    // Whether the message is written now. Summaries that fall due on the way (one of an earlier
    // window of this message, the level's own) are appended to `due`, to be written before it.
    bool admit(Fw::LogLevel level, std::string_view text, int64_t nowMillis, std::vector<Summary>& due);
    // For a message not made yet: when the level's budget cannot pay for a line now, counts the
    // message as held back and answers true, so it need not be made. False spends nothing; admit
    // decides then.
    bool holdBack(Fw::LogLevel level, int64_t nowMillis, std::vector<Summary>& due);
    // Appends the summaries whose window has passed by `nowMillis`.
    void takeDue(int64_t nowMillis, std::vector<Summary>& due);
    // Appends every summary still open, forgets every message and fills the budgets again.
    void takeAll(std::vector<Summary>& due);

    // Whether anything is counted or tracked, so takeDue may have something to do.
    bool idle() const;
    size_t tracked() const { return m_repeats.size(); }

private:
    struct Repeat
    {
        Fw::LogLevel level;
        std::string text;
        int64_t windowStart;
        int passed;
        uint64_t leftOut;
    };
    // In thousandths of a line, so the refill of every millisecond is whole.
    struct Budget
    {
        int64_t credit = Burst * 1000;
        int64_t refilledAt = 0;
        bool used = false;
        uint64_t heldBack = 0;
        int64_t windowStart = 0;
    };

    Budget& budgetOf(Fw::LogLevel level);
    // Spends a line of the level's budget, or counts `lines` held back when it has none.
    bool spend(Fw::LogLevel level, int64_t nowMillis, uint64_t lines = 1);
    bool canSpend(Budget& budget, int64_t nowMillis);
    // A repeat's summary, when it left anything out: written if the budget pays for it, otherwise
    // its count joins the lines held back.
    void offer(const Repeat& repeat, int64_t nowMillis, std::vector<Summary>& due);
    static Summary summariseRepeat(const Repeat& repeat);
    void takeDueBudget(Fw::LogLevel level, int64_t nowMillis, std::vector<Summary>& due);
    static void summariseBudget(Fw::LogLevel level, Budget& budget, std::vector<Summary>& due);

    std::vector<Repeat> m_repeats;
    std::array<Budget, 6> m_budgets;
};
