#pragma once

#include "engine/html/declarations.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Parsed form of one complex CSS selector for the selector engine: a forgiving subset (type, universal,
// class, id and attribute selectors, pseudo-classes, the four combinators) that never rejects text; what
// fits nowhere is skipped, and text that yields nothing gives an empty selector, which matches nothing.
// Used on the logic thread; `getOrParseSelector` keeps the recently used parses.

enum class Combinator : int32_t
{
    Descendant = 0, // whitespace
    Child = 1,      // ">"
    Adjacent = 2,   // "+"
    Sibling = 3,    // "~"
};

enum class AttributeOp : int32_t
{
    Exists = 0,
    Equals = 1,    // "="
    Includes = 2,  // "~="
    Prefix = 3,    // "^="
    Suffix = 4,    // "$="
    Substring = 5, // "*="
    DashMatch = 6, // "|="
};

struct AttributeSelector
{
    std::string name;  // lower case
    std::string value; // case kept
    AttributeOp op = AttributeOp::Exists;
};

// An "an+b" expression ("odd", "even", "3", "-n+2", ...) read once; a malformed one matches nothing.
class NthExpression
{
public:
    static NthExpression parse(std::string_view expression);
    // Called once per candidate of a positional query, so it stays inline and divides only when the
    // step is no power of two.
    bool matches(int32_t position) const
    {
        const int64_t p = position;
        switch (m_form) {
        case Form::Odd:
            return p % 2 == 1;
        case Form::Even:
            return p % 2 == 0;
        case Form::Exact:
            return p == m_b;
        case Form::AtLeast:
            return p >= m_b;
        case Form::AtMost:
            return p <= m_b;
        case Form::Step: {
            // p = a * n + b for some n >= 0: the distance has the sign of a (or is 0) and a divides it.
            const int64_t distance = p - m_b;
            if (m_a > 0 ? distance < 0 : distance > 0)
                return false;
            return m_stepMask >= 0 ? (distance & m_stepMask) == 0 : distance % m_a == 0;
        }
        case Form::Never:
            break;
        }
        return false;
    }

private:
    enum class Form : int32_t
    {
        Never,
        Odd,
        Even,
        Exact,   // p == b
        AtLeast, // p >= b
        AtMost,  // p <= b
        Step,    // p - b a non-negative multiple of a
    };
    Form m_form = Form::Never;
    int64_t m_a = 0;
    int64_t m_b = 0;
    // |a| - 1 when |a| is a power of two (divisibility is then a mask test), else -1.
    int64_t m_stepMask = -1;
};

class Selector;
struct SimpleSelector;

// A pseudo-class entry that can fail, read once when its selector is parsed. Entries that always pass
// (unknown names, the text-node keywords, a prefix without its closing ")") have none.
struct PseudoTest
{
    enum class Kind : int32_t
    {
        Never, // the event states: document nodes hold none
        Disabled,
        Enabled,
        Checked,
        Root,
        Scope,
        Empty,
        FirstChild,
        LastChild,
        OnlyChild,
        OnlyOfType,
        FirstOfType,
        LastOfType,
        NthChild,
        NthLastChild,
        NthOfType,
        NthLastOfType,
        Not, // none of `compounds` holds
        Is,  // one of `compounds` holds (":is" and ":where")
        Has, // an element descendant matches `has`
    };
    Kind kind = Kind::Never;
    NthExpression nth;
    // The rightmost compound of each piece of the argument list that has steps.
    std::vector<SimpleSelector> compounds;
    // The whole argument of ":has" when it has steps; empty otherwise.
    std::vector<Selector> has;
};

// One compound selector.
struct SimpleSelector
{
    std::string tag;                  // lower case; empty or "*" for any element
    std::string id;                   // empty for no id test
    std::vector<std::string> classes; // never an empty name
    std::vector<AttributeSelector> attributes;
    std::vector<std::string> pseudos; // texts after each colon, argument included, case kept
    // Read from `pseudos` by the parser: the entries that can fail, and whether a text-node keyword
    // ("node-all", "all-node", "nodes") is among them.
    std::vector<PseudoTest> tests;
    bool textNodes = false;
};

struct SelectorStep
{
    SimpleSelector simple;
    Combinator combinator = Combinator::Descendant; // relation to the next step (the compound to the left)
};

class Selector
{
public:
    // The selectors of a comma-separated list, untrimmed; commas inside parentheses or brackets do not
    // split and empty pieces are dropped.
    static std::vector<std::string> splitSelectorList(std::string_view text);
    // Parses one complex selector; a top-level comma is merely a character that fits nowhere.
    static Selector parse(std::string_view text);

    // Whether the node satisfies one compound; independent of the selector it is called on. Fills the
    // node's cached positions when a positional pseudo-class needs them.
    bool matchesSimple(HtmlNode* node, const SimpleSelector& simple) const;
    // Whether a position satisfies an "an+b" expression; a malformed expression never does.
    static bool matchesNth(int32_t position, std::string_view expression);

    // Right to left: the first step is the rightmost compound, the one the matched node itself satisfies.
    std::vector<SelectorStep> steps;
};

// At most this many parses are cached; past it the least recently used one goes. Very long selectors
// also count by their size, so that a few huge texts cannot fill the memory either.
constexpr std::size_t kSelectorCacheEntries = 4096;
constexpr std::size_t kSelectorCacheBytes = std::size_t(16) << 20;

// The cached parse of `text`, keyed by the exact text; a miss parses it and makes it the most recently
// used entry. The pointer keeps the parse alive after the cache has let it go. Logic thread only.
std::shared_ptr<const Selector> getOrParseSelector(std::string_view text);
// Number of texts cached now.
std::size_t selectorCacheSize();
