/*
 * Checks what a widget's text setters do to its stored text, colour runs, drawn text, size and
 * events, and what its length setters do to its dimensions. The tests build widgets through the
 * fixture, change them and compare the results with sizes worked out from the label font's glyph
 * widths. Events and scheduled layout calls go into logs that are emptied when taken, so a test
 * takes and drops what its preparation logged before the step it checks. The markup scanner is
 * also tested without a widget, against a regular expression.
 */
#include "engine/core/Color.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/FontManager.h"
#include "engine/ui/ColorMarkup.h"
#include "tests/engine/ui/WidgetTextFixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using X11WidgetText = WidgetTextTest;
using Runs = std::vector<TextColor>;

// Event entries read "text new<old", so "text abc<" is a change from the empty text. The second
// identical call must add no entry to the log.
TEST_F(X11WidgetText, SetTextRaisesItsEventOnlyWhenSomethingChanges)
{
    const auto widget = make();
    watchEvents(widget);
    widget->setText("abc");
    widget->setText("abc");
    EXPECT_EQ(takeEvents(), "text abc<");

    // Colour runs make the same text a change: they are dropped and the event is raised.
    widget->setColoredText("{abc, red}");
    EXPECT_EQ(widget->getTextColors().size(), 1u);
    // Drops the event of the coloured text, so the next check sees only what setText raised.
    takeEvents();
    widget->setText("abc");
    EXPECT_TRUE(widget->getTextColors().empty());
    EXPECT_TRUE(widget->getDrawTextColors().empty());
    EXPECT_EQ(takeEvents(), "text abc<abc");

    // Upper case: ASCII letters only, and the upper-cased text counts as the current one.
    widget->setTextOnlyUpperCase(true);
    // Switching the mode on converts the stored text at once, and that is the single event found
    // below, "text ABC<abc". Neither of the two setText calls that follow adds one.
    EXPECT_EQ(widget->getText(), "ABC");
    widget->setText("ABC");
    widget->setText("abc", true);
    EXPECT_EQ(takeEvents(), "text ABC<abc");
    // The byte e9 lies outside ASCII and must come through unchanged, while the letters on both
    // sides of it are converted.
    widget->setText("a\xe9z-1");
    EXPECT_EQ(widget->getText(), "A\xe9Z-1");

    widget->clearText();
    EXPECT_EQ(widget->getText(), "");
    EXPECT_EQ(widget->getDrawText(), "");
}

TEST_F(X11WidgetText, ColoredMarkupGivesThePlainTextAndItsRuns)
{
    const Color white = Color::white;
    const Color red = Color::red;
    const Color pure(255, 0, 0);
    struct Case
    {
        // The markup goes in; the text is what remains without braces and colour names. Each run
        // holds the byte offset in that text where its colour starts, and lasts until the next
        // run.
        const char* markup;
        const char* text;
        Runs runs;
    };
    // In "Hello {world, red}!" the red run starts at 6, after "Hello ", and white returns at 11,
    // after five more bytes. The last comma splits a fragment, so "{a, b, red}" yields "a, b".
    // Without a comma, or with nothing after it, the braces stay as plain text in one white run.
    // Empty text has no runs at all.
    const Case cases[] = {
        {"Hello {world, red}!", "Hello world!", {{0, white}, {6, red}, {11, white}}},
        {"{a, b, red}", "a, b", {{0, red}}},
        {"{red}", "{red}", {{0, white}}},
        {"{x,}", "{x,}", {{0, white}}},
        {"x {y, #ff0000} z", "x y z", {{0, white}, {2, pure}, {3, white}}},
        {"{a,red}{b,blue}", "ab", {{0, red}, {1, Color::blue}}},
        {"", "", {}},
    };
    const auto widget = make();
    watchEvents(widget);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        widget->setColoredText(c.markup);
        EXPECT_EQ(widget->getText(), c.text);
        EXPECT_EQ(widget->getTextColors(), c.runs);
        // These texts contain no automatic line breaks, so the runs used for drawing equal the
        // stored ones.
        EXPECT_EQ(widget->getDrawTextColors(), c.runs);
    }
    takeEvents();
    // The same markup twice raises the event twice.
    widget->setColoredText("{a, red}");
    // Unlike setText, setColoredText does not compare with the current text. The first entry below
    // has an empty old text because the last table case left the widget empty.
    widget->setColoredText("{a, red}");
    EXPECT_EQ(takeEvents(), "text a<; text a<a");
    // The second argument suppresses the event; the text still changes.
    widget->setColoredText("{b, red}", true);
    EXPECT_EQ(takeEvents(), "");

    widget->setTextOnlyUpperCase(true);
    widget->setColoredText("x{y, red}");
    EXPECT_EQ(widget->getText(), "XY");
    // Upper case applies to the plain text after the markup is taken apart: the colour name is
    // still recognised and the offsets do not move.
    EXPECT_EQ(widget->getTextColors(), (Runs{{0, white}, {1, red}}));
}

// The scanner takes the fragments the expression takes: every text of up to seven bytes over the
// markup's own characters, compared with std::regex's leftmost match.
TEST(ColorMarkup, TheScannerMatchesTheExpressionOnShortTexts)
{
    // Both groups are greedy. The first runs to the last comma that still leaves a colour, and may
    // itself contain an opening brace: "{{a,a}" matches from its first byte with the text "{a".
    // The blanks after the comma are skipped unless they are all there is: "{a, }" gives the
    // colour " ", because the second group needs at least one byte.
    const std::regex expression("\\{([^\\}]+),[ ]*([^\\}]+)\\}");
    const std::string alphabet = "{}, a";
    int compared = 0;
    std::string text;
    // Compares one text. A failed ASSERT leaves only this lambda, not the test, so the enumeration
    // goes on, but that text is not counted and the total at the end falls short as well.
    const auto check = [&] {
        std::smatch match;
        const bool found = std::regex_search(text, match, expression);
        const auto fragment = colormarkup::findFragment(text);
        // Has to stop here on a mismatch, since the lines below read the fragment whenever the
        // expression found one.
        ASSERT_EQ(fragment.has_value(), found) << '"' << text << '"';
        if (found) {
            EXPECT_EQ(fragment->begin, size_t(match.position(0))) << '"' << text << '"';
            EXPECT_EQ(fragment->end, size_t(match.position(0) + match.length(0))) << '"' << text << '"';
            EXPECT_EQ(fragment->text, match.str(1)) << '"' << text << '"';
            EXPECT_EQ(fragment->color, match.str(2)) << '"' << text << '"';
        }
        ++compared;
    };
    // Each text is a number in base five, one digit per byte, with the lowest digit first. Length
    // 0 has no digits and checks the empty text once.
    for (size_t length = 0; length <= 7; ++length) {
        std::vector<size_t> digits(length, 0);
        while (true) {
            text.clear();
            for (const size_t d : digits)
                text += alphabet[d];
            check();
            // Adds one with carry: a digit that reaches 5 returns to 0 and the next one is raised,
            // so {4, 0} becomes {0, 1}. When the carry passes the last digit, all texts of this
            // length have been seen and the loop ends.
            size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size())
                digits[i++] = 0;
            if (i == length)
                break;
        }
    }
    // One term per length from 0 to 7, 97656 texts in all. It guards against an enumeration that
    // ends early and would otherwise pass unnoticed.
    EXPECT_EQ(compared, 1 + 5 + 25 + 125 + 625 + 3125 + 15625 + 78125);
}

TEST_F(X11WidgetText, LongColoredTextsDoNotExhaustTheStack)
{
    // A fragment of two million bytes and a text of a hundred thousand fragments: an expression
    // engine that recurses per character runs out of stack on either.
    const auto widget = make();
    widget->setColoredText("{" + std::string(2'000'000, 'a') + ", red}");
    EXPECT_EQ(widget->getText().size(), 2'000'000u);
    EXPECT_EQ(widget->getTextColors(), (Runs{{0, Color::red}}));

    std::string markup;
    for (int i = 0; i < 100'000; ++i)
        markup += i % 2 ? "{b,blue}" : "{a,red}";
    // Each fragment leaves one byte of text, so run i starts at offset i. The last index, 99,999,
    // is odd and therefore blue.
    widget->setColoredText(markup);
    EXPECT_EQ(widget->getText().size(), 100'000u);
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_EQ(widget->getTextColors().size(), 100'000u);
    EXPECT_EQ(widget->getTextColors().back(), (TextColor{99'999, Color::blue}));

    // Without a closing brace nothing matches, however many braces open.
    widget->setColoredText(std::string(200'000, '{') + ",a,b");
    // The whole input stays as plain text in one run. A scanner that searched for the closing
    // brace anew from each of the 200,000 opening ones would need about 20 billion steps here.
    EXPECT_EQ(widget->getTextColors().size(), 1u);
}

TEST_F(X11WidgetText, WhiteSpaceRulesOfHtmlText)
{
    struct Case
    {
        const char* whiteSpace;
        const char* text;
        const char* stored;
        bool wrap;
        bool autoResize;
    };
    // A single line break at the very start is dropped in the pre modes, as "\n" or "\r\n", but a
    // lone "\r" is kept. pre and pre-wrap leave all other blanks alone. pre-line joins blanks into
    // one and keeps line breaks: "\n\n x\t \n" loses its first break, and "\t " becomes one space.
    // The empty and the unknown value act like normal, which joins all white space and trims both
    // ends.
    const Case cases[] = {
        {"pre", "\n  a  b", "  a  b", false, true},
        {"normal", "\n  a  b", "a b", true, false},
        {"", " a\t\t b \r\n", "a b", true, false},
        {"unknown", "a \n b", "a b", true, false},
        {"nowrap", "\r\n a   b ", "a b", false, true},
        {"pre-wrap", "\r\n a  b ", " a  b ", true, false},
        {"pre-wrap", "\r a", "\r a", true, false},
        {"pre-line", " a \n\n b ", "a \n\n b", true, false},
        {"pre-line", "\n\n x\t \n", "\n x \n", true, false},
        {"normal", " \t\n ", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} '{}'", c.whiteSpace, c.text));
        const auto widget = makeHtml("node", HtmlNode::Type::Text, c.whiteSpace);
        // Starts from the opposite setting, so the flags checked below can only be right if
        // setText itself has set them.
        widget->setTextAutoResize(!c.autoResize);
        takeCalls();
        // Making the widget and changing its flags may already have laid it out; the count has to
        // cover setText alone.
        widget->layouts = 0;
        widget->setText(c.text);
        EXPECT_EQ(widget->getText(), c.stored);
        EXPECT_EQ(widget->isTextWrap(), c.wrap);
        EXPECT_EQ(widget->hasProp(PropTextHorizontalAutoResize), c.autoResize);
        EXPECT_EQ(widget->hasProp(PropTextVerticalAutoResize), c.autoResize);
        // The HTML layout lays the text out later: the size task (a refresh needs a parent), no
        // layout now.
        EXPECT_EQ(widget->layouts, 0);
        EXPECT_EQ(takeCalls(), (std::vector<std::string>{"task node size"}));
    }
}

TEST_F(X11WidgetText, HtmlTextSizeIsTheWholeTextAtTheLargerScale)
{
    const auto widget = makeHtml("node", HtmlNode::Type::Text, "pre");
    widget->setText("AB\nC");
    // The wider of the two lines, 9 for "AB" against 8 for "C", and two lines of 8: 9 x 16.
    const Size box(std::max(width("AB"), width("C")), 2 * GlyphHeight);
    EXPECT_EQ(widget->getHtmlTextSize(), box);
    widget->setFontScale(0.5f);
    EXPECT_EQ(widget->getHtmlTextSize(), box);
    widget->setFontScale(1.5f);
    // A scale below 1 counts as 1, while a larger one multiplies the box and cuts the fraction: 9
    // x 16 at 1.5 is 13.5 x 24, stored as 13 x 24.
    EXPECT_EQ(widget->getHtmlTextSize(), Size(int(box.width() * 1.5f), int(box.height() * 1.5f)));
}

TEST_F(X11WidgetText, LayoutWrapsAndSizesTheWidget)
{
    // A widget with an empty rectangle takes the text's size, whatever its flags.
    const auto fresh = make();
    fresh->setText("AB");
    EXPECT_EQ(fresh->getTextSize(), Size(width("AB"), GlyphHeight));
    EXPECT_EQ(fresh->getSize(), Size(width("AB"), GlyphHeight));
    // Glyph positions are relative to the text: B starts where A's 6 pixels end.
    EXPECT_EQ(fresh->getTextGlyphPositions()[1], Point(width("A"), 0));

    // Widths in the label font: A 6, B 3, C 8, D 8, E 2, F 7, the space 8; the text is 58 wide.
    const std::string text = "AB CD EFC";
    // The expected breaks and sizes in the table rest on this sum, so the test stops if the font's
    // widths differ.
    ASSERT_EQ(width(text), 58);
    struct Case
    {
        // The flags stand for wrapping and for resizing the width and the height to the text. The
        // size is the widget's size after the layout; its position must stay the same in all
        // cases.
        const char* name;
        bool wrap, horizontal, vertical;
        float scale;
        Point offset;
        int padding;
        const char* drawn;
        Size size;
    };
    // The widget is 50 x 30. A wrapped line keeps the blank it breaks after.
    const Case cases[] = {
        {"plain", false, false, false, 1.0f, {}, 0, "AB CD EFC", {50, 30}},
        {"wrapped", true, false, false, 1.0f, {}, 0, "AB CD \nEFC", {50, 30}},
        {"wrapping keeps the width", true, true, true, 1.0f, {}, 0, "AB CD \nEFC", {50, 16}},
        {"horizontal", false, true, false, 1.0f, {}, 0, "AB CD EFC", {58, 30}},
        {"vertical", false, false, true, 1.0f, {}, 0, "AB CD EFC", {50, 8}},
        {"paddings and offset", false, true, true, 1.0f, {3, 2}, 1, "AB CD EFC", {58 + 2 + 3, 8 + 2 + 2}},
        {"half scale as 1", true, false, true, 0.5f, {}, 0, "AB CD \nEFC", {50, 16}},
        // Half the wrap width, twice the size.
        {"double scale", true, false, true, 2.0f, {}, 0, "AB \nCD \nEFC", {50, 2 * 24}},
        {"double scale with box", false, true, true, 2.0f, {3, 2}, 1, "AB CD EFC", {2 * 63, 2 * 12}},
    };
    // At 50 pixels "AB CD " takes 41 and "EFC" another 17, so the line breaks before "EFC". At
    // scale 2 the wrap width is 25: "AB " takes 17 and "CD" 16 more, which gives three lines of 8,
    // doubled to 48. Padding 1 adds 2 to each direction and the offset is added once: 58 + 2 + 3 =
    // 63, and 126 at scale 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto widget = make();
        // The rectangle must not be empty before the text arrives, because an empty one takes the
        // text's size whatever the flags say. The text comes last, so its layout sees all the
        // other settings.
        widget->setRect(Rect(10, 20, 50, 30));
        widget->setPadding(c.padding);
        widget->setTextOffset(c.offset);
        widget->setFontScale(c.scale);
        widget->setTextWrap(c.wrap);
        widget->setProp(PropTextHorizontalAutoResize, c.horizontal);
        widget->setProp(PropTextVerticalAutoResize, c.vertical);
        widget->setText(text);
        EXPECT_EQ(widget->getDrawText(), c.drawn);
        EXPECT_EQ(widget->getText(), text);
        EXPECT_EQ(widget->getRect(), Rect(Point(10, 20), c.size));
    }
}

TEST_F(X11WidgetText, HtmlTextNodesWrapWithTheirParentsOptions)
{
    const auto parent = make("parent");
    const auto child = makeHtml("child", HtmlNode::Type::Text);
    parent->addChild(child);
    // With automatic hyphens a word cut at the line's end gets a hyphen; the text node wraps with
    // its parent's options, an element with its own.
    parent->applyStyle(parseStyle("Label\n  hyphens: auto\n"));
    // "ABCD" fills the 25 pixels exactly, so the E of "ABCDE", 2 wide, is what has to go to a
    // second line.
    ASSERT_EQ(width("ABCD"), 25);
    for (const auto& widget : {child, makeHtml("element")}) {
        // The child joined the parent before the loop. The element is added here, and the parent
        // then keeps it alive after the loop's temporary list is gone.
        if (widget != child)
            parent->addChild(widget);
        widget->setRect(Rect(0, 0, 25, 30));
        widget->setTextWrap(true);
        // Coloured text is laid out at once, also on HTML widgets.
        widget->setColoredText("ABCDE");
    }
    EXPECT_EQ(child->getDrawText(), "ABCD-\nE");
    EXPECT_EQ(parent->getChildById("element")->getDrawText(), "ABCD\nE");
}

TEST_F(X11WidgetText, ResizeToTextUsesTheLastLayout)
{
    const auto widget = make();
    widget->setRect(Rect(5, 6, 100, 100));
    widget->setText("AB");
    widget->setPadding(2);
    widget->setTextOffset(Point(1, 1));
    widget->setFontScale(0.5f);
    widget->resizeToText();
    // Padding 2 on both sides and offset 1 add 5 to each direction: 9 + 5 by 8 + 5, with the scale
    // of 0.5 counting as 1. The corner at (5, 6) stays.
    EXPECT_EQ(widget->getRect(), Rect(5, 6, width("AB") + 5, GlyphHeight + 5));
    widget->setFontScale(2.0f);
    widget->resizeToText();
    EXPECT_EQ(widget->getRect(), Rect(5, 6, 2 * (width("AB") + 5), 2 * (GlyphHeight + 5)));
}

TEST_F(X11WidgetText, FontsByNameWithTheirEvent)
{
    // Imported after the label font, so it does not become the default and has to be asked for by
    // name.
    const BitmapFontPtr other = importFont("other");
    ASSERT_NE(other, nullptr);
    const auto widget = make();
    EXPECT_EQ(widget->getFont(), "label");
    watchEvents(widget);
    widget->setFont("other");
    EXPECT_EQ(widget->getFont(), "other");
    {
        // Collects the errors logged while it is in scope, so it has to exist before the unknown
        // font is set.
        StyleLog log;
        widget->setFont("missing");
        EXPECT_EQ(log.errors(), std::vector<std::string>{"font 'missing' not found"});
    }
    // The unknown name leaves the default font (the first import) and is what the event says.
    EXPECT_EQ(widget->getFont(), "label");
    EXPECT_EQ(takeEvents(), "font other; font missing");

    // An HTML widget asks for its size task and a refresh.
    const auto parent = make("parent");
    const auto node = makeHtml("node");
    parent->addChild(node);
    // Drops the calls logged while the node was made and added to its parent.
    takeCalls();
    node->setFontScale(2.0f);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"task node size place"}));
    node->setFont("label");
    // Naming the default font schedules the same work as the change of scale did.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"task node size place"}));

    // Without any font nothing is laid out and the getter answers "".
    g_fonts.clearFonts();
    // Made only after the fonts are cleared, so the widget never had one to lay its text out with.
    const auto fontless = make("fontless");
    EXPECT_EQ(fontless->getFont(), "");
    fontless->setRect(Rect(0, 0, 40, 40));
    fontless->setTextWrap(true);
    fontless->setText("AB CD EF GH");
    // The text is wider than the 40 pixels and wrapping is on, yet it reaches the drawn text
    // without a break.
    EXPECT_EQ(fontless->getDrawText(), "AB CD EF GH");
    // The value of a text size that no layout has set.
    EXPECT_EQ(fontless->getTextSize(), Size(-1, -1));
}

TEST_F(X11WidgetText, TextStyleKeys)
{
    const BitmapFontPtr other = importFont("other");
    const auto widget = make();
    StyleLog log;
    // The text key comes before the upper-case key, and the result is still "ABC" because
    // switching the mode on converts the stored text. The font size of 15 ends up as a scale of
    // 1.5.
    widget->applyStyle(parseStyle("Label\n  text: abc\n  font: other\n  font-size: 15\n  text-only-upper-case: true\n"));
    EXPECT_EQ(widget->getText(), "ABC");
    EXPECT_EQ(widget->getFont(), "other");
    EXPECT_FLOAT_EQ(widget->getFontScale(), 1.5f);
    // Turns the mode off before the new text, so "xy" keeps its lower case.
    widget->applyStyle(parseStyle("Label\n  font-scale: 0.75\n  text-only-upper-case: false\n  text: xy\n"));
    EXPECT_EQ(widget->getText(), "xy");
    EXPECT_FLOAT_EQ(widget->getFontScale(), 0.75f);
    EXPECT_TRUE(log.errors().empty());

    // Scripts reach the same operations.
    g_lua.pushObject(widget);
    // Puts the widget under the global name that the script below calls its methods on.
    g_lua.setGlobal("label");
    g_lua.loadBuffer("label:setText('hi') label:setFont('label') label:setFontScale(2) "
                     "label:setColoredText('{a, red}b') label:resizeToText()",
                     "@/test.lua");
    // Runs the loaded chunk with no arguments and no results. The checks after it depend on the
    // script having run, so a failure ends the test.
    ASSERT_EQ(g_lua.safeCall(0, 0), 0);
    g_lua.evaluateExpression("label:getText() .. ' ' .. label:getFont()", "@/test.lua");
    // The coloured text was the last one the script set, and its markup "{a, red}b" reads back as
    // the plain "ab".
    EXPECT_EQ(g_lua.popString(), "ab label");
    g_lua.loadBuffer("label:clearText()", "@/test.lua");
    g_lua.safeCall(0, 0);
    EXPECT_EQ(widget->getText(), "");
}

TEST_F(X11WidgetText, LengthsOfWidthAndHeight)
{
    struct Case
    {
        const char* text;
        DisplayType display;
        bool html;
        Unit unit;
        // For an HTML widget, value is the number plus the left and right paddings, and resolved
        // is the number alone. Percentages, auto and fit-content have no pixel size yet, so
        // resolved is -1.
        int value, resolved;
        // Tells whether the size is still to be worked out by the layout. A dirty length leaves
        // the widget 10 wide and, on HTML, adds "size" to the scheduled task.
        bool dirty;
        Size size;
        std::vector<std::string> calls;
    };
    // The widgets have paddings 1 2 3 4 (top, right, bottom, left), a parent, and start 10 x 10.
    const Case cases[] = {
        {"50%", DisplayType::Block, true, Unit::Percent, 50, -1, true, {10, 10}, {"task w size place"}},
        {"50%", DisplayType::Inline, true, Unit::Percent, 50, -1, false, {10, 10}, {"task w place"}},
        {" 12PX ", DisplayType::Inline, true, Unit::Px, 18, 12, false, {18, 10}, {"task w place"}},
        {"2em", DisplayType::Block, true, Unit::Em, 8, 2, false, {8, 10}, {"task w place"}},
        {"", DisplayType::Block, true, Unit::Px, 6, 0, false, {6, 10}, {"task w place"}},
        {"1.5", DisplayType::Block, true, Unit::Px, 8, 2, false, {8, 10}, {"task w place"}},
        {"auto", DisplayType::Block, true, Unit::Auto, 0, -1, true, {10, 10}, {"task w size place"}},
        {"auto", DisplayType::InlineBlock, true, Unit::FitContent, 0, -1, true, {10, 10},
         {"task w size place"}},
        {"FIT-CONTENT", DisplayType::Block, true, Unit::FitContent, 0, -1, true, {10, 10},
         {"task w size place"}},
        // Off HTML the number is the size, paddings aside, and nothing is scheduled.
        {"50", DisplayType::Inline, false, Unit::Px, 50, 50, false, {50, 10}, {}},
        {"x%", DisplayType::Block, false, Unit::Percent, 0, -1, true, {10, 10}, {}},
    };
    const auto parent = make("parent");
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("'{}' display {} html {}", c.text, int(c.display), c.html));
        const auto widget = c.html ? makeHtml("w") : make("w");
        parent->addChild(widget);
        widget->setDisplayMode(c.display);
        widget->setPaddingTop(1);
        widget->setPaddingRight(2);
        widget->setPaddingBottom(3);
        widget->setPaddingLeft(4);
        widget->setRect(Rect(0, 0, 10, 10));
        // Display mode, paddings and rectangle may have scheduled work of their own; from here on
        // only setWidth is logged.
        takeCalls();
        widget->setWidth(c.text);
        // Hides the fixture's width() helper for the rest of the loop body.
        const Dimension& width = widget->getWidthDimension();
        EXPECT_EQ(width.unit, c.unit);
        EXPECT_EQ(width.value, c.value);
        EXPECT_EQ(width.resolved, c.resolved);
        EXPECT_EQ(width.dirty, c.dirty);
        EXPECT_EQ(width.version, 0);
        EXPECT_EQ(widget->getSize(), c.size);
        EXPECT_EQ(takeCalls(), c.calls);
        if (c.html) {
            // The style keeps the text trimmed and in lower case, not the number taken from it: "
            // 12PX " is stored as "12px".
            std::string expected(stdext::trimmed(c.text));
            stdext::tolower(expected);
            EXPECT_EQ(widget->getHtmlNode()->styles()["styles"]["width"].value, expected);
        }
        // The parent outlives the cases, so each widget is taken out again and the next one named
        // "w" does not share it.
        parent->removeChild(widget);
    }

    // Heights: px adds the vertical paddings; auto is always fit-content.
    const auto html = makeHtml("h");
    parent->addChild(html);
    html->setPadding(3);
    html->setHeight("20px");
    // The 20 pixels plus a padding of 3 above and below.
    EXPECT_EQ(html->getHeight(), 26);
    EXPECT_EQ(html->getHtmlNode()->styles()["styles"]["height"].value, "20px");
    html->setDisplayMode(DisplayType::Block);
    html->setHeight("auto");
    // On a block, auto stays Auto as a width, but as a height it becomes fit-content.
    EXPECT_EQ(html->getHeightDimension().unit, Unit::FitContent);

    // An absolute widget's and a flex item's auto width are fit-content.
    html->setPositioning(1);
    // The widget is still a block, whose auto width would be Auto, so the result comes from the
    // positioning.
    html->setWidth("auto");
    EXPECT_EQ(html->getWidthDimension().unit, Unit::FitContent);
    // Takes the positioning back, so that in the next check only the flex parent can lead to
    // fit-content.
    html->setPositioning(0);
    parent->setDisplayMode(DisplayType::Flex);
    html->setWidth("auto");
    EXPECT_EQ(html->getWidthDimension().unit, Unit::FitContent);

    // "width" 50 on a plain widget through its style.
    const auto plain = make("plain");
    plain->applyStyle(parseStyle("Label\n  width: 50\n  height: 20\n"));
    EXPECT_EQ(plain->getSize(), Size(50, 20));

    // The unit is read from the end of the text and needs no number before it. Anything
    // unrecognised is Px, even "auto " with its trailing blank, so a caller has to trim first.
    const auto detect = [](const char* text) { return UIWidget::detectUnit(text); };
    EXPECT_EQ(detect("auto"), Unit::Auto);
    EXPECT_EQ(detect("fit-content"), Unit::FitContent);
    EXPECT_EQ(detect("em"), Unit::Em);
    EXPECT_EQ(detect("m"), Unit::Px);
    EXPECT_EQ(detect("%"), Unit::Percent);
    EXPECT_EQ(detect("auto "), Unit::Px);
}

TEST_F(X11WidgetText, LineHeightIsStoredDirtyAndResolved)
{
    const auto widget = make();
    widget->applyStyle(parseStyle("Label\n  line-height: 150%\n"));
    const Dimension& lineHeight = widget->getLineHeightDimension();
    EXPECT_EQ(lineHeight.unit, Unit::Percent);
    EXPECT_EQ(lineHeight.value, 150);
    // The percentage itself is stored as resolved although the length is dirty, whereas a
    // percentage width holds -1 there.
    EXPECT_EQ(lineHeight.resolved, 150);
    EXPECT_TRUE(lineHeight.dirty);
    // Nothing of the layout reads it.
    EXPECT_EQ(widget->getRect(), Rect());
}

} // namespace
