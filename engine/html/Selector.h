#pragma once

#include "engine/html/declarations.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Parsed form of one complex CSS selector for the selector engine: a forgiving subset (type, universal,
// class, id and attribute selectors, pseudo-classes, the four combinators) that never rejects text; what
// fits nowhere is skipped, and text that yields nothing gives an empty selector, which matches nothing.
// Used on the logic thread; parsed selectors are kept for the process's life by `getOrParseSelector`.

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

// One compound selector.
struct SimpleSelector
{
    std::string tag;                  // lower case; empty or "*" for any element
    std::string id;                   // empty for no id test
    std::vector<std::string> classes; // never an empty name
    std::vector<AttributeSelector> attributes;
    std::vector<std::string> pseudos; // texts after each colon, argument included, case kept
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
    // Whether a position satisfies an "an+b" expression ("odd", "even", "3", "-n+2", ...); a malformed
    // expression never does.
    static bool matchesNth(int32_t position, std::string_view expression);

    // Right to left: the first step is the rightmost compound, the one the matched node itself satisfies.
    std::vector<SelectorStep> steps;
};

// The cached parse of `text`, keyed by the exact text. The cache lives for the whole process, is never
// trimmed and keeps every entry at one place, so callers may hold the reference. Logic thread only.
const Selector& getOrParseSelector(std::string_view text);
// Number of distinct texts cached so far.
std::size_t selectorCacheSize();
