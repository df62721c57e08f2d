/*
 * Takes selector text apart with byte scans that step over a quoted string or a bracketed
 * attribute as one unit. Two walks, one collecting event pseudo-classes and one building the
 * filter selector, read names and arguments through the same helpers. When an argument is itself a
 * selector list, they split it and call themselves on each part, one level deeper. The functions
 * outside the unnamed namespace start those walks at depth 0 or turn views into owned strings.
 * Unclosed strings and brackets raise no error: a scan then stops or takes the rest of the text.
 */
#include "engine/html/CssSelectorList.h"

#include "engine/html/CssText.h"

#include <algorithm>

namespace css::detail {

namespace {

using namespace css::text;
constexpr size_t npos = std::string_view::npos;

bool isEventPseudo(std::string_view name)
{
    return std::find(kEventPseudos.begin(), kEventPseudos.end(), name) != kEventPseudos.end();
}

// These take a selector list as their argument, so both walks recurse into it. The comparison is
// exact, which is why readPseudoName folds the name first.
bool isFunctionalPseudo(std::string_view name)
{
    return name == "not" || name == "is" || name == "has" || name == "where";
}

bool hasNthPrefix(std::string_view name)
{
    return name.starts_with("nth-child") || name.starts_with("nth-last-child") || name.starts_with("nth-of-type") ||
           name.starts_with("nth-last-of-type");
}

bool isStructuralWithoutArgument(std::string_view name)
{
    static constexpr std::array<std::string_view, 9> kNames = {
        "first-child",  "last-child", "only-child", "only-of-type", "first-of-type",
        "last-of-type", "empty",      "root",       "scope",
    };
    return hasNthPrefix(name) || std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// From the `open` bracket at `pos`: the position of its matching `close`, or npos when the text
// ends first (also when a quoted string inside is never closed).
size_t findClosing(std::string_view text, size_t pos, char open, char close)
{
    // The bracket at `pos` is already counted, so its partner is the one that brings the depth to
    // 0. In "(a(b)c)" the depth goes to 2 at index 2, back to 1 at index 4 and to 0 at index 6,
    // which is returned.
    int depth = 1;
    size_t i = pos + 1;
    while (i < text.size()) {
        const char c = text[i];
        // A bracket inside a string is plain text; counting it would end the search too early or
        // never.
        if (isQuote(c)) {
            i = skipString(text, i);
            if (i == npos)
                return npos;
            continue;
        }
        if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            return i;
        }
        ++i;
    }
    return npos;
}

// From the "[" at `pos`: the position just after its matching "]", or npos when the selector ends first.
size_t skipAttribute(std::string_view text, size_t pos)
{
    const size_t close = findClosing(text, pos, '[', ']');
    return close == npos ? npos : close + 1;
}

// From the "(" at `pos`: the position of its matching ")", or npos when there is none.
size_t findArgumentEnd(std::string_view text, size_t pos)
{
    return findClosing(text, pos, '(', ')');
}

struct PseudoName
{
    std::string name; // lower case
    size_t end;       // just after the name
};

PseudoName readPseudoName(std::string_view text, size_t colon)
{
    // The name may be empty, but `end` still lies past the colon, so a caller that goes on from it
    // makes progress.
    size_t end = colon + 1;
    while (end < text.size() && isIdent(text[end]))
        ++end;
    return {lowerCopy(text.substr(colon + 1, end - colon - 1)), end};
}

struct PseudoArgument
{
    std::string_view text; // between the parentheses, or to the end when ")" is missing
    size_t next;           // just after the ")", or the end
};

// From the "(" at `open`: the pseudo-class argument and where scanning goes on.
PseudoArgument readPseudoArgument(std::string_view selector, size_t open)
{
    // Without a ")" the argument runs to the end of the selector. For "not(.a" with `open` at 3,
    // `end` is 6, the argument is the two bytes ".a" and `next` is 6, which ends the caller's
    // loop.
    const size_t close = findArgumentEnd(selector, open);
    const size_t end = close == npos ? selector.size() : close;
    return {selector.substr(open + 1, end - open - 1), close == npos ? selector.size() : close + 1};
}

// The result points into the same buffer as `text`, even when nothing is left; trim_inplace
// computes an offset from that.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// The list split at top-level commas, as trimmed views into `list`. Strings, kept as written, split
// nothing and change no counter.
std::vector<std::string_view> splitList(std::string_view list)
{
    std::vector<std::string_view> parts;
    BracketDepth depth;
    size_t partStart = 0;
    size_t i = 0;
    const size_t n = list.size();
    while (i < n) {
        const char c = list[i];
        if (isQuote(c)) {
            i = skipString(list, i);
            // An unclosed string hides all later commas; the text from `partStart` on becomes the
            // last part below.
            if (i == npos)
                break;
            continue;
        }
        depth.step(c);
        // Only a comma outside all brackets separates, so "a, :is(b, c)" gives "a" and ":is(b,
        // c)". Blank pieces are dropped: "a,,b" gives two parts.
        if (c == ',' && depth.atTop()) {
            if (const std::string_view part = trimmed(list.substr(partStart, i - partStart)); !part.empty())
                parts.push_back(part);
            partStart = i + 1;
        }
        ++i;
    }
    if (const std::string_view part = trimmed(list.substr(partStart)); !part.empty())
        parts.push_back(part);
    return parts;
}

// Appends to `out` in source order and leaves earlier entries alone, so the recursive calls can
// share one list. A string or attribute that never closes ends the walk, and what was found before
// it stays.
void collectAt(std::string_view selector, std::vector<PseudoInfo>& out, bool negated, int depth)
{
    const size_t n = selector.size();
    size_t i = 0;
    while (i < n) {
        const char c = selector[i];
        if (isQuote(c)) {
            i = skipString(selector, i);
            if (i == npos)
                return;
            continue;
        }
        if (c == '[') {
            i = skipAttribute(selector, i);
            if (i == npos)
                return;
            continue;
        }
        if (c != ':') {
            ++i;
            continue;
        }
        // This test has to come before the name is read, or "::" would be taken for a pseudo-class
        // with an empty name.
        if (i + 1 < n && selector[i + 1] == ':') {
            // A pseudo-element names no state.
            i += 2;
            while (i < n && isIdent(selector[i]))
                ++i;
            continue;
        }
        PseudoName pseudo = readPseudoName(selector, i);
        if (pseudo.end < n && selector[pseudo.end] == '(') {
            const PseudoArgument parsed = readPseudoArgument(selector, pseudo.end);
            const std::string_view argument = parsed.text;
            if (isFunctionalPseudo(pseudo.name)) {
                if (depth < kMaxPseudoNesting) {
                    // Once set, the flag is handed down unchanged: in ":not(:is(:hover))" the
                    // inner call for "hover" still gets true through ":is".
                    const bool inner = pseudo.name == "not" ? true : negated;
                    for (const std::string_view part : splitList(argument))
                        collectAt(part, out, inner, depth + 1);
                }
            } else if (isEventPseudo(pseudo.name)) {
                out.push_back({std::move(pseudo.name), negated});
            }
            // The argument was dealt with or ignored above, so scanning resumes after its ")" and
            // nothing in it is seen twice.
            i = parsed.next;
            continue;
        }
        if (isEventPseudo(pseudo.name))
            out.push_back({std::move(pseudo.name), negated});
        i = pseudo.end;
    }
}

// Builds the filter text by copying what it keeps and leaving out the rest. The result is never
// empty, and the recursion below relies on getting "*" for a part of which nothing remains.
std::string stripAt(std::string_view selector, int depth)
{
    const size_t n = selector.size();
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const char c = selector[i];
        if (isQuote(c) || c == '[') {
            // If the string or attribute never closes, the rest of the selector is copied as
            // written.
            const size_t end = isQuote(c) ? skipString(selector, i) : skipAttribute(selector, i);
            const size_t stop = end == npos ? n : end;
            out.append(selector.substr(i, stop - i));
            i = stop;
            continue;
        }
        if (c != ':') {
            // Copies a whole run up to the next quote, "[" or ":" at once. The run starts with a
            // byte that is none of these, so it has at least one byte and the loop advances.
            size_t end = i + 1;
            while (end < n && !isQuote(selector[end]) && selector[end] != '[' && selector[end] != ':')
                ++end;
            out.append(selector.substr(i, end - i));
            i = end;
            continue;
        }
        // Every colon begins a pseudo-class here, so "::before" drops like two unknown pseudo-classes.
        PseudoName pseudo = readPseudoName(selector, i);
        if (pseudo.end < n && selector[pseudo.end] == '(') {
            const PseudoArgument parsed = readPseudoArgument(selector, pseudo.end);
            const std::string_view argument = parsed.text;
            if (isFunctionalPseudo(pseudo.name)) {
                if (depth < kMaxPseudoNesting) {
                    std::string joined;
                    for (const std::string_view part : splitList(argument)) {
                        std::string filtered = stripAt(part, depth + 1);
                        trim_inplace(filtered);
                        // A part that came down to "*" is left out, because ":not(*)" would match
                        // no element at all. Thus ".a:not(:hover, .b)" becomes ".a:not(.b)", and
                        // ".a:not(:hover)" becomes ".a" since `joined` stays empty.
                        if (filtered == "*")
                            continue;
                        if (!joined.empty())
                            joined.push_back(',');
                        joined += filtered;
                    }
                    trim_inplace(joined);
                    if (!joined.empty())
                        out.append(":").append(pseudo.name).append("(").append(joined).append(")");
                }
            } else if (hasNthPrefix(pseudo.name)) {
                // The argument, such as "2n+1", is a formula and not a selector list, so it is
                // copied unfiltered.
                out.append(":").append(pseudo.name).append("(").append(argument).append(")");
            }
            i = parsed.next;
            continue;
        }
        if (isStructuralWithoutArgument(pseudo.name))
            out.append(":").append(pseudo.name);
        i = pseudo.end;
    }
    trim_inplace(out);
    if (out.empty())
        out.push_back('*');
    return out;
}

} // namespace

void trim_inplace(std::string& text)
{
    const std::string_view kept = trimmed(text);
    // The tail is erased before the head, while `begin` still fits the string. For "  a " `begin`
    // is 2 and one byte is kept: erasing from 3 leaves "  a", then erasing two bytes leaves "a". A
    // blank string is cleared by the first erase.
    const auto begin = static_cast<size_t>(kept.data() - text.data());
    text.erase(begin + kept.size());
    text.erase(0, begin);
}

// Copies each part, so the result does not depend on how long the text behind `list` lives.
std::vector<std::string> split_selector_list(std::string_view list)
{
    std::vector<std::string> parts;
    for (const std::string_view part : splitList(list))
        parts.emplace_back(part);
    return parts;
}

void collect_pseudos(std::string_view selector, std::vector<PseudoInfo>& out, bool negated)
{
    collectAt(selector, out, negated, 0);
}

std::string strip_pseudos_for_filter(std::string_view selector)
{
    return stripAt(selector, 0);
}

} // namespace css::detail
