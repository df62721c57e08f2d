#include "engine/graphics/BitmapFont.h"

#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/WrapOptions.h"
#include "tests/engine/graphics/FontFixture.h"

#include <gtest/gtest.h>

namespace {

using Align = Fw::AlignmentFlag;
using fontfixtures::GlyphSheet;

// Widths in the generated sheet (see fontfixtures::measuredWidth): 'A' 6, 'B' 3, 'C' 8.
constexpr int WidthA = 6, WidthB = 3, WidthC = 8;
// 'A' is cell 33 and 'B' cell 34 of a sheet 16 cells across with 8 x 10 cells.
const Rect SourceA(8, 20, WidthA, 8), SourceB(16, 20, WidthB, 8);

using X11BitmapFont = FontFilesTest;

TEST_F(X11BitmapFont, GlyphWidthsAreMeasuredFromTheAlphaWithinTheGlyphHeight)
{
    // The second sheet starts elsewhere and wraps its cells after 10 columns.
    const GlyphSheet shifted{.cellWidth = 7, .cellHeight = 12, .glyphHeight = 9, .firstGlyph = 40, .columns = 10};
    for (const GlyphSheet& sheet : {GlyphSheet{}, shifted}) {
        const std::string name = "sheet" + std::to_string(sheet.firstGlyph);
        const BitmapFontPtr font = importFont(name, {"space-width: 5"}, sheet);
        ASSERT_NE(font, nullptr);
        SCOPED_TRACE(name);
        for (int code = sheet.firstGlyph; code < 256; ++code) {
            SCOPED_TRACE(code);
            const int expected = code == 32 ? 5 : code == 127 ? 1 : fontfixtures::measuredWidth(sheet, code);
            EXPECT_EQ(font->getGlyphsSize()[code], Size(expected, sheet.glyphHeight));
            const int cell = code - sheet.firstGlyph;
            EXPECT_EQ(font->getGlyphsTextureCoords()[code],
                      Rect(cell % sheet.columns * sheet.cellWidth, cell / sheet.columns * sheet.cellHeight, expected,
                           sheet.glyphHeight));
        }
        // Codes below the first glyph keep the unset size and rectangle; '\n' is fixed.
        EXPECT_EQ(font->getGlyphsSize()[sheet.firstGlyph - 1], Size(-1, -1));
        EXPECT_EQ(font->getGlyphsTextureCoords()[sheet.firstGlyph - 1], Rect());
        EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, sheet.glyphHeight));
    }
}

TEST_F(X11BitmapFont, FixedGlyphWidthOverridesTheMeasureExceptTheFixedGlyphs)
{
    const BitmapFontPtr font = importFont("fixed", {"fixed-glyph-width: 6"});
    ASSERT_NE(font, nullptr);
    for (int code = 33; code < 256; ++code) {
        if (code != 127) {
            EXPECT_EQ(font->getGlyphsSize()[code], Size(6, 8)) << code;
        }
    }
    EXPECT_EQ(font->getGlyphsSize()[127], Size(1, 8));
    EXPECT_EQ(font->getGlyphsSize()[' '], Size(8, 8)); // the cell width
    EXPECT_EQ(font->getGlyphsSize()['\n'], Size(1, 8));
    EXPECT_EQ(font->getGlyphsTextureCoords()['A'], Rect(8, 20, 6, 8));
}

struct LayoutCase
{
    std::string text;
    Align align;
    // The positions of the drawable bytes in text order.
    std::vector<Point> positions;
    Size box;
};

// Spacing 1 2 and y-offset 3 over glyphs 8 high.
TEST_F(X11BitmapFont, LayoutPlacesGlyphsPerLineAndMeasuresTheBox)
{
    const BitmapFontPtr font = importFont("layout", {"spacing: 1 2", "y-offset: 3"});
    ASSERT_NE(font, nullptr);
    const int ab = WidthA + 1 + WidthB, bc = WidthB + 1 + WidthC; // 10 and 12
    const LayoutCase cases[] = {
        {"AB", Align::TopLeft, {{0, 3}, {WidthA + 1, 3}}, {ab, 11}},
        {"A\nBC", Align::Right, {{bc - WidthA, 3}, {0, 13}, {WidthB + 1, 13}}, {bc, 21}},
        {"A\nBC", Align::HorizontalCenter, {{(bc - WidthA) / 2, 3}, {0, 13}, {WidthB + 1, 13}}, {bc, 21}},
        {"A\nBC", Align::Right | Align::HorizontalCenter, {{bc - WidthA, 3}, {0, 13}, {WidthB + 1, 13}}, {bc, 21}},
        // An odd difference is halved toward zero.
        {"A\nB", Align::HorizontalCenter, {{0, 3}, {(WidthA - WidthB) / 2, 13}}, {WidthA, 21}},
        // A trailing line break adds an empty line; no spacing after a line's last glyph.
        {"AB\n", Align::Right, {{0, 3}, {WidthA + 1, 3}}, {ab, 21}},
        // A control byte takes no room, but the glyph before it keeps its spacing.
        {"A\x01"
         "B",
         Align::TopLeft,
         {{0, 3}, {WidthA + 1, 3}},
         {ab, 11}},
        {"A\x01", Align::TopLeft, {{0, 3}}, {WidthA + 1, 11}},
        // A leading line break moves the first line down before it is placed.
        {"\nA", Align::Right, {{0, 13}}, {WidthA, 21}},
        {"", Align::Right, {}, {0, 8}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' align " << int(c.align));
        // Entries not written keep what they held, and a longer list never shrinks.
        std::vector<Point> positions(c.text.size() + 2, Point(-99, -99));
        Size box;
        font->calculateGlyphsPositions(c.text, c.align, positions, &box);
        EXPECT_EQ(box, c.box);
        ASSERT_EQ(positions.size(), c.text.size() + 2);
        size_t next = 0;
        for (size_t i = 0; i < c.text.size(); ++i) {
            if (uint8_t(c.text[i]) < 32) {
                EXPECT_EQ(positions[i], Point(-99, -99)) << "byte " << i;
            } else {
                ASSERT_LT(next, c.positions.size());
                EXPECT_EQ(positions[i], c.positions[next++]) << "byte " << i;
            }
        }
        EXPECT_EQ(next, c.positions.size());
        EXPECT_EQ(positions.back(), Point(-99, -99));
    }

    std::vector<Point> grown;
    Size box;
    font->calculateGlyphsPositions("ABC", Align::TopLeft, grown, &box);
    EXPECT_EQ(grown, (std::vector<Point>{{0, 3}, {WidthA + 1, 3}, {WidthA + WidthB + 2, 3}}));
}

struct CoordsCase
{
    const char* name;
    Rect rect;
    Align align;
    // (screen box, source) per glyph that shows.
    std::vector<std::pair<Rect, Rect>> glyphs;
};

TEST_F(X11BitmapFont, TextCoordsAreAlignedAndClippedToTheRectangle)
{
    const BitmapFontPtr font = importFont("coords", {"spacing: 1 2", "y-offset: 3"});
    ASSERT_NE(font, nullptr);
    // "AB" lays out as a box of 10 x 11 with A at (0, 3) and B at (7, 3).
    const CoordsCase cases[] = {
        {"top left",
         Rect(100, 50, 40, 20),
         Align::TopLeft,
         {{Rect(100, 53, 6, 8), SourceA}, {Rect(107, 53, 3, 8), SourceB}}},
        {"bottom right",
         Rect(100, 50, 40, 20),
         Align::BottomRight,
         {{Rect(130, 62, 6, 8), SourceA}, {Rect(137, 62, 3, 8), SourceB}}},
        {"centre",
         Rect(100, 50, 40, 20),
         Align::Center,
         {{Rect(115, 57, 6, 8), SourceA}, {Rect(122, 57, 3, 8), SourceB}}},
        // Centring a box larger than the rectangle halves a negative odd difference toward zero.
        {"centre, larger box",
         Rect(100, 50, 7, 9),
         Align::Center,
         {{Rect(100, 52, 5, 7), Rect(9, 20, 5, 7)}, {Rect(106, 52, 1, 7), Rect(16, 20, 1, 7)}}},
        // Left of and above the rectangle: the inner part of the source is drawn.
        {"clipped left and top",
         Rect(100, 50, 5, 6),
         Align::BottomRight,
         {{Rect(100, 50, 1, 6), Rect(13, 22, 1, 6)}, {Rect(102, 50, 3, 6), Rect(16, 22, 3, 6)}}},
        {"clipped right and bottom",
         Rect(100, 50, 8, 9),
         Align::TopLeft,
         {{Rect(100, 53, 6, 6), Rect(8, 20, 6, 6)}, {Rect(107, 53, 1, 6), Rect(16, 20, 1, 6)}}},
        {"second glyph right of it", Rect(100, 50, 6, 20), Align::TopLeft, {{Rect(100, 53, 6, 8), SourceA}}},
        {"first glyph left of it", Rect(100, 50, 3, 20), Align::Right, {{Rect(100, 53, 3, 8), SourceB}}},
        {"below it", Rect(100, 50, 20, 3), Align::TopLeft, {}},
        {"invalid rectangle", Rect(100, 50, 0, 20), Align::TopLeft, {}},
    };
    const auto coords = std::make_shared<CoordsBuffer>();
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("AB", Align::None, positions, &box);
    ASSERT_EQ(box, Size(10, 11));
    for (const CoordsCase& c : cases) {
        SCOPED_TRACE(c.name);
        coords->addRect(Rect(1, 1, 1, 1), Rect(1, 1, 1, 1)); // emptied first
        font->fillTextCoords(coords, "AB", box, c.align, c.rect, positions);
        std::vector<std::pair<Rect, Rect>> glyphs;
        const auto boxes = rectsOf(coords->getVertexArray()), sources = rectsOf(coords->getTextureCoordArray());
        ASSERT_EQ(boxes.size(), sources.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            glyphs.emplace_back(boxes[i], sources[i]);
        EXPECT_EQ(glyphs, c.glyphs);
    }
}

TEST_F(X11BitmapFont, TextCoordsFollowTheTexturesAtlasRegion)
{
    const BitmapFontPtr font = importFont("atlas");
    ASSERT_NE(font, nullptr);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("A", Align::TopLeft, positions, &box);

    AtlasRegion region;
    region.x = 200;
    region.y = 300;
    region.ready = true;
    font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, &region);
    Texture::setThreadAtlasType(Fw::ForegroundAtlas);
    const auto coords = std::make_shared<CoordsBuffer>();
    font->fillTextCoords(coords, "A", box, Align::TopLeft, Rect(0, 0, 50, 50), positions);
    Texture::setThreadAtlasType(-1);
    font->getTexture()->setAtlasRegion(Fw::ForegroundAtlas, nullptr);
    EXPECT_EQ(rectsOf(coords->getTextureCoordArray()), std::vector<Rect>{SourceA.translated(Point(200, 300))});
    EXPECT_EQ(rectsOf(coords->getVertexArray()), std::vector<Rect>{Rect(0, 0, WidthA, 8)});
}

TEST_F(X11BitmapFont, GlyphsWithoutWidthAddNoCoords)
{
    const BitmapFontPtr font = importFont("zero", {"fixed-glyph-width: 0"});
    ASSERT_NE(font, nullptr);
    std::vector<Point> positions;
    Size box;
    font->calculateGlyphsPositions("AB", Align::TopLeft, positions, &box);
    const auto coords = std::make_shared<CoordsBuffer>();
    font->fillTextCoords(coords, "AB", box, Align::TopLeft, Rect(0, 0, 50, 50), positions);
    EXPECT_EQ(coords->getVertexCount(), 0);
    EXPECT_EQ(coords->getTextureCoordCount(), 0);
}

using Wrap = WrapOptions;

Wrap options(Wrap::OverflowWrap overflow, Wrap::Hyphens hyphens, Wrap::WordBreak wordBreak = Wrap::WordBreak::Normal)
{
    Wrap wrap;
    wrap.overflowWrap = overflow;
    wrap.hyphens = hyphens;
    wrap.wordBreak = wordBreak;
    return wrap;
}

struct WrapCase
{
    std::string text;
    int maxWidth;
    Wrap options;
    std::string expected;
};

// Every byte from the blank on is 4 pixels wide with no spacing: 20 pixels hold five bytes.
TEST_F(X11BitmapFont, WrapFollowsItsBreakRules)
{
    const BitmapFontPtr font = importFont("wrap", {"fixed-glyph-width: 4", "space-width: 4"});
    ASSERT_NE(font, nullptr);
    using O = Wrap::OverflowWrap;
    using H = Wrap::Hyphens;
    using W = Wrap::WordBreak;
    const Wrap defaults;
    Wrap cjkOff = options(O::Normal, H::Auto);
    cjkOff.cjkRuleOff = true;
    Wrap softHyphenOff;
    softHyphenOff.softHyphenBreaks = false;
    Wrap noBreakSpaceOff = options(O::Normal, H::Auto);
    noBreakSpaceOff.noBreakSpaceJoins = false;
    const std::string cjk = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94"; // five ideographs, 12 each
    const std::string nbsp = "\xC2\xA0", shy = "\xC2\xAD", zwsp = "\xE2\x80\x8B", wj = "\xE2\x81\xA0";
    const WrapCase cases[] = {
        // What fits comes back unchanged but for tabs, soft hyphens and zero-width spaces.
        {"abc", 20, defaults, "abc"},
        {"ab\tc", 20, defaults, "ab c"},
        {"ab" + shy + "cd", 20, defaults, "abcd"},
        {"ab" + zwsp + "c", 20, defaults, "abc"},
        // The blank stays at the end of the first line; the next line counts only the moved word.
        {"abc defg", 20, defaults, "abc \ndefg"},
        {"abc defgh", 20, defaults, "abc \ndefgh"},
        {"abc defghi", 20, defaults, "abc \ndefgh\ni"},
        // A blank that does not fit becomes the line break.
        {"abcde fg", 20, defaults, "abcde\nfg"},
        {"abc\nabcde", 20, defaults, "abc\nabcde"},
        // Long words: cut without '-' by default, with '-' under hyphens auto, never with overflow normal.
        {"abcdefghijkl", 20, defaults, "abcde\nfghij\nkl"},
        {"abcdefghijkl", 20, options(O::BreakWord, H::Auto), "abcde-\nfghij-\nkl"},
        {"abcdefghijkl", 20, options(O::Normal, H::Auto), "abcde\nfghij\nkl"},
        {"abcdefg", 20, options(O::Anywhere, H::Auto), "abcde-\nfg"},
        {"abcdefg", 20, options(O::Normal, H::Auto, W::BreakAll), "abcde-\nfg"},
        {"abcdefg", 20, options(O::Normal, H::Auto, W::KeepAll), "abcde\nfg"},
        // Anywhere still breaks at an earlier break position.
        {"ab cdefg", 20, options(O::Anywhere, H::Auto), "ab \ncdefg"},
        // Hyphens: one that fits is a break position; one that does not starts the next line.
        {"abcd-ef", 20, defaults, "abcd-\nef"},
        {"abcde-f", 20, options(O::BreakWord, H::Auto), "abcde\n-f"},
        // Soft hyphens break with '-' unless hyphens is none; switched off, they stay as bytes.
        {"abc" + shy + "defg", 20, defaults, "abc-\ndefg"},
        {"abc" + shy + "defg", 20, options(O::BreakWord, H::Auto), "abc-\ndefg"},
        {"abc" + shy + "defg", 20, options(O::BreakWord, H::None), "abc\ndefg"},
        {"abc\xAD"
         "defg",
         20, defaults, "abc-\ndefg"},
        {"ab" + shy, 20, softHyphenOff, "ab" + shy},
        {"abc" + zwsp + "defg", 20, options(O::BreakWord, H::Auto), "abc\ndefg"},
        // A no-break space or word joiner glues: the break goes to the earlier blank, or before it
        // as a forced cut when there is none; switched off, it is an ordinary character.
        {"ab cd" + nbsp + "efg", 20, defaults, "ab \ncd" + nbsp + "e\nfg"},
        {"abcd" + nbsp + "ef", 20, options(O::Normal, H::Auto), "abcd-\n" + nbsp + "ef"},
        {"abcd" + wj + "e", 20, options(O::Normal, H::Auto), "abcd-\n" + wj + "e"},
        {"abcde\xA0", 20, options(O::Normal, H::Auto), "abcde-\n\xA0"},
        {"abcd" + nbsp + "ef", 20, noBreakSpaceOff, "abcd\n" + nbsp + "ef"},
        // CJK breaks before the character that does not fit, even with overflow normal, as a forced cut.
        {cjk, 30, options(O::Normal, H::Manual), cjk.substr(0, 6) + "\n" + cjk.substr(6, 6) + "\n" + cjk.substr(12)},
        {cjk, 30, options(O::Normal, H::Auto), cjk.substr(0, 6) + "-\n" + cjk.substr(6, 6) + "-\n" + cjk.substr(12)},
        {cjk, 30, cjkOff, cjk.substr(0, 6) + "\n" + cjk.substr(6, 6) + "\n" + cjk.substr(12)},
        // A truncated sequence at the end is taken byte by byte.
        {"abcd\xE4\xB8", 20, defaults, "abcd\xE4\n\xB8"},
        // A glyph wider than the line gets a break before it, even at the start.
        {"ab", 3, defaults, "\na\nb"},
        {"ab", 3, options(O::BreakWord, H::Auto), "-\na-\nb"},
        {"ab", 3, options(O::Normal, H::Auto), "\na\nb"},
        // No room: the text comes back as it is.
        {"a\tb" + shy, 0, defaults, "a\tb" + shy},
        {"a\tb", -5, defaults, "a\tb"},
        {"", 20, defaults, ""},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' in " << c.maxWidth << ", overflow "
                                        << int(c.options.overflowWrap) << ", hyphens " << int(c.options.hyphens)
                                        << ", word break " << int(c.options.wordBreak));
        EXPECT_EQ(font->wrapText(c.text, c.maxWidth, c.options), c.expected);
    }
}

// With spacing, a single byte costs its glyph and the spacing, while a sequence is measured as
// laid out: its glyphs and the spacing between them only.
TEST_F(X11BitmapFont, WrapMeasuresSequencesWithoutTrailingSpacing)
{
    const BitmapFontPtr font = importFont("spaced", {"fixed-glyph-width: 4", "spacing: 1 0"});
    ASSERT_NE(font, nullptr);
    const std::string text = "ab\xC3\xA9"; // 5 + 5 + (4 + 1 + 4)
    EXPECT_EQ(font->wrapText(text, 19, WrapOptions()), text);
    EXPECT_EQ(font->wrapText(text, 18, WrapOptions()), "ab\n\xC3\xA9");
}

} // namespace
