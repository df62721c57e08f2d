/*
 * Decides line by line whether a log message is written, and turns what it suppresses into
 * summaries. A message passes the repeat check first and then pays from its level's budget; a
 * repeat summary pays from the same budget, while a budget summary is free. Whatever cannot be
 * paid for is added to the level's held-back count, so suppressed lines stay counted until a
 * summary tells them. Time comes only from the caller, and every step copes with a clock that
 * jumps back.
 */
#include "engine/core/LogFloodFilter.h"

#include <fmt/core.h>

#include <algorithm>
#include <cassert>

namespace {

// A window is over once a second has passed, or when the clock was set back before its start
// (tests drive the clock).
bool windowOver(int64_t windowStart, int64_t nowMillis)
{
    // A window begun at 5000 is open at 5999 and over at 6000, or at 4999 after the clock was set
    // back.
    return nowMillis - windowStart >= LogFloodFilter::WindowMillis || nowMillis < windowStart;
}

} // namespace

LogFloodFilter::Budget& LogFloodFilter::budgetOf(Fw::LogLevel level)
{
    assert(static_cast<size_t>(level) < m_budgets.size());
    return m_budgets[static_cast<size_t>(level)];
}

bool LogFloodFilter::canSpend(Budget& budget, int64_t nowMillis)
{
    if (!budget.used) {
        budget.used = true;
        budget.refilledAt = nowMillis;
    } else if (nowMillis > budget.refilledAt) {
        // Each millisecond earns 50 thousandths, so 20 ms buy one line and an empty budget is full
        // after 2000 ms. Capping the elapsed time before multiplying keeps a huge clock jump from
        // overflowing, and loses nothing because the credit is capped anyway.
        const int64_t refill = std::min(nowMillis - budget.refilledAt, Burst * 1000) * LinesPerSecond;
        budget.credit = std::min(budget.credit + refill, Burst * 1000);
        budget.refilledAt = nowMillis;
    } else if (nowMillis < budget.refilledAt) {
        // After a step back only the reference time moves; without this the budget would not
        // refill until the clock had caught up again.
        budget.refilledAt = nowMillis;
    }
    return budget.credit >= 1000;
}

bool LogFloodFilter::spend(Fw::LogLevel level, int64_t nowMillis, uint64_t lines)
{
    Budget& budget = budgetOf(level);
    if (canSpend(budget, nowMillis)) {
        budget.credit -= 1000;
        return true;
    }
    // The first line held back opens the window; later ones do not extend it, so a steady flood
    // still gets its summary.
    if (budget.heldBack == 0)
        budget.windowStart = nowMillis;
    budget.heldBack += lines;
    return false;
}

void LogFloodFilter::summariseBudget(Fw::LogLevel level, Budget& budget, std::vector<Summary>& due)
{
    if (budget.heldBack == 0)
        return;
    due.push_back(Summary{level, fmt::format(fmt::runtime(HeldBackMessage), budget.heldBack)});
    budget.heldBack = 0;
}

void LogFloodFilter::takeDueBudget(Fw::LogLevel level, int64_t nowMillis, std::vector<Summary>& due)
{
    Budget& budget = budgetOf(level);
    if (budget.heldBack != 0 && windowOver(budget.windowStart, nowMillis))
        summariseBudget(level, budget, due);
}

LogFloodFilter::Summary LogFloodFilter::summariseRepeat(const Repeat& repeat)
{
    // Without a line break, find returns npos and substr keeps the whole text.
    const std::string_view text = repeat.text;
    return Summary{repeat.level,
                   fmt::format(fmt::runtime(RepeatedMessage), text.substr(0, text.find('\n')), repeat.leftOut)};
}

void LogFloodFilter::offer(const Repeat& repeat, int64_t nowMillis, std::vector<Summary>& due)
{
    // A summary that is paid for costs one line, but one that is refused adds its whole leftOut to
    // the held-back count.
    if (repeat.leftOut != 0 && spend(repeat.level, nowMillis, repeat.leftOut))
        due.push_back(summariseRepeat(repeat));
}

bool LogFloodFilter::admit(Fw::LogLevel level, std::string_view text, int64_t nowMillis, std::vector<Summary>& due)
{
    takeDueBudget(level, nowMillis, due);

    const auto found = std::find_if(m_repeats.begin(), m_repeats.end(),
                                    [&](const Repeat& repeat) { return repeat.level == level && repeat.text == text; });
    if (found != m_repeats.end()) {
        if (!windowOver(found->windowStart, nowMillis)) {
            // Of 25 identical messages in one window, 10 go on to the budget and 15 are counted
            // here without touching it.
            if (found->passed >= RepeatLimit) {
                ++found->leftOut;
                return false;
            }
            ++found->passed;
            return spend(level, nowMillis);
        }
        // Must come before the entry is overwritten, which resets the count. The summary also pays
        // first, so it may take the last line and leave this message held back.
        offer(*found, nowMillis, due);
        *found = Repeat{level, std::string(text), nowMillis, 1, 0};
        return spend(level, nowMillis);
    }

    if (m_repeats.size() >= MaxTracked) {
        // Expired entries go first, so an open window is cut short only when all the tracked ones
        // are still open.
        std::erase_if(m_repeats, [&](const Repeat& repeat) {
            if (!windowOver(repeat.windowStart, nowMillis))
                return false;
            offer(repeat, nowMillis, due);
            return true;
        });
    }
    if (m_repeats.size() >= MaxTracked) {
        // Every tracked window is still open: the oldest makes room, its count told now.
        const auto oldest = std::min_element(m_repeats.begin(), m_repeats.end(), [](const Repeat& a, const Repeat& b) {
            return a.windowStart < b.windowStart;
        });
        offer(*oldest, nowMillis, due);
        m_repeats.erase(oldest);
    }
    m_repeats.push_back(Repeat{level, std::string(text), nowMillis, 1, 0});
    return spend(level, nowMillis);
}

bool LogFloodFilter::holdBack(Fw::LogLevel level, int64_t nowMillis, std::vector<Summary>& due)
{
    takeDueBudget(level, nowMillis, due);
    Budget& budget = budgetOf(level);
    if (canSpend(budget, nowMillis))
        return false;
    // Counts just as spend does, but the text is unknown here, so the message never enters the
    // repeat tracking.
    if (budget.heldBack == 0)
        budget.windowStart = nowMillis;
    ++budget.heldBack;
    return true;
}

void LogFloodFilter::takeDue(int64_t nowMillis, std::vector<Summary>& due)
{
    // Repeats go before the budgets: a summary refused here can still join a held-back count that
    // falls due in the loop below.
    std::erase_if(m_repeats, [&](const Repeat& repeat) {
        if (!windowOver(repeat.windowStart, nowMillis))
            return false;
        offer(repeat, nowMillis, due);
        return true;
    });
    for (size_t level = 0; level < m_budgets.size(); ++level)
        takeDueBudget(static_cast<Fw::LogLevel>(level), nowMillis, due);
}

void LogFloodFilter::takeAll(std::vector<Summary>& due)
{
    // Unpaid: at most one summary per tracked message and per level.
    for (const Repeat& repeat : m_repeats)
        if (repeat.leftOut != 0)
            due.push_back(summariseRepeat(repeat));
    m_repeats.clear();
    for (size_t level = 0; level < m_budgets.size(); ++level) {
        summariseBudget(static_cast<Fw::LogLevel>(level), m_budgets[level], due);
        // Clearing the used flag too makes the next call take its own time as the start of the
        // refill.
        m_budgets[level] = Budget{};
    }
}

bool LogFloodFilter::idle() const
{
    // True when no message is tracked and no held-back count is open. A partly spent budget does
    // not matter, as its refill is worked out at the next use.
    return m_repeats.empty() &&
           std::all_of(m_budgets.begin(), m_budgets.end(), [](const Budget& budget) { return budget.heldBack == 0; });
}
