/*
 * Turns selector text into a list of steps, rightmost compound first, and keeps recent parses in a
 * least-recently-used cache. Text is cut into compounds and combinator characters; each compound
 * is then scanned into tag, id, classes, attributes and raw pseudo-class entries, and the entries
 * that can fail become tests. The arguments of ":not", ":is", ":where" and ":has" go back through
 * the same parser. Malformed input is skipped or read as far as it goes, so no step reports an
 * error. The cache is one function-level static without a lock, so its callers must share a
 * thread.
 */
#include "engine/html/Selector.h"

#include "engine/core/StringUtils.h"

#include <absl/container/flat_hash_map.h>

#include <limits>
#include <list>
#include <optional>
#include <utility>

namespace {

constexpr size_t npos = std::string_view::npos;

using stdext::isWhitespace;

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII only: a byte of a multi-byte UTF-8 character or a backslash ends the name.
bool isIdent(char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Folds only "A" to "Z"; other bytes are copied as they are, so UTF-8 sequences stay intact.
std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Returns `pos` itself when no name character stands there, which is how callers see an empty
// name.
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

// Whatever is not a known operator becomes Exists, including the empty text that parseAttribute
// passes when an operator character has no "=" after it. So "[a^b]" only asks whether "a" is
// present.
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
    // The name stops at whitespace, at "]" or at an operator character. For [Data-Id="X y"] the
    // result is the name "data-id", Equals and the value "X y" with its case kept.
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
        // The two-character form is tried first, so that "^=" is consumed as a whole and its "="
        // does not end up in the value.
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
                // An unclosed quote takes the rest of the token, a "]" included, as the value;
                // with `p` at the end the search for "]" below finds nothing and the token is used
                // up.
                if (close == npos) {
                    attribute.value = token.substr(p + 1);
                    p = n;
                } else {
                    attribute.value = token.substr(p + 1, close - p - 1);
                    p = close + 1;
                }
            } else {
                // An unquoted value runs to the "]" and loses only its trailing whitespace: "[a=b
                // c ]" gives "b c".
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
    // Without a closing "]" the attribute still counts and the whole token is consumed, so the
    // caller's loop ends.
    return close == npos ? n : close + 1;
}

// An optional sign and the leading decimal digits; what follows is ignored. Nothing when the text does
// not start with a number or the number leaves the 32-bit range.
std::optional<int64_t> readInteger(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, long before the 64-bit value could overflow. The bound is one
        // above the 32-bit maximum because the sign is applied later: 2147483648 must get through
        // here so that "-2147483648" is accepted, while the unsigned form is refused by the range
        // check below.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

// These entries compile to no test; parseCompound turns them into the `textNodes` flag instead,
// which lets a compound match text nodes.
bool isTextNodeKeyword(std::string_view entry)
{
    return entry == "node-all" || entry == "all-node" || entry == "nodes";
}

enum class PrefixState
{
    Absent,       // the entry has another prefix
    Unrecognised, // the prefix without the closing ")": passes
    Argument,
};

// For the entry "nth-child(2n+1)" and the prefix "nth-child(" the argument is "2n+1", a view into
// `entry`. It is written only when the result is Argument. Calling back() is valid because an
// entry that starts with a non-empty prefix is not empty.
PrefixState argumentOf(std::string_view entry, std::string_view prefix, std::string_view& argument)
{
    if (!entry.starts_with(prefix))
        return PrefixState::Absent;
    if (entry.back() != ')' || entry.size() == prefix.size())
        return PrefixState::Unrecognised;
    argument = entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
    return PrefixState::Argument;
}

// The test an entry stands for, or nothing when it always passes. The rows are tried in this order:
// plain names match the whole entry, names ending in "(" its start.
std::optional<PseudoTest> compilePseudo(std::string_view entry)
{
    using Kind = PseudoTest::Kind;
    if (isTextNodeKeyword(entry))
        return std::nullopt;
    // The comparison is case-sensitive and the entries are not folded beforehand. A row ending in
    // "(" takes an argument; any other row must equal the entire entry.
    static const std::pair<std::string_view, Kind> kRows[] = {
        {"hover", Kind::Never},
        {"focus", Kind::Never},
        {"active", Kind::Never},
        {"focus-visible", Kind::Never},
        {"focus-within", Kind::Never},
        {"disabled", Kind::Disabled},
        {"enabled", Kind::Enabled},
        {"checked", Kind::Checked},
        {"root", Kind::Root},
        {"scope", Kind::Scope},
        {"empty", Kind::Empty},
        {"first-child", Kind::FirstChild},
        {"last-child", Kind::LastChild},
        {"only-child", Kind::OnlyChild},
        {"only-of-type", Kind::OnlyOfType},
        {"first-of-type", Kind::FirstOfType},
        {"last-of-type", Kind::LastOfType},
        {"nth-child(", Kind::NthChild},
        {"nth-last-child(", Kind::NthLastChild},
        {"nth-of-type(", Kind::NthOfType},
        {"nth-last-of-type(", Kind::NthLastOfType},
        {"not(", Kind::Not},
        {"is(", Kind::Is},
        {"where(", Kind::Is},
        {"has(", Kind::Has},
    };
    for (const auto& [prefix, kind] : kRows) {
        if (!prefix.ends_with('(')) {
            if (entry != prefix)
                continue;
            PseudoTest test;
            test.kind = kind;
            return test;
        }
        std::string_view argument;
        const PrefixState state = argumentOf(entry, prefix, argument);
        if (state == PrefixState::Absent)
            continue;
        // Returning nothing means "always passes", so "nth-child(2" without its ")" puts no
        // condition on the node.
        if (state == PrefixState::Unrecognised)
            return std::nullopt;
        PseudoTest test;
        test.kind = kind;
        if (kind == Kind::Not || kind == Kind::Is) {
            // An entry holds no colon, so these parses hold no argument of their own.
            for (const std::string& piece : Selector::splitSelectorList(argument)) {
                // Steps are stored right to left, so front() is the rightmost compound: "div .a"
                // contributes just ".a". A piece without steps adds nothing.
                Selector parsed = Selector::parse(piece);
                if (!parsed.steps.empty())
                    test.compounds.push_back(std::move(parsed.steps.front().simple));
            }
        } else if (kind == Kind::Has) {
            // The argument is parsed as one complex selector with all its steps, because a
            // descendant is later matched through its combinators too. `has` therefore holds one
            // selector at most.
            Selector parsed = Selector::parse(argument);
            if (!parsed.steps.empty())
                test.has.push_back(std::move(parsed));
        } else {
            test.nth = NthExpression::parse(argument);
        }
        return test;
    }
    return std::nullopt;
}

// Scans one token from left to right. A tag or "*" is recognised only at the very start;
// afterwards each part is introduced by its own character, and a character that introduces nothing
// is skipped singly, so the loop moves forward on any input.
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
            // A "." with no name after it adds no class, which keeps the rule that `classes` holds
            // no empty name; `i` still moves past the dot.
            if (end > i + 1)
                simple.classes.emplace_back(token.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '#') {
            const size_t end = identEnd(token, i + 1);
            // Only one id is stored, so of several the last one is kept.
            simple.id = token.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '[') {
            i = parseAttribute(token, i, simple.attributes);
        } else if (c == ':') {
            // Parentheses do not protect a colon: every colon starts a new entry.
            const size_t next = token.find(':', i + 1);
            // The entry runs to the next colon or the end of the token. In "a::b" the first entry
            // is therefore empty and the second is "b".
            const size_t end = next == npos ? n : next;
            simple.pseudos.emplace_back(token.substr(i + 1, end - i - 1));
            i = end;
        } else {
            ++i;
        }
    }
    // Done once here so that matching never has to read the entry texts again.
    for (const std::string& entry : simple.pseudos) {
        simple.textNodes = simple.textNodes || isTextNodeKeyword(entry);
        if (std::optional<PseudoTest> test = compilePseudo(entry))
            simple.tests.push_back(std::move(*test));
    }
    return simple;
}

// The default also covers the ' ' that parse uses when no combinator character was written.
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

// "a, b:is(c,d)" gives "a" and " b:is(c,d)": the comma inside the parentheses is kept, and so is
// the leading space, which parse later drops.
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
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected.
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

// Example: "ul > li.a" yields the tokens "ul", ">" and "li.a", and then the steps "li.a" with
// Child and "ul" with Descendant. The tokens view `text`, while the finished selector owns copies
// of its strings.
Selector Selector::parse(std::string_view text)
{
    // Tokens: compounds and single combinator characters. Inside parentheses or brackets everything,
    // whitespace and combinators included, stays in the current token; quotes are not tracked.
    std::vector<std::string_view> tokens;
    int parentheses = 0;
    int brackets = 0;
    size_t tokenStart = npos;
    // Does nothing when no token is open, so runs of whitespace, or spaces around a combinator,
    // produce no empty tokens.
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
        // The depth is updated before this test, so a closing ")" or "]" already counts as
        // outside; being neither combinator nor whitespace, it still joins the current token.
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
            // A combinator waits for the compound after it. One at the end of the text is followed
            // by none and is dropped, so "a >" equals "a".
            pending = token[0];
            continue;
        }
        compounds.emplace_back(parseCompound(token), pending);
        pending = ' ';
    }

    Selector selector;
    selector.steps.reserve(compounds.size());
    // Reversing puts the matched node's compound first. The combinator written before a compound
    // then describes its relation to the following step, the compound on its left.
    for (auto it = compounds.rbegin(); it != compounds.rend(); ++it)
        selector.steps.push_back({std::move(it->first), combinatorOf(it->second)});
    return selector;
}

// Whitespace is removed and case folded first, so "2N + 1" is read as "2n+1", a Step of 2 with
// offset 1. Every early return of `nth` before `make` has run leaves the form at Never, which
// matches nothing.
NthExpression NthExpression::parse(std::string_view expression)
{
    NthExpression nth;
    std::string folded;
    folded.reserve(expression.size());
    for (const char c : expression) {
        if (!isWhitespace(c))
            folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    auto make = [&nth](Form form, int64_t a, int64_t b) {
        nth.m_form = form;
        nth.m_a = a;
        nth.m_b = b;
        const int64_t magnitude = a < 0 ? -a : a;
        // A step of 4 or -4 gives the mask 3, a step of 3 gives -1. The mask also works for
        // negative distances, because in two's complement the multiples of 4 have their two low
        // bits clear.
        nth.m_stepMask = magnitude > 0 && (magnitude & (magnitude - 1)) == 0 ? magnitude - 1 : -1;
        return nth;
    };
    if (folded == "odd")
        return make(Form::Odd, 2, 1);
    // The keywords come before the search for "n", since "even" contains one and would be taken
    // for a malformed step.
    if (folded == "even")
        return make(Form::Even, 2, 0);
    if (folded.empty())
        return nth;
    const std::string_view text = folded;
    const size_t n = text.find('n');
    if (n == npos) {
        const std::optional<int64_t> b = readInteger(text);
        return b ? make(Form::Exact, 0, *b) : nth;
    }
    const std::string_view a = text.substr(0, n);
    const std::string_view rest = text.substr(n + 1);
    if (a.empty() || a == "+" || a == "-") {
        // "-n+3" becomes AtMost 3, which accepts the positions 1 to 3; "n+3" becomes AtLeast 3.
        const Form form = a == "-" ? Form::AtMost : Form::AtLeast;
        if (rest.empty())
            return make(form, 0, 0);
        const std::optional<int64_t> b = readInteger(rest);
        return b ? make(form, 0, *b) : nth;
    }
    const std::optional<int64_t> step = readInteger(a);
    if (!step)
        return nth;
    int64_t offset = 0;
    if (!rest.empty()) {
        const std::optional<int64_t> b = readInteger(rest);
        if (!b)
            return nth;
        offset = *b;
    }
    // "0n+5" means the same as "5". Turning it into Exact also keeps a zero divisor out of the
    // Step form.
    return *step == 0 ? make(Form::Exact, 0, offset) : make(Form::Step, *step, offset);
}

// Parses the expression on every call; compiled pseudo-class tests use their stored NthExpression
// instead.
bool Selector::matchesNth(int32_t position, std::string_view expression)
{
    return NthExpression::parse(expression).matches(position);
}

namespace {

// Most recently used first; the map's keys view the texts held by the list.
struct SelectorCache
{
    struct Entry
    {
        std::string text;
        std::shared_ptr<const Selector> selector;
        std::size_t bytes;
    };
    std::list<Entry> entries;
    // List nodes do not move when others are added, removed or relinked, so both the iterators and
    // the key views into `text` stay valid as long as their entry exists.
    absl::flat_hash_map<std::string_view, std::list<Entry>::iterator> byText;
    // The sum of `bytes` over all entries; insertion and eviction must both adjust it.
    std::size_t bytes = 0;
};

SelectorCache& selectorCache()
{
    static SelectorCache cache;
    return cache;
}

// What an entry weighs against the byte bound: its text and its steps.
std::size_t entryBytes(std::string_view text, const Selector& selector)
{
    // An estimate: strings and vectors owned by the steps are not counted beyond their fixed size.
    return text.size() + selector.steps.size() * sizeof(SelectorStep);
}

} // namespace

std::shared_ptr<const Selector> getOrParseSelector(std::string_view text)
{
    SelectorCache& cache = selectorCache();
    if (const auto found = cache.byText.find(text); found != cache.byText.end()) {
        // splice relinks the node at the front without copying it, so the iterator and the key in
        // the map remain good.
        cache.entries.splice(cache.entries.begin(), cache.entries, found->second);
        return found->second->selector;
    }
    auto parsed = std::make_shared<const Selector>(Selector::parse(text));
    const std::size_t bytes = entryBytes(text, *parsed);
    cache.entries.push_front({std::string(text), parsed, bytes});
    // The key must view the copy held by the list, not the parameter, whose buffer belongs to the
    // caller and may be gone after the call.
    cache.byText.emplace(cache.entries.front().text, cache.entries.begin());
    cache.bytes += bytes;
    // The new entry itself always stays.
    while (cache.entries.size() > 1 &&
           (cache.entries.size() > kSelectorCacheEntries || cache.bytes > kSelectorCacheBytes)) {
        const SelectorCache::Entry& oldest = cache.entries.back();
        cache.bytes -= oldest.bytes;
        // The map entry has to go first: its key views the string that pop_back destroys.
        cache.byText.erase(oldest.text);
        cache.entries.pop_back();
    }
    return parsed;
}

std::size_t selectorCacheSize()
{
    return selectorCache().entries.size();
}
