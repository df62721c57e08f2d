/*
 * Checks how g_fonts imports font descriptions, chooses the default and widget fonts, and reports
 * the descriptions it refuses. A test writes a sheet and a description into the mounted temporary
 * directory, imports the description by its path, then compares the registry and the logged errors
 * with exact expectations. The registry and the logger are both global: the base fixture empties
 * the registry after a test, while for the log the fixture here remembers how far it has read.
 * Reading the errors moves that mark, so a test calls newErrors() before a step to leave only that
 * step's messages for the comparison.
 */
#include "engine/graphics/FontManager.h"

#include "engine/core/Logger.h"
#include "engine/graphics/GraphicsLuaBindings.h"
#include "engine/graphics/Texture.h"
#include "engine/script/LuaInterface.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

class X11FontManager : public FontFilesTest
{
protected:
    void SetUp() override
    {
        FontFilesTest::SetUp();
        // A new fixture starts with its mark at 0, so lines logged by set-up or by earlier tests
        // are skipped here; otherwise they would turn up in the test's first comparison.
        newErrors();
    }

    // Writes a description by hand next to the generated sheet "/fonts/sheet.png".
    std::string writeDescription(const std::string& name, const std::string& text)
    {
        // The sheet is written with its default layout, so a description that names sheet.png has
        // a real texture beside it and a refusal comes from the text under test.
        m_dir.write("fonts/sheet.png", fontfixtures::sheetPng({}));
        m_dir.write("fonts/" + name + ".qmfont", text);
        return "/fonts/" + name;
    }

    // The errors logged since the last call, without their level prefix.
    std::vector<std::string> newErrors()
    {
        // Fetches the whole log and looks only at the part from the mark on. Calling this and
        // ignoring the result is how a test discards earlier errors.
        const auto lines = testing_support::loggedLines(g_logger);
        std::vector<std::string> errors;
        for (size_t i = m_logMark; i < lines.size(); ++i)
            if (lines[i].level == Fw::LogLevel::Error)
                errors.push_back(lines[i].line.substr(std::string_view("ERROR: ").size()));
        // The mark moves past lines of other levels too, so no line is looked at twice.
        m_logMark = lines.size();
        return errors;
    }

    // Index of the first log line that newErrors() has not looked at yet.
    size_t m_logMark = 0;
};

TEST_F(X11FontManager, ImportedFontsAreFoundByTheirExactName)
{
    // With nothing imported there is no default font to fall back on, so an unknown name gives
    // null as well as the error.
    EXPECT_EQ(g_fonts.getFont("sans"), nullptr);
    EXPECT_EQ(newErrors(), std::vector<std::string>{"font 'sans' not found"});

    const BitmapFontPtr sans = importFont("sans");
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->getName(), "sans");
    EXPECT_EQ(sans->getGlyphHeight(), 8);
    EXPECT_EQ(sans->getFirstGlyph(), 32);
    EXPECT_EQ(sans->getYOffset(), 0);
    EXPECT_EQ(sans->getGlyphSpacing(), Size(0, 0));
    ASSERT_NE(sans->getTexture(), nullptr);
    // 128 x 140 has room for 16 columns of 8 pixels and 14 rows of 10, which is 224 cells, one for
    // each code from 32 to 255.
    EXPECT_EQ(sans->getTexture()->getSize(), Size(128, 140));
    // Imported on the main thread: the GL object is made at once.
    EXPECT_NE(sans->getTexture()->getId(), 0u);

    EXPECT_TRUE(g_fonts.fontExists("sans"));
    EXPECT_FALSE(g_fonts.fontExists("Sans"));
    newErrors();
    EXPECT_EQ(g_fonts.getFont("Sans"), sans); // unknown: the default font
    EXPECT_EQ(newErrors(), std::vector<std::string>{"font 'Sans' not found"});

    // The local pointer still holds the font here, so what is checked is that the registry and the
    // default font let go of it.
    g_fonts.clearFonts();
    EXPECT_FALSE(g_fonts.fontExists("sans"));
    EXPECT_EQ(g_fonts.getDefaultFont(), nullptr);
}

TEST_F(X11FontManager, DistinguishedFontsFollowTheImportOrderAndTheirKeys)
{
    // The two font names are the state expected after this step's import. The steps share one
    // registry, so each expectation builds on the rows above it and the order of the rows matters.
    struct Step
    {
        std::string name;
        std::vector<std::string> keys;
        std::string defaultFont, widgetFont;
    };
    // The first font without keys fills the empty default place, the second the empty widget
    // place, and the third changes neither. After that only a key set to true moves a place; a key
    // set to false acts like a missing one.
    const Step steps[] = {
        {"first", {}, "first", ""},
        {"second", {}, "first", "second"},
        {"third", {}, "first", "second"},
        {"marked", {"default: true"}, "marked", "second"},
        {"widget", {"widget-default: true"}, "marked", "widget"},
        // A font that becomes the default font is not also made the widget font.
        {"both", {"default: true", "widget-default: true"}, "both", "widget"},
        {"neither", {"default: false", "widget-default: false"}, "both", "widget"},
    };
    // An empty name stands for no font, as in the first row, where the widget place is still free.
    const auto nameOf = [](const BitmapFontPtr& font) { return font ? font->getName() : std::string(); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_NE(importFont(step.name, step.keys), nullptr);
        EXPECT_EQ(nameOf(g_fonts.getDefaultFont()), step.defaultFont);
        EXPECT_EQ(nameOf(g_fonts.getDefaultWidgetFont()), step.widgetFont);
    }
    // The setter replaces the widget font directly, although the description of "third" has no key
    // for it.
    g_fonts.setDefaultWidgetFont(g_fonts.getFont("third"));
    EXPECT_EQ(nameOf(g_fonts.getDefaultWidgetFont()), "third");
}

TEST_F(X11FontManager, ReimportReplacesTheFontWhileDistinguishedFontsKeepTheOldOne)
{
    // Holding the old font keeps its address in use, so the comparison with the replacement below
    // cannot be confused by a reused address.
    const BitmapFontPtr old = importFont("sans");
    ASSERT_NE(old, nullptr);
    const BitmapFontPtr replacement = importFont("sans", {"spacing: 2 2"});
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, old);
    EXPECT_EQ(g_fonts.getFont("sans")->getGlyphSpacing(), Size(2, 2));
    // Only the entry under the name changes hands. The default place was already filled by the
    // first import and goes on pointing to the old object.
    EXPECT_EQ(g_fonts.getDefaultFont(), old);
    // The replacement took the widget font's empty place.
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), replacement);
}

// A re-import that fails keeps the working font under the name rather than leaving it without any.
TEST_F(X11FontManager, FailedReimportKeepsTheWorkingFont)
{
    const BitmapFontPtr working = importFont("sans");
    ASSERT_NE(working, nullptr);
    newErrors();
    // This overwrites the file the working font came from and uses the same name, so the refused
    // import aims at exactly the entry that has to survive.
    const std::string broken = writeDescription("sans", "Font\n  name: sans\n  texture: sheet.png\n  height: 8\n"
                                                        "  glyph-size: 0 10\n");
    EXPECT_FALSE(g_fonts.importFont(broken));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"Unable to load font from file '/fonts/sans.qmfont': "
                                                    "glyph-size must be at least 1 1, got 0 10"});
    EXPECT_TRUE(g_fonts.fontExists("sans"));
    // The same object is expected, not an equal font loaded again.
    EXPECT_EQ(g_fonts.getFont("sans"), working);
}

TEST_F(X11FontManager, BrokenDescriptionsAreLoggedAndRegisterNothing)
{
    struct Broken
    {
        std::string keys;
        std::string message;
    };
    const std::string base = "Font\n  name: broken\n  texture: sheet.png\n";
    const Broken cases[] = {
        {"  height: 8\n  glyph-size: 8 0\n", "glyph-size must be at least 1 1, got 8 0"},
        {"  height: 8\n  glyph-size: -8 10\n", "glyph-size must be at least 1 1, got -8 10"},
        {"  height: 8\n  glyph-size: 8 10\n  first-glyph: 256\n", "first-glyph must be within 0..255, got 256"},
        {"  height: 8\n  glyph-size: 8 10\n  first-glyph: -1\n", "first-glyph must be within 0..255, got -1"},
        // Cells wider than the 128-pixel sheet would leave no column to place a glyph in.
        {"  height: 8\n  glyph-size: 129 10\n", "glyph-size width 129 is wider than the texture (128 pixels)"},
        {"  glyph-size: 8 10\n", "QMML error in '/fonts/broken.qmfont:1': child node with tag 'height' not found"},
        {"  height: tall\n  glyph-size: 8 10\n",
         "QMML error in '/fonts/broken.qmfont:4': failed to cast node value 'tall' to type 'int'"},
        {"  height: 8\n  glyph-size: 8 10\n  default: maybe\n",
         "QMML error in '/fonts/broken.qmfont:6': failed to cast node value 'maybe' to type 'bool'"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case overwrites the same file and expects exactly one error, so messages of the
        // previous case are dropped first.
        newErrors();
        EXPECT_FALSE(g_fonts.importFont(writeDescription("broken", base + c.keys)));
        EXPECT_EQ(newErrors(),
                  std::vector<std::string>{"Unable to load font from file '/fonts/broken.qmfont': " + c.message});
        EXPECT_FALSE(g_fonts.fontExists("broken"));
        // A refused font must not take the empty default place either, which the next case relies
        // on finding empty.
        EXPECT_EQ(g_fonts.getDefaultFont(), nullptr);
    }

    newErrors();
    // The root node has another tag here, so there is no Font node whose line could be named and
    // the message gives the file alone.
    EXPECT_FALSE(g_fonts.importFont(writeDescription("nameless", "Typeface\n  name: x\n")));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"Unable to load font from file '/fonts/nameless.qmfont': "
                                                    "QMML error in '/fonts/nameless.qmfont': child node "
                                                    "with tag 'Font' not found"});
    EXPECT_FALSE(g_fonts.importFont("/fonts/none"));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"Unable to load font from file '/fonts/none.qmfont': "
                                                    "unable to open file '/fonts/none.qmfont': not found"});
    // A description path without a folder gives the texture nothing to be relative to.
    m_dir.write("bare.qmfont", fontfixtures::description("bare", "sheet.png", {}));
    newErrors();
    EXPECT_FALSE(g_fonts.importFont("bare"));
    EXPECT_EQ(newErrors(), std::vector<std::string>{"Unable to load font from file 'bare.qmfont': "
                                                    "Invalid source path 'bare.qmfont' for file 'sheet.png'"});
}

TEST_F(X11FontManager, AFontWithoutItsTextureIsRegisteredWithoutMetrics)
{
    m_dir.write("fonts/ghost.qmfont", fontfixtures::description("ghost", "missing.png", {}));
    // The path carries its extension here, while writeFont() returns one without it; both forms
    // are accepted. The missing picture does not make the import fail.
    EXPECT_TRUE(g_fonts.importFont("/fonts/ghost.qmfont"));
    const BitmapFontPtr ghost = g_fonts.getFont("ghost");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getTexture(), nullptr);
    // No sheet means nothing was measured: even the space, which has no visible pixels, keeps the
    // size -1, -1.
    EXPECT_EQ(ghost->getGlyphsSize()['A'], Size(-1, -1));
    EXPECT_EQ(ghost->getGlyphsSize()[' '], Size(-1, -1));
    EXPECT_EQ(ghost->getGlyphsTextureCoords()['A'], Rect());

    std::vector<Point> positions;
    Size box;
    // The positions and the box computed here feed the next call, so both layout steps run on a
    // font without metrics and must end with no vertices.
    ghost->calculateGlyphsPositions("AA", Fw::AlignmentFlag::TopLeft, positions, &box);
    const auto coords = std::make_shared<CoordsBuffer>();
    ghost->fillTextCoords(coords, "AA", box, Fw::AlignmentFlag::TopLeft, Rect(0, 0, 100, 100), positions);
    EXPECT_EQ(coords->getVertexCount(), 0);
}

TEST_F(X11FontManager, ScriptsImportQueryAndClearThroughTheSingleton)
{
    // Only the files are written here; the import itself is left to the script.
    const std::string file = writeFont("sans");
    g_lua.init();
    graphicsbindings::registerFontManager();
    g_lua.loadBuffer("return g_fonts.importFont('" + file + "'), g_fonts.fontExists('sans'), g_fonts.fontExists('x')",
                     "@/t.lua");
    g_lua.safeCall(0, 3);
    // Results come off the Lua stack last first: the unknown font 'x', then 'sans', then the
    // import.
    EXPECT_FALSE(g_lua.popBoolean());
    EXPECT_TRUE(g_lua.popBoolean());
    EXPECT_TRUE(g_lua.popBoolean());
    g_lua.loadBuffer("g_fonts.clearFonts() return g_fonts.importFont('/fonts/none')", "@/t.lua");
    g_lua.safeCall(0, 1);
    EXPECT_FALSE(g_lua.popBoolean());
    // The script cleared the same registry that C++ sees, and its failed import added nothing
    // back.
    EXPECT_FALSE(g_fonts.fontExists("sans"));
    g_lua.closeState();
}

} // namespace
