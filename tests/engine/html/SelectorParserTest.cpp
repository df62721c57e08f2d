#include "engine/html/Selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

std::string dumpSimple(const SimpleSelector& simple)
{
    static const char* const kOps[] = {"exists", "=", "~=", "^=", "$=", "*=", "|="};
    std::string out = simple.tag;
    if (!simple.id.empty())
        out += "#" + simple.id;
    for (const std::string& name : simple.classes)
        out += "." + name;
    for (const AttributeSelector& attribute : simple.attributes)
        out += "[" + attribute.name + " " + kOps[static_cast<int>(attribute.op)] + " {" + attribute.value + "}]";
    for (const std::string& pseudo : simple.pseudos)
        out += ":{" + pseudo + "}";
    return out;
}

// Steps right to left, each with its combinator: D(escendant), C(hild), A(djacent), S(ibling).
std::string dump(const Selector& selector)
{
    static const char kCombinators[] = "DCAS";
    std::string out;
    for (const SelectorStep& step : selector.steps) {
        if (!out.empty())
            out += " | ";
        out += dumpSimple(step.simple) + "@" + kCombinators[static_cast<int>(step.combinator)];
    }
    return out;
}

TEST(SelectorParser, ParsesStepsRightToLeft)
{
    struct Case
    {
        std::string text;
        std::string steps;
    };
    const std::vector<Case> cases = {
        {"div>p", "p@C | div@D"},
        {"div > p", "p@C | div@D"},
        {"div   >p", "p@C | div@D"},
        {"a + ~ b", "b@S | a@D"},
        {"a ~ b + c d", "d@D | c@A | b@S | a@D"},
        {"\ta\n\v\fb\r", "b@D | a@D"},
        {"> p", "p@C"},
        {"p >", "p@D"},
        {"", ""},
        {"   ", ""},
        {">", ""},
        {"a,b", "a@D"},
        {"a , b", "b@D | @D | a@D"},
        // Inside brackets and parentheses spaces and combinators stay in the token; quotes are not tracked.
        {"[a='x y'] > b", "b@C | [a = {x y}]@D"},
        {":not(a > b) c", "c@D | :{not(a > b)}@D"},
        {"a[x=')'] b", "a[x = {)}]@D"},
        // An unmatched ")" keeps the depth negative: the rest is one token.
        {"a) b > c", "a@D"},
        // C-locale whitespace only: other control bytes are ordinary characters, skipped in the compound.
        {"a\x01\x1f"
         "b",
         "a@D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dump(Selector::parse(c.text)), c.steps);
    }
}

TEST(SelectorParser, ParsesCompounds)
{
    struct Case
    {
        std::string text;
        std::string simple;
    };
    const std::vector<Case> cases = {
        {"DIV.Foo#Bar", "div#Bar.Foo"},
        {"#a#b", "#b"},
        {"#a#", ""},
        {"#a#.x", ".x"},
        {".a..b", ".a.b"},
        {"*.x", ".x"},
        {"*", ""},
        {"-x", ""},
        {"h1-x_y2.c", "h1-x_y2.c"},
        {"1a.b", ".b"},
        {"a\\.b'c", "a.b"},
        {"[Data-X = 'a b' i]", "[data-x = {a b}]"},
        {"[x~y]", "[x exists {~y}]"},
        {"[x=]", "[x = {}]"},
        {"[x]", "[x exists {}]"},
        {"[ X ]", "[x exists {}]"},
        {"[a=b", "[a = {b}]"},
        {"[a==b]", "[a exists {b}]"},
        {"[a~=b][c^=\"d\"][e$=f ][g*=h][i|=j]", "[a ~= {b}][c ^= {d}][e $= {f}][g *= {h}][i |= {j}]"},
        {"[a='b]'x]c", "[a = {b]}]"},
        {"[a=\"b", "[a = {b}]"},
        {"[a=' b ']", "[a = { b }]"},
        {"[a= b c ]", "[a = {b c}]"},
        {"[a]b.c", ".c[a exists {}]"},
        {":nth-child( 2n + 1 )", ":{nth-child( 2n + 1 )}"},
        {"p::first-line", "p:{}:{first-line}"},
        {"a:Hover:not(:x)", "a:{Hover}:{not(}:{x)}"},
        {"a:", "a:{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Selector selector = Selector::parse(c.text);
        ASSERT_EQ(selector.steps.size(), 1u);
        EXPECT_EQ(dumpSimple(selector.steps[0].simple), c.simple);
    }
}

TEST(SelectorParser, SplitsListsWithoutTrimming)
{
    struct Case
    {
        std::string text;
        Strings pieces;
    };
    const std::vector<Case> cases = {
        {"a, b , ,c", {"a", " b ", " ", "c"}},
        {":is(a, b), c", {":is(a, b)", " c"}},
        {"[x=','],y", {"[x=',']", "y"}},
        {",,,", {}},
        {"", {}},
        {"a), b", {"a), b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Selector::splitSelectorList(c.text), c.pieces);
    }
}

TEST(SelectorParser, CacheKeepsOneEntryPerExactText)
{
    EXPECT_EQ(&getOrParseSelector("p"), &getOrParseSelector("p"));
    EXPECT_NE(&getOrParseSelector("p"), &getOrParseSelector(" p"));

    const std::size_t before = selectorCacheSize();
    const Selector& first = getOrParseSelector("p.cache-test");
    const Selector& again = getOrParseSelector("p.cache-test");
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(selectorCacheSize(), before + 1);

    const Selector& spaced = getOrParseSelector(" p.cache-test");
    EXPECT_NE(&first, &spaced);
    EXPECT_EQ(selectorCacheSize(), before + 2);
    EXPECT_EQ(dump(spaced), dump(first));

    // Entries stay where they are while the cache grows.
    for (int i = 0; i < 5000; ++i)
        getOrParseSelector(".grow" + std::to_string(i));
    EXPECT_EQ(&getOrParseSelector("p.cache-test"), &first);
    EXPECT_EQ(dump(first), "p.cache-test@D");

    // Empty results are cached too.
    getOrParseSelector(" > ");
    EXPECT_EQ(selectorCacheSize(), before + 5003);
    EXPECT_TRUE(getOrParseSelector(" > ").steps.empty());
    EXPECT_EQ(selectorCacheSize(), before + 5003);
}

TEST(SelectorParser, ParsesAHundredThousandCompounds)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += i % 2 ? "div.x > " : "p ";
    text += "#last";
    const Selector selector = Selector::parse(text);
    ASSERT_EQ(selector.steps.size(), 100001u);
    EXPECT_EQ(dumpSimple(selector.steps.front().simple), "#last");
    EXPECT_EQ(selector.steps.front().combinator, Combinator::Child);
    EXPECT_EQ(dumpSimple(selector.steps[1].simple), "div.x");
    EXPECT_EQ(selector.steps[1].combinator, Combinator::Descendant);
    EXPECT_EQ(dumpSimple(selector.steps.back().simple), "p");
}

} // namespace
