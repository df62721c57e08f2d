/*
 * Checks that a multiline edit in its normal layout mode shows exactly what an edit told to lay
 * out every glyph shows. Both edits get the same rectangle, font and alignment, then go through
 * one list of editing, scrolling and wrapping steps in lockstep. After each step their text,
 * offsets, sizes, glyph rectangles and vertices are compared. The steps build on each other, so
 * their order matters and a difference in one step can carry over into later ones.
 */
#include "engine/graphics/CoordsBuffer.h"
#include "tests/engine/ui/TextEditFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Opens the layout state of an edit and lets a test ask for the layout of every glyph.
class LayoutProbe : public UITextEdit
{
public:
    // The probe offers no way back. The fixture calls this before the widget has a size or text,
    // so no text is laid out in the other mode first.
    void layoutEveryGlyph() { m_layoutEveryGlyph = true; }
    const std::vector<Point>& positions() const { return m_textGlyphPositions; }
    // Rebuilds the buffer first, so the answer belongs to the current layout. Texture coordinates
    // follow the positions in one vector, so a single comparison covers both.
    std::vector<float> vertices()
    {
        rebuildGlyphCoords();
        const VertexArray& array = m_textCoordsBuffer->getVertexArray();
        const VertexArray& texture = m_textCoordsBuffer->getTextureCoordArray();
        std::vector<float> out(array.vertices(), array.vertices() + array.size());
        out.insert(out.end(), texture.vertices(), texture.vertices() + texture.size());
        return out;
    }
};

class X11TextEditLayout : public TextEditTest
{
protected:
    std::shared_ptr<LayoutProbe> probe(bool everyGlyph, const std::string& font)
    {
        g_lua.registerClass<LayoutProbe, UITextEdit>();
        auto widget = std::make_shared<LayoutProbe>();
        widget->setTextAlign(Fw::AlignmentFlag::TopLeft);
        if (everyGlyph)
            widget->layoutEveryGlyph();
        widgets.push_back(widget);
        g_ui.getRootWidget()->addChild(widget);
        widget->setRect({0, 0, 100, 40});
        widget->setMultiline(true);
        widget->setFont(font);
        return widget;
    }

    // The edit laid out line by line shows what the one laid out glyph by glyph shows.
    // Answers how many glyphs show.
    static int expectSameLayout(LayoutProbe& fast, LayoutProbe& full)
    {
        const std::string& text = fast.getDisplayedText();
        EXPECT_EQ(text, full.getDisplayedText());
        // A failed EXPECT does not end the function. The loop below indexes the glyphs of both
        // edits by this text, so it must not run when the texts differ.
        if (text != full.getDisplayedText())
            return 0;
        EXPECT_EQ(fast.getTextVirtualOffset(), full.getTextVirtualOffset());
        EXPECT_EQ(fast.getTextTotalSize(), full.getTextTotalSize());
        EXPECT_EQ(fast.getDrawArea(), full.getDrawArea());
        EXPECT_EQ(fast.isCursorInRange(), full.isCursorInRange());
        EXPECT_EQ(fast.getTextToDisplay(), full.getTextToDisplay());
        int shown = 0;
        for (size_t k = 0; k < text.size(); ++k) {
            const auto& a = fast.getGlyphRects()[k];
            const auto& b = full.getGlyphRects()[k];
            EXPECT_EQ(a.dest, b.dest) << "glyph " << k;
            // The source rectangle matters only for a glyph that shows, so the two edits may
            // differ in it for glyphs scrolled out of view.
            if (b.dest.isValid()) {
                ++shown;
                EXPECT_EQ(a.src, b.src) << "glyph " << k;
            }
            // Positions of control characters such as the line break are not compared. The cast
            // keeps bytes above 127 in the comparison where char is signed, as they would
            // otherwise be negative and fall below 32.
            if (static_cast<uint8_t>(text[k]) >= 32)
                EXPECT_EQ(fast.positions()[k], full.positions()[k]) << "glyph " << k;
        }
        EXPECT_EQ(fast.vertices(), full.vertices());
        return shown;
    }
};

TEST_F(X11TextEditLayout, EditsShowTheGlyphsOfAFullLayout)
{
    // Glyphs one pixel apart as well, so that line widths count the spacing.
    ASSERT_NE(importFont("spaced", {"fixed-glyph-width: 8", "spacing: 1 2"}), nullptr);
    // Each font starts with a fresh pair, so no text or scrolling carries over from the font
    // before.
    for (const std::string font : {"fixed", "spaced"}) {
        SCOPED_TRACE(font);
        const auto fast = probe(false, font);
        const auto full = probe(true, font);
        struct Step
        {
            const char* name;
            std::function<void(UITextEdit&)> apply;
        };
        // Positions in a step refer to the text the earlier steps left. At cursor 47, for example,
        // the long line starts at 20, so the cursor stands 27 glyphs into it, at x 216 with glyphs
        // of 8 in an edit 100 wide.
        const std::vector<Step> steps = {
            {"text", [](UITextEdit& e) { e.setText("first line\nsecond\n\nfourth line runs past the edge\nfifth"); }},
            {"cursor at the end", [](UITextEdit& e) { e.setCursorPos(-1); }},
            {"type at the end", [](UITextEdit& e) { e.appendText("xy"); }},
            {"newlines scroll down", [](UITextEdit& e) { e.appendText("\n\n\nlast"); }},
            {"backspace", [](UITextEdit& e) { e.removeCharacter(false); }},
            {"to the front", [](UITextEdit& e) { e.setCursorPos(0); }},
            {"type at the front", [](UITextEdit& e) { e.appendText("ab"); }},
            {"newline in a line", [](UITextEdit& e) { e.setCursorPos(5), e.appendText("\n"); }},
            {"join two lines", [](UITextEdit& e) { e.removeCharacter(false); }},
            {"delete right", [](UITextEdit& e) { e.removeCharacter(true); }},
            {"onto the empty line", [](UITextEdit& e) { e.setCursorPos(20); }},
            {"long line scrolls right", [](UITextEdit& e) { e.setCursorPos(47); }},
            {"type in the long line", [](UITextEdit& e) { e.appendText("zz"); }},
            {"selection replaced", [](UITextEdit& e) { e.setSelection(3, 30), e.appendText("Q"); }},
            {"selection deleted", [](UITextEdit& e) { e.setSelection(0, 4), e.del(false); }},
            {"scrolled by hand",
             [](UITextEdit& e) {
                 // The first line holds 22 glyphs by now, wider than the edit, so the offset is
                 // not reset as it is for a text that fits. An x of 3 falls inside a glyph, not
                 // between two.
                 e.setTextVirtualOffset({3, 12});
             }},
            {"wrapped", [](UITextEdit& e) { e.setTextWrap(true); }},
            {"typing rewraps", [](UITextEdit& e) { e.setCursorPos(2), e.appendText(" wide words push on "); }},
            {"deleting rewraps", [](UITextEdit& e) { e.setSelection(2, 12), e.del(false); }},
            {"unwrapped", [](UITextEdit& e) { e.setTextWrap(false); }},
            {"everything deleted but a line break", [](UITextEdit& e) { e.setText("\n"), e.setCursorPos(-1); }},
            {"text after it", [](UITextEdit& e) { e.appendText("\n\nend"); }},
            // The cursor's box on an empty line stacks on the boxes above, which decides the scrolling.
            {"down a run of empty lines", [](UITextEdit& e) { e.setText("a\n\n\n\n\n\n\n"), e.setCursorPos(-1); }},
            {"up the run", [](UITextEdit& e) { e.setCursorPos(3); }},
            {"only empty lines", [](UITextEdit& e) { e.setText("\n\n\n\n\n\nb"), e.setCursorPos(5); }},
            {"hidden", [](UITextEdit& e) { e.setTextHidden(true); }},
        };
        // Counts steps, not glyphs: a step adds one however many glyphs it shows.
        int showing = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.apply(*fast);
            step.apply(*full);
            showing += expectSameLayout(*fast, *full) > 0 ? 1 : 0;
        }
        // Only the lone line break and the three steps on empty lines show no glyph, or the comparison
        // would prove little.
        EXPECT_EQ(showing, int(steps.size()) - 4);
    }
}

} // namespace
