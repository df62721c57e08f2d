// Drawing of UITextEdit into the FOREGROUND pool: decorations, placeholder or text, the selection
// (fill, then its glyphs again) and the blinking one-pixel cursor. Reads the last layout; a moved
// font texture only rebuilds the vertex data of that layout.
#include "engine/ui/UITextEdit.h"

#include "engine/core/Clock.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"

#include <algorithm>

namespace {

// The cursor shows for the first part of each blink cycle; a cycle ends after the second.
constexpr int64_t CursorShownMillis = 333;
// Measured from m_cursorBlinkStart: up to 333 ms elapsed the cursor is drawn, from 334 to 665 it
// is hidden, and at 666 the start is set to now. That drawing still returns without a cursor, so
// it comes back on the next one.
constexpr int64_t CursorCycleMillis = 665;

} // namespace

void UITextEdit::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    drawBackground(m_rect);
    drawBorder(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);

    // Leaving here keeps m_glyphsMustRecache set, so the pending refresh waits for a drawing that
    // has a font texture.
    if (!m_font || !m_font->getTexture())
        return;
    const TexturePtr& texture = m_font->getTexture();
    // The flag is taken even when nothing is selected, so code that changes the selection or the
    // glyphs has to raise it again or the selection branch below draws its old list.
    const bool recache = m_glyphsMustRecache;
    m_glyphsMustRecache = false;

    const AtlasRegion* region = texture->getAtlasRegion();
    if (region != m_fontAtlasRegion || m_glyphCoordsStale) {
        m_fontAtlasRegion = region;
        rebuildGlyphCoords();
    }

    const int length = int(m_text.size());
    // Limits every glyph index below, because the displayed text and the glyph rectangles can
    // differ in length.
    const int n = std::min(int(m_displayedText.size()), int(m_glyphRects.size()));
    if (n == 0 && m_placeholderColor.rgba() != Color::alpha.rgba() && !m_placeholder.empty() && m_placeholderFont)
        m_placeholderFont->drawText(m_placeholder, m_drawArea, m_placeholderColor, m_placeholderAlign);

    if (m_color.rgba() != Color::alpha.rgba()) {
        g_drawPool.setDrawOrder(DrawOrder(m_textDrawOrder));
        if (m_drawTextColors.empty() || m_colorCoordsBuffers.empty()) {
            g_drawPool.addTexturedCoordsBuffer(texture, m_textCoordsBuffer, m_color);
        } else {
            for (const ColorCoordsBuffer& colored : m_colorCoordsBuffers)
                g_drawPool.addTexturedCoordsBuffer(texture, colored.buffer, colored.color);
        }
        g_drawPool.setDrawOrder(DrawOrder::First);
    }

    // An empty map means text and display positions are the same. A filled one is read up to index
    // length inclusive, so it needs one entry more than the text has bytes.
    const auto displayOf = [&](int textPos) {
        return m_textToDisplay.empty() ? textPos : m_textToDisplay[size_t(std::clamp(textPos, 0, length))];
    };
    if (m_selectionStart < m_selectionEnd) {
        const int s = std::clamp(std::min(m_selectionStart, m_selectionEnd), 0, length);
        const int e = std::clamp(std::max(m_selectionStart, m_selectionEnd), 0, length);
        const int from = std::min(displayOf(s), n);
        const int to = std::min(displayOf(e), n);
        // The selected glyphs are gathered again only after a recache request; other drawings
        // reuse the list. Characters with an empty destination are left out, so they get no
        // background either.
        if (recache) {
            m_selectionGlyphs.clear();
            for (int k = std::max(from, 0); k < to; ++k)
                if (m_glyphRects[size_t(k)].dest.isValid())
                    m_selectionGlyphs.push_back(m_glyphRects[size_t(k)]);
        }
        for (const GlyphRect& glyph : m_selectionGlyphs)
            g_drawPool.addFilledRect(glyph.dest, m_selectionBackgroundColor);
        for (const GlyphRect& glyph : m_selectionGlyphs)
            g_drawPool.addTexturedRect(glyph.dest, texture, glyph.src, m_selectionColor);
    }

    if (!isExplicitlyEnabled() || !m_cursorVisible || !m_cursorInRange || !isActive() || m_cursorPos < 0)
        return;
    // The value n is allowed and means the cursor stands after the last glyph.
    const int index = m_textToDisplay.empty() ? std::min(m_cursorPos, n)
                                              : std::clamp(displayOf(std::min(m_cursorPos, length)), 0, n);
    const int64_t now = g_clock.millis();
    const int64_t elapsed = now - m_cursorBlinkStart;
    if (elapsed > CursorShownMillis) {
        if (elapsed > CursorCycleMillis)
            m_cursorBlinkStart = now;
        return;
    }

    // Line boxes over the visible glyphs; lines without any take their place from their neighbours.
    const int glyphHeight = m_font->getGlyphHeight();
    const int spacing = m_font->getGlyphSpacing().height();
    const int emptyX = m_rect.left() + m_padding[3];
    const std::vector<Line> lines = displayLines();
    std::vector<LineBox> boxes(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        LineBox& box = boxes[k];
        // The range includes the line break's own position, and the bound n keeps the last line,
        // whose end is the displayed length, inside the glyph list.
        for (int c = lines[k].start; c < std::min(lines[k].end + 1, n); ++c) {
            const Rect& d = m_glyphRects[size_t(c)].dest;
            if (!d.isValid())
                continue;
            if (!box.hasGlyph) {
                box = {d.top(), d.bottom(), d.left(), d.right(), true};
            } else {
                box.top = std::min(box.top, d.top());
                box.bottom = std::max(box.bottom, d.bottom());
                box.left = std::min(box.left, d.left());
                box.right = std::max(box.right, d.right());
            }
        }
    }
    for (size_t k = 0; k < boxes.size(); ++k) {
        LineBox& box = boxes[k];
        if (box.hasGlyph)
            continue;
        box.left = box.right = emptyX;
        if (k == 0) {
            const auto later = std::find_if(boxes.begin() + long(k) + 1, boxes.end(),
                                            [](const LineBox& b) { return b.hasGlyph; });
            if (later != boxes.end()) {
                box.bottom = later->top - spacing;
                box.top = box.bottom - glyphHeight;
            } else {
                box.top = m_drawArea.top();
                box.bottom = box.top + glyphHeight;
            }
        } else {
            // Boxes are filled in ascending order, so the one above already has its place, even if
            // that line is empty too. With a spacing of 2 and a glyph height of 14, a previous
            // bottom of 30 gives a top of 32 and a bottom of 46.
            box.top = boxes[k - 1].bottom + spacing;
            box.bottom = box.top + glyphHeight;
        }
    }
    // A cursor on a line break belongs to the line that the break ends: in "ab\ncd" position 2 is
    // on the first line and 3 on the second. The last line is the fallback, which relies on
    // displayLines returning at least one line.
    size_t lineIndex = lines.size() - 1;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].start <= index && index <= lines[k].end) {
            lineIndex = k;
            break;
        }
    const LineBox& box = boxes[lineIndex];
    int x = box.left;
    // The cursor takes the left edge of the glyph it stands before. If that one is not drawn, as
    // at the text end, it takes the right edge of the glyph before it, and failing both the left
    // edge of the line.
    if (box.hasGlyph) {
        if (index < n && m_glyphRects[size_t(index)].dest.isValid())
            x = m_glyphRects[size_t(index)].dest.left();
        else if (index > 0 && index <= n && m_glyphRects[size_t(index) - 1].dest.isValid())
            x = m_glyphRects[size_t(index) - 1].dest.right();
    }
    // Both ends count, so a cursor at the edge of the selection also takes the selection color.
    const bool inSelection =
        hasSelection() && m_selectionStart <= m_cursorPos && m_cursorPos <= m_selectionEnd;
    g_drawPool.addFilledRect(Rect(Point(x, box.top), Point(x, box.top + glyphHeight - 1)),
                             inSelection ? m_selectionColor : m_color);
}
