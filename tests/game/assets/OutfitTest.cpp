/*
 * Checks the colours and the comparison of Outfit against values written out here. The palette
 * table is the reference: an index is split into a row and a column, and getColor has to give that
 * cell with full alpha, or opaque white when the index lies outside the table. The tests on outfit
 * objects build on this: they set indices through the setters and read the colours back as hex
 * text.
 */
#include "game/assets/Outfit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Gives the channels in the order R, G, B, A as eight hex digits, so a failed comparison shows
// readable colours.
std::string hex(const Color& color)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", color.r(), color.g(), color.b(), color.a());
    return text;
}

// The palette row by row, columns 0 to 18, as RRGGBB; alpha is always FF.
const char* const Palette[7][19] = {
    {"FFFFFF", "FFD4BF", "FFE9BF", "FFFFBF", "E9FFBF", "D4FFBF", "BFFFBF", "BFFFD4", "BFFFE9", "BFFFFF", "BFE9FF",
     "BFD4FF", "BFBFFF", "D4BFFF", "E9BFFF", "FFBFFF", "FFBFE9", "FFBFD4", "FFBFBF"},
    {"DADADA", "BF9F8F", "BFAF8F", "BFBF8F", "AFBF8F", "9FBF8F", "8FBF8F", "8FBF9F", "8FBFAF", "8FBFBF", "8FAFBF",
     "8F9FBF", "8F8FBF", "9F8FBF", "AF8FBF", "BF8FBF", "BF8FAF", "BF8F9F", "BF8F8F"},
    {"B6B6B6", "BF7F5F", "BF9F5F", "BFBF5F", "9FBF5F", "7FBF5F", "5FBF5F", "5FBF7F", "5FBF9F", "5FBFBF", "5F9FBF",
     "5F7FBF", "5F5FBF", "7F5FBF", "9F5FBF", "BF5FBF", "BF5F9F", "BF5F7F", "BF5F5F"},
    {"919191", "BF6A3F", "BF943F", "BFBF3F", "94BF3F", "6ABF3F", "3FBF3F", "3FBF6A", "3FBF94", "3FBFBF", "3F94BF",
     "3F6ABF", "3F3FBF", "6A3FBF", "943FBF", "BF3FBF", "BF3F94", "BF3F6A", "BF3F3F"},
    {"6D6D6D", "FF5500", "FFAA00", "FFFF00", "A9FF00", "54FF00", "00FF00", "00FF55", "00FFAA", "00FFFF", "00A9FF",
     "0055FF", "0000FF", "5400FF", "AA00FF", "FF00FF", "FF00A9", "FF0055", "FF0000"},
    {"484848", "BF3F00", "BF7F00", "BFBF00", "7FBF00", "3FBF00", "00BF00", "00BF3F", "00BF7F", "00BFBF", "007FBF",
     "003FBF", "0000BF", "3F00BF", "7F00BF", "BF00BF", "BF007F", "BF003F", "BF0000"},
    {"242424", "7F2A00", "7F5500", "7F7F00", "547F00", "2A7F00", "007F00", "007F2A", "007F55", "007F7F", "00547F",
     "002A7F", "00007F", "2A007F", "55007F", "7F007F", "7F0054", "7F002A", "7F0000"},
};

TEST(Outfit, EveryPaletteIndexGivesItsTableColour)
{
    for (int index = 0; index < 133; ++index) {
        SCOPED_TRACE(index);
        // A row has 19 columns: index 80 is row 4 (80 / 19), column 4 (80 % 19), which is A9FF00.
        EXPECT_EQ(hex(Outfit::getColor(index)), std::string(Palette[index / 19][index % 19]) + "FF");
    }
}

TEST(Outfit, IndicesBeyondThePaletteAreOpaqueWhite)
{
    // 133 is 7 * 19, the first index past the table; -1 covers the negative side.
    for (int index : {133, 134, 200, 255, 256, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(hex(Outfit::getColor(index)), "FFFFFFFF");
    }
}

TEST(Outfit, DefaultHasNoCategoryNoShaderAndWhiteColours)
{
    const Outfit outfit;
    EXPECT_EQ(outfit.getCategory(), ThingCategory::Invalid);
    EXPECT_EQ(outfit.getShader(), "");
    EXPECT_EQ(outfit.getType(), 0);
    for (const Color* color :
         {&outfit.getHeadColor(), &outfit.getBodyColor(), &outfit.getLegsColor(), &outfit.getFeetColor()})
        EXPECT_EQ(hex(*color), "FFFFFFFF");
}

TEST(Outfit, ColourSettersKeepEachColourWithItsIndex)
{
    Outfit outfit;
    // 132 is 6 * 19 + 18, the last cell of the palette, and 19 is the first cell of row 1.
    outfit.setHead(132);
    outfit.setBody(19);
    outfit.setLegs(80);
    outfit.setFeet(0);
    EXPECT_EQ(outfit.getHead(), 132);
    EXPECT_EQ(hex(outfit.getHeadColor()), "7F0000FF");
    EXPECT_EQ(hex(outfit.getBodyColor()), "DADADAFF");
    EXPECT_EQ(hex(outfit.getLegsColor()), "A9FF00FF");
    EXPECT_EQ(hex(outfit.getFeetColor()), "FFFFFFFF");

    // The same index again leaves the colour; a new one replaces it.
    outfit.setHead(132);
    EXPECT_EQ(hex(outfit.getHeadColor()), "7F0000FF");
    outfit.setHead(0);
    EXPECT_EQ(hex(outfit.getHeadColor()), "FFFFFFFF");
}

TEST(Outfit, ComparisonLeavesOutTheTemporaryFlag)
{
    Outfit lent;
    lent.setType(128);
    lent.setTemporary(true);
    Outfit own;
    own.setType(128);
    // The two differ in the temporary flag alone and are still equal; the addons set next show
    // that the comparison does look at other fields.
    EXPECT_EQ(lent, own);
    own.setAddons(1);
    EXPECT_FALSE(lent == own);
}

} // namespace
