/*
 * Turns style sheet text into a flat list of rules. parse removes the comments, extract_blocks
 * cuts the text into top-level blocks, and the handler either descends into an at-rule's body with
 * the same function or hands selectors and body to makeRule. That pairs each selector with its
 * pseudos and lets readDeclarations fill the property list. Input that does not fit is skipped up
 * to the next point where reading can go on, without an error being reported.
 */
#include "engine/html/CssParser.h"

#include "engine/html/CssText.h"

#include <algorithm>
#include <functional>

namespace css {

namespace {

using namespace css::text;
constexpr size_t npos = std::string_view::npos;

// A comment ends at the first "*/" that shares no byte with its "/*"; one never closed runs to the end.
// Strings do not protect comments.
std::string removeComments(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = text.find("/*", i);
        if (start == npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, start - i));
        const size_t end = text.find("*/", start + 2);
        if (end == npos)
            break;
        // Nothing is put in the comment's place, so the text before and after it is joined
        // directly.
        i = end + 2;
    }
    return out;
}

// The body is a view into the text given to findBlock and is valid only as long as that text.
struct BlockExtent
{
    std::string_view body;
    size_t next; // where scanning goes on
};

// The body of the block opened at `open`, up to its matching "}" outside quoted strings, or to the end.
BlockExtent findBlock(std::string_view text, size_t open)
{
    // The brace at `open` already counts. In "a{b{c}d}e" with open = 1 the depth goes 2, 1, 0,
    // which gives the body "b{c}d" and next = 8.
    int depth = 1;
    size_t i = open + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (isQuote(c)) {
            i = skipString(text, i);
            if (i == npos)
                break;
            continue;
        }
        if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return {text.substr(open + 1, i - open - 1), i + 1};
        }
        ++i;
    }
    // No matching brace: the rest becomes the body, and next = text.size() ends the caller's scan.
    return {text.substr(open + 1), text.size()};
}

// Ignores the case of the text, but compares only the last ten characters, so the value must have
// its trailing space trimmed beforehand.
bool endsWithImportant(std::string_view value)
{
    constexpr std::string_view kImportant = "!important";
    if (value.size() < kImportant.size())
        return false;
    const std::string_view tail = value.substr(value.size() - kImportant.size());
    return std::equal(tail.begin(), tail.end(), kImportant.begin(), [](char a, char b) { return lower(a) == b; });
}

// Appends to out in source order. Names are trimmed and lowercased, while values keep their case.
// An empty value, as in "color:;", is still recorded.
void readDeclarations(std::string_view body, std::vector<Declaration>& out)
{
    const size_t n = body.size();
    size_t i = 0;
    while (true) {
        while (i < n && isSpace(body[i]))
            ++i;
        if (i >= n)
            return;
        const size_t terminator = body.find_first_of("{}:;", i);
        if (terminator == npos)
            return;
        std::string name(body.substr(i, terminator - i));
        detail::trim_inplace(name);
        for (char& c : name)
            c = lower(c);
        // Without a name and a colon this is no declaration, so reading resumes after the next
        // semicolon: in "foo; color: red" the "foo" is dropped and color is read. The search
        // starts at the terminator because that may be the semicolon itself.
        if (name.empty() || body[terminator] != ':') {
            const size_t semicolon = body.find(';', terminator);
            if (semicolon == npos)
                return;
            i = semicolon + 1;
            continue;
        }

        // The value ends at a ";" outside strings and outside every bracket pair; the counters are not
        // clamped, so an unmatched closing bracket takes the rest of the body into this value.
        BracketDepth depth;
        bool endedAtSemicolon = false;
        size_t j = terminator + 1;
        while (j < n) {
            const char c = body[j];
            if (isQuote(c)) {
                j = skipString(body, j);
                if (j == npos) {
                    // A string that is never closed takes the rest of the body into the value.
                    j = n;
                    break;
                }
                continue;
            }
            depth.step(c);
            // A semicolon within brackets belongs to the value, as in url(data:a;b).
            if (c == ';' && depth.atTop()) {
                endedAtSemicolon = true;
                break;
            }
            ++j;
        }

        std::string value(body.substr(terminator + 1, j - terminator - 1));
        detail::trim_inplace(value);
        bool important = false;
        if (endsWithImportant(value)) {
            // Ten is the length of "!important". "red !important" is cut to "red " and needs the
            // second trim to become "red".
            value.resize(value.size() - 10);
            detail::trim_inplace(value);
            important = true;
        }
        // Custom properties are stored without their dashes: "--gap" becomes "gap".
        if (name.starts_with("--"))
            name.erase(0, 2);
        if (name == "border") {
            // Each expanded property carries the shorthand's important flag; a border without any
            // value adds nothing.
            for (auto& [property, expanded] : detail::expand_border(value))
                out.push_back({std::move(property), std::move(expanded), important});
        } else {
            out.push_back({std::move(name), std::move(value), important});
        }
        if (!endedAtSemicolon)
            return;
        i = j + 1;
    }
}

// selectors and pseudos run in parallel: pseudos[i] belongs to selectors[i], so both must be
// pushed in the same pass.
Rule makeRule(std::vector<std::string> selectorList, std::string_view body)
{
    Rule rule;
    rule.selectors.reserve(selectorList.size());
    rule.pseudos.reserve(selectorList.size());
    for (const std::string& selector : selectorList) {
        std::vector<PseudoInfo> pseudos;
        detail::collect_pseudos(selector, pseudos, false);
        std::string filter = detail::strip_pseudos_for_filter(selector);
        detail::trim_inplace(filter);
        // A selector with nothing left once its pseudos are stripped matches by "*", leaving the
        // restriction to the pseudos.
        if (filter.empty())
            filter = "*";
        rule.selectors.push_back(std::move(filter));
        rule.pseudos.push_back(std::move(pseudos));
    }
    readDeclarations(body, rule.declarations);
    return rule;
}

} // namespace

namespace detail {

// Splits one nesting level only; inner blocks stay as text in the body until this is called on it.
// The strings are copies, so the result does not depend on the text's lifetime.
std::vector<RawBlock> extract_blocks(std::string_view text)
{
    std::vector<RawBlock> blocks;
    const size_t n = text.size();
    size_t i = 0;
    while (true) {
        while (i < n && isSpace(text[i]))
            ++i;
        if (i >= n)
            break;
        if (text[i] == '@') {
            const size_t stop = text.find_first_of(";{", i);
            if (stop == npos)
                break;
            // An at-rule that reaches a semicolon before any brace, such as an @import, has no
            // block and is dropped.
            if (text[stop] == ';') {
                i = stop + 1;
                continue;
            }
            std::string prelude(text.substr(i, stop - i));
            trim_inplace(prelude);
            const BlockExtent block = findBlock(text, stop);
            blocks.push_back({std::string(), std::string(block.body), true, std::move(prelude)});
            i = block.next;
            continue;
        }
        const size_t open = text.find('{', i);
        // Trailing text without a brace cannot be a rule and is discarded.
        if (open == npos)
            break;
        const BlockExtent block = findBlock(text, open);
        blocks.push_back({std::string(text.substr(i, open - i)), std::string(block.body), false, std::string()});
        i = block.next;
    }
    return blocks;
}

// Splits at spaces outside parentheses, so "rgb(1, 2, 3)" remains one token, then sorts the tokens
// by form. "2px red" gives border-width 2px and border-color red. When several tokens fall into
// the same group, the last one wins.
std::vector<std::pair<std::string, std::string>> expand_border(std::string_view value)
{
    std::vector<std::string> tokens;
    std::string current;
    int depth = 0;
    for (const char c : value) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (isSpace(c) && depth <= 0) {
            if (!current.empty())
                tokens.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next
            // token.
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty())
        tokens.push_back(std::move(current));

    std::string width;
    std::string colour;
    bool hasWidth = false;
    bool hasColour = false;
    for (const std::string& token : tokens) {
        const std::string folded = lowerCopy(token);
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        // Line styles are recognised only to keep them from being taken for a colour; they do not
        // appear in the result.
        if (std::find(kStyles.begin(), kStyles.end(), folded) != kStyles.end())
            continue;
        if (folded == "none" || folded == "hidden") {
            width = "0";
            // Accepts forms such as "2px", ".5em" and "-1px". The first character can be read
            // because empty tokens are never stored.
            hasWidth = true;
        } else if (isDigit(token[0]) || token[0] == '.' || (token.size() > 1 && token[0] == '-' && isDigit(token[1]))) {
            width = token;
            hasWidth = true;
        } else {
            colour = token;
            hasColour = true;
        }
    }

    std::vector<std::pair<std::string, std::string>> result;
    // A colour alone implies a width of 1; with neither width nor colour the result is empty.
    if (hasWidth)
        result.emplace_back("border-width", width);
    else if (hasColour)
        result.emplace_back("border-width", "1");
    if (hasColour)
        result.emplace_back("border-color", colour);
    return result;
}

} // namespace detail

StyleSheet parse(std::string_view text)
{
    const std::string source = removeComments(text);
    StyleSheet sheet;
    int32_t counter = 0;
    // One handler for every nesting level: the rules of an at-rule block join the sheet at its place and
    // share the call's rule counter.
    std::function<void(const std::vector<detail::RawBlock>&, int)> handleBlocks;
    // Captures itself by reference in order to recurse, so it must not outlive this call.
    handleBlocks = [&handleBlocks, &counter, &sheet](const std::vector<detail::RawBlock>& blocks, int depth) {
        for (const detail::RawBlock& block : blocks) {
            if (block.isAtRule) {
                // The limit bounds the recursion, and blocks nested deeper are ignored. The
                // prelude is not consulted here. A body of bare declarations, as in @font-face,
                // contains no brace and so yields no rules.
                if (depth < detail::kMaxAtRuleNesting)
                    handleBlocks(detail::extract_blocks(block.body), depth + 1);
                continue;
            }
            std::vector<std::string> selectors = detail::split_selector_list(block.selector);
            if (selectors.empty())
                continue;
            Rule rule = makeRule(std::move(selectors), block.body);
            // Numbers are taken only by rules that are kept, so order equals the rule's index in
            // sheet.rules.
            rule.order = counter++;
            sheet.rules.push_back(std::move(rule));
        }
    };
    handleBlocks(detail::extract_blocks(source), 0);
    return sheet;
}

} // namespace css
