/*
 * Admitting a message creates, restarts or evicts entries in one small vector searched linearly,
 * while holding back only raises a count. Counts leave as summaries through the caller's vector,
 * so nothing is written here.
 */
#include "engine/core/LogRepeatFilter.h"

#include <fmt/core.h>

#include <algorithm>

std::vector<LogRepeatFilter::Entry>::iterator LogRepeatFilter::find(Fw::LogLevel level, Key key, std::string_view text)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        // The key is compared too, so a text equal to some kind's format keeps its own budget.
        return entry.level == level && entry.key == key && entry.text == text;
    });
}

void LogRepeatFilter::summarise(const Entry& entry, std::vector<Summary>& due)
{
    if (entry.leftOut == 0)
        return;
    const std::string_view text = entry.text;
    // With no newline, find gives npos and substr keeps the whole text.
    const std::string_view format = entry.key == Key::Kind ? HeldBackMessage : RepeatedMessage;
    due.push_back(
        Summary{entry.level, fmt::format(fmt::runtime(format), text.substr(0, text.find('\n')), entry.leftOut)});
}

bool LogRepeatFilter::admitKey(Fw::LogLevel level, std::string_view text, Key key, int64_t nowMillis,
                               std::vector<Summary>& due)
{
    const auto found = find(level, key, text);
    if (found != m_entries.end()) {
        // A window started at 5000 still covers 5999; a call at 6000 starts a new one.
        if (nowMillis - found->windowStart < WindowMillis) {
            // The entry's first message already set passed to 1, so the eleventh is the first left
            // out.
            if (found->passed < RepeatLimit) {
                ++found->passed;
                return true;
            }
            ++found->leftOut;
            return false;
        }
        // Must precede the assignment, which resets leftOut.
        summarise(*found, due);
        *found = Entry{level, key, std::string(text), nowMillis, 1, 0};
        return true;
    }

    // Expired entries are cleared only when room is needed.
    if (m_entries.size() >= MaxTracked)
        takeDue(nowMillis, due);
    if (m_entries.size() >= MaxTracked) {
        // Every tracked window is still open: the oldest makes room, its count told now.
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.windowStart < b.windowStart;
        });
        summarise(*oldest, due);
        m_entries.erase(oldest);
    }
    m_entries.push_back(Entry{level, key, std::string(text), nowMillis, 1, 0});
    return true;
}

bool LogRepeatFilter::holdBackKind(Fw::LogLevel level, std::string_view kind, int64_t nowMillis)
{
    const auto found = find(level, Key::Kind, kind);
    // With budget remaining, passed stays untouched, since admitKind will count the message.
    if (found == m_entries.end() || nowMillis - found->windowStart >= WindowMillis || found->passed < RepeatLimit)
        return false;
    ++found->leftOut;
    return true;
}

void LogRepeatFilter::takeDue(int64_t nowMillis, std::vector<Summary>& due)
{
    // The predicate runs once per entry, so each expired count is reported once.
    std::erase_if(m_entries, [&](const Entry& entry) {
        if (nowMillis - entry.windowStart < WindowMillis)
            return false;
        summarise(entry, due);
        return true;
    });
}

void LogRepeatFilter::takeAll(std::vector<Summary>& due)
{
    for (const Entry& entry : m_entries)
        summarise(entry, due);
    m_entries.clear();
}
