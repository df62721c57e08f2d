#pragma once

#include <string>
#include <string_view>

// Byte-level scanning rules shared by the style sheet parser and its selector helpers. Internal to the
// HTML folder; CSS whitespace is every byte from 0x00 to 0x20, and only A-Z are case-folded.
namespace css::text {

inline bool isSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

inline bool isIdent(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

inline char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

inline bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// From the opening quote at `pos`: the position just after the closing quote, or npos when the string
// is never closed. A backslash takes the byte after it into the string.
inline size_t skipString(std::string_view text, size_t pos)
{
    const char quote = text[pos];
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == quote)
            return i + 1;
    }
    return std::string_view::npos;
}

// Counts the open (), [] and {} pairs while a scan walks a text outside its strings. The counters are
// not clamped: an unmatched closing bracket keeps the scan below the top level for the rest of it.
struct BracketDepth
{
    int parentheses = 0;
    int brackets = 0;
    int braces = 0;

    void step(char c)
    {
        switch (c) {
        case '(':
            ++parentheses;
            break;
        case ')':
            --parentheses;
            break;
        case '[':
            ++brackets;
            break;
        case ']':
            --brackets;
            break;
        case '{':
            ++braces;
            break;
        case '}':
            --braces;
            break;
        default:
            break;
        }
    }

    bool atTop() const { return parentheses == 0 && brackets == 0 && braces == 0; }
};

} // namespace css::text
