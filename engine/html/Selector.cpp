#include "engine/html/Selector.h"

#include "engine/core/StringUtils.h"

#include <absl/container/node_hash_map.h>

#include <utility>

namespace {

constexpr size_t npos = std::string_view::npos;

using stdext::isWhitespace;

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdent(char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

size_t identEnd(std::string_view text, size_t pos)
{
    while (pos < text.size() && isIdent(text[pos]))
        ++pos;
    return pos;
}

size_t skipSpaces(std::string_view text, size_t pos)
{
    while (pos < text.size() && isWhitespace(text[pos]))
        ++pos;
    return pos;
}

AttributeOp attributeOp(std::string_view text)
{
    if (text == "~=")
        return AttributeOp::Includes;
    if (text == "=")
        return AttributeOp::Equals;
    if (text == "^=")
        return AttributeOp::Prefix;
    if (text == "$=")
        return AttributeOp::Suffix;
    if (text == "*=")
        return AttributeOp::Substring;
    if (text == "|=")
        return AttributeOp::DashMatch;
    return AttributeOp::Exists;
}

// Reads the attribute selector whose "[" stands at `pos`; returns where the scan goes on.
size_t parseAttribute(std::string_view token, size_t pos, std::vector<AttributeSelector>& out)
{
    constexpr std::string_view kNameEnd = "=$*^|~]";
    constexpr std::string_view kOperatorStart = "$*=^|~";
    const size_t n = token.size();
    size_t p = skipSpaces(token, pos + 1);
    const size_t nameStart = p;
    while (p < n && !isWhitespace(token[p]) && kNameEnd.find(token[p]) == npos)
        ++p;
    AttributeSelector attribute;
    attribute.name = lowerCopy(token.substr(nameStart, p - nameStart));
    p = skipSpaces(token, p);
    if (p < n && kOperatorStart.find(token[p]) != npos) {
        std::string_view op;
        if (p + 1 < n && token[p + 1] == '=') {
            op = token.substr(p, 2);
            p += 2;
        } else if (token[p] == '=') {
            op = token.substr(p, 1);
            p += 1;
        }
        attribute.op = attributeOp(op);
        p = skipSpaces(token, p);
        if (p < n) {
            const char quote = token[p];
            if (quote == '"' || quote == '\'') {
                const size_t close = token.find(quote, p + 1);
                if (close == npos) {
                    attribute.value = token.substr(p + 1);
                    p = n;
                } else {
                    attribute.value = token.substr(p + 1, close - p - 1);
                    p = close + 1;
                }
            } else {
                size_t end = token.find(']', p);
                if (end == npos)
                    end = n;
                size_t valueEnd = end;
                while (valueEnd > p && isWhitespace(token[valueEnd - 1]))
                    --valueEnd;
                attribute.value = token.substr(p, valueEnd - p);
                p = end;
            }
        }
    }
    // A case flag or a second value before the "]" is ignored.
    const size_t close = token.find(']', p);
    out.push_back(std::move(attribute));
    return close == npos ? n : close + 1;
}

SimpleSelector parseCompound(std::string_view token)
{
    SimpleSelector simple;
    const size_t n = token.size();
    size_t i = 0;
    if (n > 0 && token[0] == '*') {
        i = 1;
    } else if (n > 0 && isAlpha(token[0])) {
        i = identEnd(token, 0);
        simple.tag = lowerCopy(token.substr(0, i));
    }
    while (i < n) {
        const char c = token[i];
        if (c == '.') {
            const size_t end = identEnd(token, i + 1);
            if (end > i + 1)
                simple.classes.emplace_back(token.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '#') {
            const size_t end = identEnd(token, i + 1);
            simple.id = token.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '[') {
            i = parseAttribute(token, i, simple.attributes);
        } else if (c == ':') {
            // Parentheses do not protect a colon: every colon starts a new entry.
            const size_t next = token.find(':', i + 1);
            const size_t end = next == npos ? n : next;
            simple.pseudos.emplace_back(token.substr(i + 1, end - i - 1));
            i = end;
        } else {
            ++i;
        }
    }
    return simple;
}

Combinator combinatorOf(char c)
{
    switch (c) {
    case '>':
        return Combinator::Child;
    case '~':
        return Combinator::Sibling;
    case '+':
        return Combinator::Adjacent;
    default:
        return Combinator::Descendant;
    }
}

} // namespace

std::vector<std::string> Selector::splitSelectorList(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string current;
    int parentheses = 0;
    int brackets = 0;
    for (const char c : text) {
        if (c == '(')
            ++parentheses;
        else if (c == ')')
            --parentheses;
        else if (c == '[')
            ++brackets;
        else if (c == ']')
            --brackets;
        if (c == ',' && parentheses == 0 && brackets == 0) {
            if (!current.empty())
                pieces.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

Selector Selector::parse(std::string_view text)
{
    // Tokens: compounds and single combinator characters. Inside parentheses or brackets everything,
    // whitespace and combinators included, stays in the current token; quotes are not tracked.
    std::vector<std::string_view> tokens;
    int parentheses = 0;
    int brackets = 0;
    size_t tokenStart = npos;
    auto endToken = [&](size_t end) {
        if (tokenStart != npos)
            tokens.push_back(text.substr(tokenStart, end - tokenStart));
        tokenStart = npos;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(')
            ++parentheses;
        else if (c == ')')
            --parentheses;
        else if (c == '[')
            ++brackets;
        else if (c == ']')
            --brackets;
        if (parentheses == 0 && brackets == 0) {
            if (c == '>' || c == '+' || c == '~') {
                endToken(i);
                tokens.push_back(text.substr(i, 1));
                continue;
            }
            if (isWhitespace(c)) {
                endToken(i);
                continue;
            }
        }
        if (tokenStart == npos)
            tokenStart = i;
    }
    endToken(text.size());

    // Steps: each compound with the combinator written before it; of several in a row the last wins.
    std::vector<std::pair<SimpleSelector, char>> compounds;
    char pending = ' ';
    for (const std::string_view token : tokens) {
        if (token == ">" || token == "+" || token == "~") {
            pending = token[0];
            continue;
        }
        compounds.emplace_back(parseCompound(token), pending);
        pending = ' ';
    }

    Selector selector;
    selector.steps.reserve(compounds.size());
    for (auto it = compounds.rbegin(); it != compounds.rend(); ++it)
        selector.steps.push_back({std::move(it->first), combinatorOf(it->second)});
    return selector;
}

namespace {

// Node-based, so entries never move: callers keep references for the life of the process.
absl::node_hash_map<std::string, Selector>& selectorCache()
{
    static absl::node_hash_map<std::string, Selector> cache;
    return cache;
}

} // namespace

const Selector& getOrParseSelector(std::string_view text)
{
    auto& cache = selectorCache();
    // This build's absl has its own string_view type.
    if (auto found = cache.find(absl::string_view(text.data(), text.size())); found != cache.end())
        return found->second;
    Selector parsed = Selector::parse(text);
    return cache.try_emplace(std::string(text), std::move(parsed)).first->second;
}

std::size_t selectorCacheSize()
{
    return selectorCache().size();
}
