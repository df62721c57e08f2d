/*
 * Checks how selector text becomes steps, compounds and pseudo-class tests, how selector lists are
 * split, and how parsed selectors are cached. The parsing tests turn the result into a compact
 * string through dumpSimple, dump or dumpTests and compare that with a table. The cache tests
 * compare shared pointers instead, since an equal pointer shows that a parse was reused and not
 * merely repeated. The cache keeps its content between calls, so those tests use texts of their
 * own, such as "p.kept", and fill it far past its bound.
 */
#include "engine/html/Selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Writes a compound in a fixed order of tag, id, classes, attributes and pseudo-classes, whatever
// the order in the source, so "DIV.Foo#Bar" is expected as "div#Bar.Foo".
std::string dumpSimple(const SimpleSelector& simple)
{
    // Indexed by the numeric value of the attribute operator, so the order must follow that enum.
    static const char* const kOps[] = {"exists", "=", "~=", "^=", "$=", "*=", "|="};
    std::string out = simple.tag;
    if (!simple.id.empty())
        out += "#" + simple.id;
    for (const std::string& name : simple.classes)
        out += "." + name;
    // The braces make empty values and outer blanks visible, as in "{}" and "{ b }".
    for (const AttributeSelector& attribute : simple.attributes)
        out += "[" + attribute.name + " " + kOps[static_cast<int>(attribute.op)] + " {" + attribute.value + "}]";
    for (const std::string& pseudo : simple.pseudos)
        out += ":{" + pseudo + "}";
    return out;
}

// Steps right to left, each with its combinator: D(escendant), C(hild), A(djacent), S(ibling).
std::string dump(const Selector& selector)
{
    // Indexed by the numeric value of Combinator; a reordered enum would give wrong letters here.
    static const char kCombinators[] = "DCAS";
    std::string out;
    for (const SelectorStep& step : selector.steps) {
        if (!out.empty())
            out += " | ";
        out += dumpSimple(step.simple) + "@" + kCombinators[static_cast<int>(step.combinator)];
    }
    return out;
}

// A step carries the combinator written to its left, and the leftmost one defaults to descendant.
// So "a ~ b + c d" reads d@D, c@A, b@S, a@D. Of several combinators in a row the last counts, and
// a trailing one is dropped.
TEST(SelectorParser, ParsesStepsRightToLeft)
{
    struct Case
    {
        std::string text;
        std::string steps;
    };
    // A comma is an ordinary character to parse; separating lists is the work of
    // splitSelectorList. In "a[x=')'] b" the quoted ")" lowers the depth as well, so "]" takes it
    // to -1, the blank no longer separates, and a single step remains.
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

// Tag and attribute names are lowercased, while ids, classes and values keep their case. A later
// id replaces an earlier one, even with nothing, as "#a#" shows. Unquoted values lose their outer
// blanks and quoted ones keep them.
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
        // Even "*", which demands nothing, must yield one step. The assertion also guards the
        // access to steps[0] below.
        ASSERT_EQ(selector.steps.size(), 1u);
        EXPECT_EQ(dumpSimple(selector.steps[0].simple), c.simple);
    }
}

// The pseudo-class entries that can fail, as the parser reads them once: the kind, then for positional
// kinds the positions 0 to 6 the expression accepts, for the lists their compounds.
std::string dumpTests(const SimpleSelector& simple)
{
    // Indexed by the numeric value of PseudoTest::Kind, so a new kind needs its name at the same
    // place.
    static const char* const kKinds[] = {"never",
                                         "disabled",
                                         "enabled",
                                         "checked",
                                         "root",
                                         "scope",
                                         "empty",
                                         "first-child",
                                         "last-child",
                                         "only-child",
                                         "only-of-type",
                                         "first-of-type",
                                         "last-of-type",
                                         "nth-child",
                                         "nth-last-child",
                                         "nth-of-type",
                                         "nth-last-of-type",
                                         "not",
                                         "is",
                                         "has"};
    std::string out = simple.textNodes ? "text" : "";
    for (const PseudoTest& test : simple.tests) {
        out += std::string(out.empty() ? "" : " ") + kKinds[static_cast<int>(test.kind)];
        // The range check relies on the four positional kinds being neighbours in the enum.
        if (test.kind >= PseudoTest::Kind::NthChild && test.kind <= PseudoTest::Kind::NthLastOfType) {
            out += "=";
            // Gives seven digits, one per position from 0. For 2n+1 the accepted positions are 1,
            // 3 and 5, hence 0101010; for -n+3 they are 3, 2, 1 and 0, hence 1111000.
            for (int32_t position = 0; position <= 6; ++position)
                out += test.nth.matches(position) ? "1" : "0";
        }
        for (const SimpleSelector& compound : test.compounds)
            out += "{" + dumpSimple(compound) + "}";
        for (const Selector& has : test.has)
            out += "{" + dump(has) + "}";
    }
    return out;
}

// An argument that cannot be read, as in ":nth-of-type(x)", leaves a test that accepts no
// position, whereas an unclosed ":nth-child(2" leaves no test. ":not(:hover)" leaves none either:
// ":hover" is read as never matching, so its negation cannot fail.
TEST(SelectorParser, ReadsPseudoClassesOnceWithTheSelector)
{
    const std::pair<std::string, std::string> cases[] = {
        {"li:nth-child(2n+1)", "nth-child=0101010"},
        {":nth-child( -n + 3 ):nth-last-of-type(even)", "nth-child=1111000 nth-last-of-type=1010101"},
        {":nth-of-type(x):nth-last-child(3)", "nth-of-type=0000000 nth-last-child=0001000"},
        {":nth-child(2", ""},
        {":hover:focus-within:disabled:enabled:checked", "never never disabled enabled checked"},
        {":root:scope:empty:first-child:last-of-type", "root scope empty first-child last-of-type"},
        {":not(.a, b > .c, , >):is():where(p#x)", "not{.a}{.c} is is{p#x}"},
        {":has(> li, b)", "has{b@D | li@C}"},
        {":has( )", "has"},
        {":not(:hover)", ""},
        {"p:nodes:Hover:unknown(1)", "text"},
    };
    for (const auto& [text, tests] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dumpTests(Selector::parse(text).steps.front().simple), tests);
    }
}

// Commas split only outside brackets and parentheses. Empty pieces are dropped, so ",,," gives an
// empty list, but a piece holding just a blank is kept.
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
    EXPECT_EQ(getOrParseSelector("p"), getOrParseSelector("p"));
    EXPECT_NE(getOrParseSelector("p"), getOrParseSelector(" p"));

    // Holding the first result keeps its address in use, so an equal pointer later cannot be a new
    // parse that landed in the same place.
    const std::shared_ptr<const Selector> first = getOrParseSelector("p.cache-test");
    EXPECT_EQ(getOrParseSelector("p.cache-test"), first);
    const std::shared_ptr<const Selector> spaced = getOrParseSelector(" p.cache-test");
    EXPECT_NE(spaced, first);
    EXPECT_EQ(dump(*spaced), dump(*first));

    // Empty results are cached too.
    const std::shared_ptr<const Selector> empty = getOrParseSelector(" > ");
    EXPECT_TRUE(empty->steps.empty());
    EXPECT_EQ(getOrParseSelector(" > "), empty);
}

// Past its bound the cache lets the least recently used texts go; a parse someone still holds stays
// valid, and a text used again in between stays cached.
TEST(SelectorParser, CacheForgetsTheLeastRecentlyUsedTextsPastItsBound)
{
    const std::shared_ptr<const Selector> kept = getOrParseSelector("p.kept");
    const std::shared_ptr<const Selector> dropped = getOrParseSelector("p.dropped");
    // Three times as many distinct texts as the cache may hold, so anything not used again in
    // between is pushed out.
    for (std::size_t i = 0; i < 3 * kSelectorCacheEntries; ++i) {
        getOrParseSelector(".fill" + std::to_string(i));
        // Using "p.kept" again every 1000 texts keeps it recent. This works only while the cache
        // holds clearly more than 1000 entries; with a smaller bound the interval must shrink too.
        if (i % 1000 == 0) {
            EXPECT_EQ(getOrParseSelector("p.kept"), kept);
        }
    }
    EXPECT_EQ(selectorCacheSize(), kSelectorCacheEntries);
    EXPECT_EQ(getOrParseSelector("p.kept"), kept);
    EXPECT_EQ(dump(*dropped), "p.dropped@D");
    // The old parse is still held, so a fresh one must have a different address.
    EXPECT_NE(getOrParseSelector("p.dropped"), dropped);

    // Huge texts count by their size: a few of them push the others out, but the newest one stays.
    std::string huge;
    // Makes the steps of one text take about a third of the byte budget, so no more than three
    // such entries can fit at once.
    for (std::size_t i = 0; i < kSelectorCacheBytes / 3 / sizeof(SelectorStep); ++i)
        huge += "div ";
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(getOrParseSelector(huge + "#h" + std::to_string(i))->steps.size(), 1u);
    EXPECT_LE(selectorCacheSize(), 3u);
    const std::string last = huge + "#h7";
    // If the newest entry were let go for its size, the second call would parse again and return
    // another pointer.
    EXPECT_EQ(getOrParseSelector(last), getOrParseSelector(last));
}

TEST(SelectorParser, ParsesAHundredThousandCompounds)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += i % 2 ? "div.x > " : "p ";
    text += "#last";
    const Selector selector = Selector::parse(text);
    // Must stop the test on failure, since the lines below index into the steps.
    ASSERT_EQ(selector.steps.size(), 100001u);
    // The text runs "p div.x > p div.x > ... #last". Its final piece comes from the odd i = 99999,
    // so "#last" follows a ">", and the "div.x" before it follows "p " and is a descendant step.
    // The p from i = 0 ends up last.
    EXPECT_EQ(dumpSimple(selector.steps.front().simple), "#last");
    EXPECT_EQ(selector.steps.front().combinator, Combinator::Child);
    EXPECT_EQ(dumpSimple(selector.steps[1].simple), "div.x");
    EXPECT_EQ(selector.steps[1].combinator, Combinator::Descendant);
    EXPECT_EQ(dumpSimple(selector.steps.back().simple), "p");
}

} // namespace
