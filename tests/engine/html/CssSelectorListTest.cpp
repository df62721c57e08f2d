#include "engine/html/CssSelectorList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using css::PseudoInfo;
using Strings = std::vector<std::string>;

// "name" or "!name" for a negated record, space-separated, in order.
std::string dumpPseudos(const std::vector<PseudoInfo>& pseudos)
{
    std::string out;
    for (const PseudoInfo& pseudo : pseudos) {
        if (!out.empty())
            out += ' ';
        out += (pseudo.negated ? "!" : "") + pseudo.name;
    }
    return out;
}

std::string collect(const std::string& selector, bool negated = false)
{
    std::vector<PseudoInfo> pseudos;
    css::detail::collect_pseudos(selector, pseudos, negated);
    return dumpPseudos(pseudos);
}

TEST(CssSelectorList, TrimRemovesEveryControlByteAndSpaceButKeepsHighBytes)
{
    std::string text = std::string("\x00\x01\x1f \t", 5) + "a b" + "\x20\x7f\x80" + std::string("\x00\x20", 2);
    css::detail::trim_inplace(text);
    EXPECT_EQ(text, "a b\x20\x7f\x80");

    std::string blanks = std::string("\x00\x10 ", 3);
    css::detail::trim_inplace(blanks);
    EXPECT_EQ(blanks, "");
}

TEST(CssSelectorList, SplitsAtTopLevelCommasOnly)
{
    struct Case
    {
        std::string list;
        Strings parts;
    };
    const std::vector<Case> cases = {
        {"a, b", {"a", "b"}},
        {" , a ,", {"a"}},
        {"", {}},
        {" \t\n", {}},
        {"a[title='x,y'], b", {"a[title='x,y']", "b"}},
        {":is(a, b), c", {":is(a, b)", "c"}},
        {"a{x,y}", {"a{x,y}"}},
        // Backslashes inside strings take the next byte, so the escaped quote does not end the string.
        {R"(a[t="x\",y"], b)", {R"(a[t="x\",y"])", "b"}},
        // An unclosed string runs to the end, commas included.
        {"a, 'b, c", {"a", "'b, c"}},
        // Counters are not clamped: after a stray ")" no comma splits until they are back at 0.
        {"a), b, (c, d", {"a), b, (c", "d"}},
        {"a\x80\xff, b", {"a\x80\xff", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(css::detail::split_selector_list(c.list), c.parts);
    }
}

TEST(CssSelectorList, CollectsEventPseudoClassesWithNegation)
{
    struct Case
    {
        std::string selector;
        std::string pseudos;
    };
    const std::vector<Case> cases = {
        {"a:HOVER", "hover"},
        {"a:not(.x:focus, :checked)", "!focus !checked"},
        {":is(:not(:hover))", "!hover"},
        {":not(:is(:hover))", "!hover"},
        {":not(:not(:hover))", "!hover"},
        {"li:nth-child(2n):disabled", "disabled"},
        {"p:first-child", ""},
        {"a::hover", ""},
        {"a[x=':hover']", ""},
        {"a:nth-child(2 of :hover)", ""},
        {"a:hover:hover", "hover hover"},
        {":where(a:active) :has(b:pressed)", "active pressed"},
        {"a:focus-visible b:focus-within:dragging:on:enabled", "focus-visible focus-within dragging on enabled"},
        // An event name with an argument is still recorded; its argument is not searched.
        {"a:hover(:focus)", "hover"},
        {"a:unknown:checked", "checked"},
        // Collection stops at a string that never closes, keeping what it found.
        {"a:hover 'x :focus", "hover"},
        {"a:hover [x='y :focus", "hover"},
        {"a:hover [", "hover"},
        // An unclosed "[" without strings runs to the end: nothing after it counts.
        {"a:hover [x :focus", "hover"},
        {"a:not(:hover", "!hover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(collect(c.selector), c.pseudos);
    }
}

TEST(CssSelectorList, CollectAppendsWithTheCallersNegation)
{
    std::vector<PseudoInfo> pseudos = {{"on", false}};
    css::detail::collect_pseudos(":is(:hover) :not(:focus)", pseudos, true);
    EXPECT_EQ(dumpPseudos(pseudos), "on !hover !focus");
}

TEST(CssSelectorList, BuildsTheFilterSelector)
{
    struct Case
    {
        std::string selector;
        std::string filter;
    };
    const std::vector<Case> cases = {
        {"a:hover", "a"},
        {":hover", "*"},
        {"a:hover b", "a b"},
        {"a :hover", "a"},
        {"a:not(:hover)", "a"},
        {"a:not(.x):focus", "a:not(.x)"},
        {"a:is(b:hover, c)", "a:is(b,c)"},
        {"li:Nth-Child(2n+1):hover", "li:nth-child(2n+1)"},
        {"p:first-child:checked", "p:first-child"},
        {"x:foo(bar) y", "x y"},
        {"a[title=':hover']", "a[title=':hover']"},
        {"li:nth-child(2n", "li:nth-child(2n)"},
        {"a:nth-last-of-type( 2n + 1 )", "a:nth-last-of-type( 2n + 1 )"},
        {"a:ROOT:Scope:empty:only-of-type:last-of-type", "a:root:scope:empty:only-of-type:last-of-type"},
        {"a:nth-child-x", "a:nth-child-x"},
        {"a:is(:hover, :focus)", "a"},
        {"a:has( b:hover , c )", "a:has(b,c)"},
        {"a:where(:not(:hover), d)", "a:where(d)"},
        {"a:", "a"},
        {"a::before", "a"},
        {"a::part(x) b", "a b"},
        {"a'x:hover' b", "a'x:hover' b"},
        {"a'x:hover", "a'x:hover"},
        {"a[x=']' :hover", "a[x=']' :hover"},
        {"  ", "*"},
        {"\x80:hover\xff", "\x80\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(css::detail::strip_pseudos_for_filter(c.selector), c.filter);
    }
}

// Deep nesting of the functional pseudo-classes must neither exhaust the stack nor cost time quadratic in
// the selector: past the nesting limit an argument is not examined, like that of an unknown name.
TEST(CssSelectorList, NestingBeyondTheLimitCountsAsUnknown)
{
    const auto nested = [](int levels, const std::string& inner) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += ":not(";
        text += inner;
        for (int i = 0; i < levels; ++i)
            text += ")";
        return text;
    };
    const int limit = css::detail::kMaxPseudoNesting;
    EXPECT_EQ(collect(nested(limit, ":hover")), "!hover");
    EXPECT_EQ(collect(nested(limit + 1, ":hover")), "");
    EXPECT_EQ(collect(nested(limit + 1, ":hover") + ":focus"), "focus");

    EXPECT_EQ(css::detail::strip_pseudos_for_filter("a" + nested(limit, "b")), "a" + nested(limit, "b"));
    EXPECT_EQ(css::detail::strip_pseudos_for_filter("a" + nested(limit + 1, "b") + ".c"), "a.c");

    // 200k unclosed levels: each limited level scans the rest once.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += ":not(";
    EXPECT_EQ(collect(deep + ":hover"), "");
    EXPECT_EQ(css::detail::strip_pseudos_for_filter("a" + deep), "a");
}

} // namespace
