/*
 * Pins down how style texts turn into flex values, including the odd texts a style may hold. The
 * readers differ in strictness: the keyword readers lower-case but do not trim, the basis and auto
 * readers do both, and the number reader skips leading space but rejects trailing space. Each test
 * runs a table of texts, so a change in one reader's tolerance shows up as a named row.
 */
#include "engine/ui/FlexParsers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The expected numbers are the enumerators' underlying values, so reordering an enum breaks these
// rows. An unknown text gives 0 in the first five columns and 1 in alignSelf, whose 0 belongs to
// auto; otherwise alignSelf is alignItems plus one, as in 3 and 4 for CENTER.
struct KeywordCase
{
    std::string text;
    int direction, wrap, justify, alignItems, alignContent, alignSelf;
};

// Each text through all six keyword readers at once: the keywords of one table are the fallback of
// another, and only lower-casing (never trimming) happens before the comparison.
TEST(FlexParsers, KeywordsMapThroughEveryTable)
{
    const std::vector<KeywordCase> cases = {
        {"row", 0, 0, 0, 0, 0, 1},
        {"row-reverse", 1, 0, 0, 0, 0, 1},
        {"column", 2, 0, 0, 0, 0, 1},
        {"COLUMN-Reverse", 3, 0, 0, 0, 0, 1},
        {" column", 0, 0, 0, 0, 0, 1},
        {"column ", 0, 0, 0, 0, 0, 1},
        {"wrap", 0, 1, 0, 0, 0, 1},
        {"Wrap-Reverse", 0, 2, 0, 0, 0, 1},
        {"nowrap", 0, 0, 0, 0, 0, 1},
        {"flex-start", 0, 0, 0, 1, 1, 2},
        {"start", 0, 0, 0, 1, 1, 2},
        {"top", 0, 0, 0, 1, 1, 2},
        {"left", 0, 0, 0, 0, 0, 1},
        {"flex-end", 0, 0, 1, 2, 2, 3},
        {"end", 0, 0, 1, 2, 2, 3},
        {"right", 0, 0, 1, 0, 0, 1},
        {"bottom", 0, 0, 0, 2, 2, 3},
        {"CENTER", 0, 0, 2, 3, 3, 4},
        {"space-between", 0, 0, 3, 0, 4, 1},
        {"space-around", 0, 0, 4, 0, 5, 1},
        {"space-evenly", 0, 0, 5, 0, 6, 1},
        {"baseline", 0, 0, 0, 4, 0, 5},
        {"stretch", 0, 0, 0, 0, 0, 1},
        {"auto", 0, 0, 0, 0, 0, 0},
        {"Auto", 0, 0, 0, 0, 0, 0},
        {" auto", 0, 0, 0, 0, 0, 1},
        {"", 0, 0, 0, 0, 0, 1},
        {"bogus", 0, 0, 0, 0, 0, 1},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(int(parseFlexDirection(c.text)), c.direction);
        EXPECT_EQ(int(parseFlexWrap(c.text)), c.wrap);
        EXPECT_EQ(int(parseJustifyContent(c.text)), c.justify);
        EXPECT_EQ(int(parseAlignItems(c.text)), c.alignItems);
        EXPECT_EQ(int(parseAlignContent(c.text)), c.alignContent);
        EXPECT_EQ(int(parseAlignSelf(c.text)), c.alignSelf);
    }
}

TEST(FlexParsers, BasisTexts)
{
    struct Case
    {
        std::string text;
        FlexBasis::Kind kind;
        float value;
    };
    // The suffix decides the kind before the number is judged: 25abc% is still a percentage of 25,
    // and abc% one of 0. Without a suffix the whole trimmed text must be a number, so 12em and 1 2
    // fall back to Auto with value 0.
    const std::vector<Case> cases = {
        {"  50%  ", FlexBasis::Kind::Percent, 50.0f},  {"12px", FlexBasis::Kind::Px, 12.0f},
        {"12PX", FlexBasis::Kind::Px, 12.0f},          {"12", FlexBasis::Kind::Px, 12.0f},
        {" 7.5 ", FlexBasis::Kind::Px, 7.5f},          {"-3px", FlexBasis::Kind::Px, -3.0f},
        {"12em", FlexBasis::Kind::Auto, 0.0f},         {"abc%", FlexBasis::Kind::Percent, 0.0f},
        {"%", FlexBasis::Kind::Percent, 0.0f},         {"px", FlexBasis::Kind::Px, 0.0f},
        {"25abc%", FlexBasis::Kind::Percent, 25.0f},   {"AUTO", FlexBasis::Kind::Auto, 0.0f},
        {" Content ", FlexBasis::Kind::Content, 0.0f}, {"", FlexBasis::Kind::Auto, 0.0f},
        {"   ", FlexBasis::Kind::Auto, 0.0f},          {"1 2", FlexBasis::Kind::Auto, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("basis '" + c.text + "'");
        const FlexBasis basis = parseFlexBasis(c.text);
        EXPECT_EQ(basis.kind, c.kind);
        EXPECT_FLOAT_EQ(basis.value, c.value);
    }
}

TEST(FlexParsers, AutoKeywordIsTrimmedAndCaseBlind)
{
    EXPECT_TRUE(isAutoKeyword("auto"));
    // Unlike parseAlignSelf, which reads a padded auto as an unknown word, this check ignores
    // surrounding spaces and tabs.
    EXPECT_TRUE(isAutoKeyword("  AuTo\t"));
    EXPECT_FALSE(isAutoKeyword("autos"));
    EXPECT_FALSE(isAutoKeyword("au to"));
    EXPECT_FALSE(isAutoKeyword(""));
}

// The reader must see the whole text as one number, but hand out what it converted either way.
TEST(FlexParsers, FloatAcceptsOnlyOneWholeNumber)
{
    struct Case
    {
        std::string text;
        bool whole;
        float value;
    };
    const std::vector<Case> cases = {
        {"2", true, 2.0f},     {"  1.5", true, 1.5f}, {"-0.25", true, -0.25f}, {"1e2", true, 100.0f},
        {"1.5 ", false, 1.5f}, {"3px", false, 3.0f},  {"", false, 0.0f},       {"abc", false, 0.0f},
        {"   ", false, 0.0f},  {".", false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("number '" + c.text + "'");
        // The start value matches no row, so a reader that left the output untouched on failure
        // would be caught; an empty text must store 0.
        float out = -99.0f;
        EXPECT_EQ(parseFloat(c.text, out), c.whole);
        EXPECT_FLOAT_EQ(out, c.value);
    }
    // A NUL byte inside the text is not the end of it.
    float out = 0.0f;
    // The length of 3 is passed because a plain literal would end at the NUL. The literal is split
    // so that the 2 is not read as part of the octal escape.
    EXPECT_FALSE(parseFloat(std::string("4\0"
                                        "2",
                                        3),
                            out));
    EXPECT_FLOAT_EQ(out, 4.0f);
    EXPECT_TRUE(parseFloat("nan", out));
    // NaN compares unequal even to itself, so the value needs isnan instead of an equality check.
    EXPECT_TRUE(std::isnan(out));
}

} // namespace
