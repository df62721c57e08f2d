/*
 * Pins down what the CSS parser makes of valid, odd and broken text. Most cases pass a sheet to
 * css::parse and compare the rules that come out, flattened to strings by dump, so a table row is
 * just input and expected lines. Broken input is expected to lose as little as possible and never
 * to fail the whole sheet. The last tests feed very deep nesting, where the parser has to stop at
 * its limits and still return.
 */
#include "engine/html/CssParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// One line per rule: order, the filter selectors with their event pseudo-classes ("!" for negated),
// then the declarations ("!" after an important one).
Strings dump(const css::StyleSheet& sheet)
{
    Strings lines;
    for (const css::Rule& rule : sheet.rules) {
        // The two lists run in parallel, with entry i of one belonging to entry i of the other,
        // and the loop below relies on it.
        EXPECT_EQ(rule.selectors.size(), rule.pseudos.size());
        std::string line = std::to_string(rule.order);
        for (size_t i = 0; i < rule.selectors.size(); ++i) {
            // For "a, b:hover" with one declaration this builds "0 a | b[hover] { color: Red !;
            // }".
            line += (i == 0 ? " " : " | ") + rule.selectors[i];
            if (!rule.pseudos[i].empty()) {
                line += "[";
                for (size_t k = 0; k < rule.pseudos[i].size(); ++k)
                    line +=
                        (k ? " " : "") + std::string(rule.pseudos[i][k].negated ? "!" : "") + rule.pseudos[i][k].name;
                line += "]";
            }
        }
        line += " {";
        for (const css::Declaration& d : rule.declarations)
            line += " " + d.property + ": " + d.value + (d.important ? " !" : "") + ";";
        line += " }";
        lines.push_back(line);
    }
    return lines;
}

TEST(CssParser, ParsesRulesSelectorsAndDeclarations)
{
    struct Case
    {
        std::string css;
        // Empty when no rule survives, as for a sheet with only a @font-face block.
        Strings rules;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a{}", {"0 a { }"}},
        {"{color:red} b{}", {"0 b { }"}},
        {" , {color:red} b{}", {"0 b { }"}},
        {"a, b:hover { color: Red !IMPORTANT }", {"0 a | b[hover] { color: Red !; }"}},
        {"a:not(:hover) {x:1}", {"0 a[!hover] { x: 1; }"}},
        {":focus {x:1}", {"0 *[focus] { x: 1; }"}},
        {"a { COLOR : red ; ; margin:0 }", {"0 a { color: red; margin: 0; }"}},
        {"a { color; margin: 0 }", {"0 a { margin: 0; }"}},
        {"a { color }", {"0 a { }"}},
        {"a { : red; margin: 0 }", {"0 a { margin: 0; }"}},
        {"a { content: 'x;y'; b: url(x;y) }", {"0 a { content: 'x;y'; b: url(x;y); }"}},
        {"a { w: 1px); c: d }", {"0 a { w: 1px); c: d; }"}},
        {"a { w: [x;y]; v: 'a\\';b' }", {"0 a { w: [x;y]; v: 'a\\';b'; }"}},
        {"a { color: red!important }", {"0 a { color: red !; }"}},
        {"a { color: ! important }", {"0 a { color: ! important; }"}},
        {"a { color: !important }", {"0 a { color:  !; }"}},
        {"a { x: ; y: 2 }", {"0 a { x: ; y: 2; }"}},
        {"a { x: 1; x: 2 }", {"0 a { x: 1; x: 2; }"}},
        {"a { --Gap: 4px }", {"0 a { gap: 4px; }"}},
        {"a { --border: 1px red }", {"0 a { border-width: 1px; border-color: red; }"}},
        {"a { border-top: 1px red; margin: 0 auto }", {"0 a { border-top: 1px red; margin: 0 auto; }"}},
        {"@media (max-width: 10px) { .x { width: 1px } } .y {}", {"0 .x { width: 1px; }", "1 .y { }"}},
        {"@media a { @supports b { .x {} } .y {} } .z {}", {"0 .x { }", "1 .y { }", "2 .z { }"}},
        {"@import url(a.css); a {}", {"0 a { }"}},
        {"@font-face { font-family: x }", {}},
        {"@charset 'x'", {}},
        {"a {} @media x", {"0 a { }"}},
        {"a {} b", {"0 a { }"}},
        {"a { color: red } /* note", {"0 a { color: red; }"}},
        {"a /* x */ { color: red }", {"0 a { color: red; }"}},
        {"a { content: '/* x */' }", {"0 a { content: ''; }"}},
        {"/**/a{} /*/ b{}", {"0 a { }"}},
        {"a { color: red", {"0 a { color: red; }"}},
        {"a { x: 1 } ; b { y: 2 }", {"0 a { x: 1; }", "1 ; b { y: 2; }"}},
        {"a { color: red; b { margin: 0 } }", {"0 a { color: red; }"}},
        {"a { x: '}' } b {}", {"0 a { x: '}'; }", "1 b { }"}},
        {"a { x: 'open } b {}", {"0 a { x: 'open } b {}; }"}},
        {"A.Foo, .b::before {X-Y:Z}", {"0 A.Foo | .b { x-y: Z; }"}},
        {"a\x80 { \xc3\xa9: \x80 }", {"0 a\x80 { \xc3\xa9: \x80; }"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(dump(css::parse(c.css)), c.rules);
    }
}

TEST(CssParser, ExpandsBorder)
{
    struct Case
    {
        std::string value;
        Strings declarations;
    };
    // A colour without a width gets width 1, and so does "thin". The words none and hidden give
    // width 0, while another style word alone gives nothing. With two widths the last wins, so
    // ".5em DASHED blue 3px" ends with 3px. An important mark is passed on to both parts.
    const std::vector<Case> cases = {
        {"2px solid #FFF", {"border-width: 2px;", "border-color: #FFF;"}},
        {"none", {"border-width: 0;"}},
        {"HIDDEN red", {"border-width: 0;", "border-color: red;"}},
        {"red", {"border-width: 1;", "border-color: red;"}},
        {"solid", {}},
        {"", {}},
        {"1px rgb(0, 0, 0) !important", {"border-width: 1px; !", "border-color: rgb(0, 0, 0); !"}},
        {"thin solid red", {"border-width: 1;", "border-color: red;"}},
        {".5em DASHED blue 3px", {"border-width: 3px;", "border-color: blue;"}},
        {"-1px", {"border-width: -1px;"}},
        {"- red", {"border-width: 1;", "border-color: red;"}},
        {"-x", {"border-width: 1;", "border-color: -x;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const css::StyleSheet sheet = css::parse("a { border: " + c.value + " }");
        // The rule itself is kept even when the border expands to nothing, as with "solid".
        ASSERT_EQ(sheet.rules.size(), 1u);
        Strings declarations;
        // The important mark stands after the semicolon here, "1px; !", whereas dump puts it
        // before, so the two formats can't be swapped.
        for (const css::Declaration& d : sheet.rules[0].declarations)
            declarations.push_back(d.property + ": " + d.value + ";" + (d.important ? " !" : ""));
        EXPECT_EQ(declarations, c.declarations);
    }
}

TEST(CssParser, ExtractsRawBlocks)
{
    // Blocks are split at the outer level only: "c{}" stays as raw text in the body of the @media
    // block. Leading space before a selector is dropped but the space after it is kept, and bodies
    // are left untouched. A block fills either the selector or the prelude, and the other stays
    // empty.
    const std::vector<css::detail::RawBlock> blocks =
        css::detail::extract_blocks(" a , b {x:1}\n@media  screen and (x) { c{} }@page{ margin:0 }");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].selector, "a , b ");
    EXPECT_EQ(blocks[0].body, "x:1");
    EXPECT_FALSE(blocks[0].isAtRule);
    EXPECT_EQ(blocks[0].prelude, "");
    EXPECT_EQ(blocks[1].selector, "");
    EXPECT_EQ(blocks[1].body, " c{} ");
    EXPECT_TRUE(blocks[1].isAtRule);
    EXPECT_EQ(blocks[1].prelude, "@media  screen and (x)");
    EXPECT_EQ(blocks[2].prelude, "@page");
    EXPECT_EQ(blocks[2].body, " margin:0 ");
}

// At-rule blocks nested past the limit are dropped rather than recursed into, so a hostile sheet cannot
// exhaust the stack; the rules around them stay.
TEST(CssParser, DropsAtRuleBlocksNestedPastTheLimit)
{
    // For two levels this gives ".before {}@media x {@media x {.in {}}}.after {}", with a rule on
    // each side to show that the neighbours survive.
    const auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "@media x {";
        text += ".in {}";
        for (int i = 0; i < levels; ++i)
            text += "}";
        return ".before {}" + text + ".after {}";
    };
    const int limit = css::detail::kMaxAtRuleNesting;
    // Nesting exactly at the limit is still read. One level more loses .in, and .after then moves
    // up from order 2 to 1.
    EXPECT_EQ(dump(css::parse(nested(limit))), (Strings{"0 .before { }", "1 .in { }", "2 .after { }"}));
    EXPECT_EQ(dump(css::parse(nested(limit + 1))), (Strings{"0 .before { }", "1 .after { }"}));

    // None of these 100,000 blocks is closed, so the parser has to cope with both the depth and
    // the missing ends, and keep the rule in front.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "@media x{";
    EXPECT_EQ(dump(css::parse(".a{}" + deep)), (Strings{"0 .a { }"}));
}

// A 1 MB selector of unclosed ":not(" must finish; pseudo-classes are collected down to the nesting limit.
TEST(CssParser, FinishesANestedNotSheetOfOneMegabyte)
{
    std::string sheet = "a";
    // Each round adds 11 characters, so 95,325 rounds bring the text to exactly 1,048,576.
    while (sheet.size() < (1u << 20))
        sheet += ":not(:hover";
    // The parentheses are still open here, yet this brace has to start the rule's body, as the
    // value checked at the end shows.
    sheet += "{x:1}";
    const css::StyleSheet parsed = css::parse(sheet);
    ASSERT_EQ(parsed.rules.size(), 1u);
    EXPECT_EQ(parsed.rules[0].selectors, Strings{"a"});
    // Each collected level gives one negated hover. The negation doesn't flip back at every second
    // :not, and levels past the limit add nothing.
    const std::vector<css::PseudoInfo> expected(css::detail::kMaxPseudoNesting, css::PseudoInfo{"hover", true});
    EXPECT_EQ(parsed.rules[0].pseudos[0], expected);
    ASSERT_EQ(parsed.rules[0].declarations.size(), 1u);
    EXPECT_EQ(parsed.rules[0].declarations[0].value, "1");
}

} // namespace
