// The layout of UITextEdit: one pass places the displayed text with the widget's font, scrolls it
// to the cursor, reports the area, clips each glyph to the padding rectangle and fills the vertex
// buffers; the hit test maps a screen point back to a text position. Runs on the UI thread.
#include "engine/ui/UITextEdit.h"

#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/Texture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace {

bool drawable(char c)
{
    // The cast makes bytes from 128 up count as drawable even where plain char is signed; without
    // it they would compare as negative. Codes 0 to 31, the line break among them, have no glyph.
    return static_cast<uint8_t>(c) >= 32;
}

// Lines placed from the left edge: a line's glyphs then lie where they lay, whatever the lines
// below it hold.
bool leftAligned(Fw::AlignmentFlag align)
{
    return !Fw::hasAlignment(align, Fw::AlignmentFlag::Right) &&
           !Fw::hasAlignment(align, Fw::AlignmentFlag::HorizontalCenter);
}

} // namespace

// Splits at line breaks into half-open ranges whose end is the index of the break, or the text
// size for the last line. The step at p == m closes the last line, so an empty text still gives
// one line {0, 0}, and "a\n" gives {0, 1} and {2, 2}.
std::vector<UITextEdit::Line> UITextEdit::displayLines() const
{
    std::vector<Line> lines;
    const int m = int(m_displayedText.size());
    int start = 0;
    for (int p = 0; p <= m; ++p) {
        if (p == m || m_displayedText[size_t(p)] == '\n') {
            lines.push_back({start, p});
            start = p + 1;
        }
    }
    return lines;
}

// Records where each line begins: "ab\n\nc" gives 0, 3, 4. The list is never empty and strictly
// ascending, which the binary searches in update and placeGlyphPositions depend on.
void UITextEdit::fillLineStarts()
{
    m_lineStarts.clear();
    m_lineStarts.push_back(0);
    const char* text = m_displayedText.data();
    const size_t size = m_displayedText.size();
    for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, '\n', size - size_t(at - text))));) {
        ++at;
        m_lineStarts.push_back(int(at - text));
    }
}

// An empty map means that text and displayed text share their positions. Otherwise the map is read
// at up to m_text.size(), the place after the last character, so it needs one entry more than the
// text has characters.
int UITextEdit::cursorDisplayIndex(int limit) const
{
    const int length = int(m_text.size());
    const int index =
        m_textToDisplay.empty() ? m_cursorPos : m_textToDisplay[size_t(std::clamp(m_cursorPos, 0, length))];
    return std::clamp(index, 0, limit);
}

// The way back from cursorDisplayIndex: a position past the end of the map takes its last entry,
// and the result is held within the text, its end included.
int UITextEdit::displayToTextClamped(int displayPos) const
{
    if (m_displayToText.empty())
        return std::clamp(displayPos, 0, int(m_text.size()));
    const int index = std::clamp(displayPos, 0, int(m_displayToText.size()) - 1);
    return std::clamp(m_displayToText[size_t(index)], 0, int(m_text.size()));
}

// Runs in a fixed order: line starts, glyph positions, auto-resize, scrolling to the cursor, then
// clipping, each step reading what the one before it stored. The early returns leave
// m_layoutDirtyFrom alone, so a change made while the rectangle is invalid or the font is missing
// still counts at the next full run.
void UITextEdit::update(bool focusCursor, bool disableAreaUpdate)
{
    if (!m_rect.isValid())
        return;

    m_glyphsMustRecache = true;
    m_drawText = m_displayedText;
    if (!m_font) {
        repaint();
        return;
    }

    // Must precede placeGlyphPositions, which looks up the line of the first change in these
    // starts.
    fillLineStarts();
    Size textSize;
    placeGlyphPositions(textSize);

    const bool horizontal = hasProp(PropTextHorizontalAutoResize);
    const bool vertical = hasProp(PropTextVerticalAutoResize);
    if (horizontal || vertical) {
        textSize = Size(textSize.width() + m_padding[3] + m_padding[1] + m_textOffset.x,
                        textSize.height() + m_padding[0] + m_padding[2] + m_textOffset.y);
        // Wrapped text keeps the widget's width, since the wrapping depends on it; only its height
        // may follow the text.
        resize(horizontal && !isTextWrap() ? textSize.width() : m_rect.width(),
               vertical ? textSize.height() : m_rect.height());
    }
    m_textSize = textSize;

    const int displayed = int(m_displayedText.size());
    // The list grows here but does not shrink, so entries past the displayed text can remain;
    // readers limit themselves to the text length.
    if (int(m_glyphRects.size()) < displayed)
        m_glyphRects.resize(size_t(displayed));

    const Rect padding = getPaddingRect();
    const Point oldOffset = m_textVirtualOffset;
    // Text that fits the padding rectangle needs no scrolling, so an offset left from a longer
    // text is dropped on that axis.
    if (textSize.width() <= padding.width())
        m_textVirtualOffset.x = 0;
    if (textSize.height() <= padding.height())
        m_textVirtualOffset.y = 0;

    m_cursorInRange = false;
    // Both lists are indexed by the same k below, so the shorter one sets the limit.
    const int glyphCount = std::min(int(m_textGlyphPositions.size()), int(m_drawText.size()));
    const int cursorIndex = cursorDisplayIndex(glyphCount);
    const int glyphHeight = m_font->getGlyphHeight();
    const int spacing = m_font->getGlyphSpacing().height();
    const auto& glyphSizes = m_font->getGlyphsSize();
    const auto glyphWidth = [&](int k) { return glyphSizes[static_cast<uint8_t>(m_drawText[size_t(k)])].width(); };
    const auto glyphHeightOf = [&](int k) {
        return glyphSizes[static_cast<uint8_t>(m_drawText[size_t(k)])].height();
    };

    // The cursor's line box in layout coordinates and its x. Every line box is made only for the
    // full layout; otherwise the cursor's line and, when it holds no glyph, the empty lines above it
    // back to one that does.
    const int lineCount = int(m_lineStarts.size());
    const auto lineEnd = [&](int line) {
        return line + 1 < lineCount ? m_lineStarts[size_t(line) + 1] - 1 : int(m_displayedText.size());
    };
    // The union of the line's glyph boxes, with inclusive edges: a glyph at y 16 in a font 14 high
    // covers rows 16 to 29. The line break falls inside the loop's range but is skipped as not
    // drawable.
    const auto glyphBox = [&](int line) {
        LineBox box;
        for (int k = m_lineStarts[size_t(line)]; k < std::min(lineEnd(line) + 1, glyphCount); ++k) {
            if (!drawable(m_drawText[size_t(k)]))
                continue;
            const Point& p = m_textGlyphPositions[size_t(k)];
            const int bottom = p.y + glyphHeight - 1;
            const int right = p.x + glyphWidth(k) - 1;
            if (!box.hasGlyph) {
                box = {p.y, bottom, p.x, right, true};
            } else {
                box.top = std::min(box.top, p.y);
                box.bottom = std::max(box.bottom, bottom);
                box.left = std::min(box.left, p.x);
                box.right = std::max(box.right, right);
            }
        }
        return box;
    };
    // A line without glyphs lies one spacing below the box above it.
    const auto emptyBelow = [&](const LineBox* above) {
        LineBox box;
        box.top = above ? above->bottom + spacing : 0;
        box.bottom = box.top + glyphHeight;
        return box;
    };
    // upper_bound finds the first line that starts after the cursor, and the line before it holds
    // the cursor. With starts 0, 3, 4 and the cursor at 3 it finds entry 2, so the line is 1. The
    // first start is 0 and the cursor is not negative, so the result is at least 0.
    const int lineIndex = int(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), cursorIndex) -
                              m_lineStarts.begin()) - 1;
    LineBox cursorBox;
    if (m_layoutEveryGlyph) {
        std::vector<LineBox> boxes;
        boxes.reserve(size_t(lineCount));
        for (int line = 0; line < lineCount; ++line) {
            const LineBox box = glyphBox(line);
            boxes.push_back(box.hasGlyph ? box : emptyBelow(boxes.empty() ? nullptr : &boxes.back()));
        }
        cursorBox = boxes[size_t(lineIndex)];
    } else {
        // Goes up to the nearest line with a glyph, then down again one empty line at a time,
        // which gives the same box as the full list above without measuring the other lines.
        int from = lineIndex;
        LineBox box = glyphBox(from);
        while (!box.hasGlyph && from > 0)
            box = glyphBox(--from);
        if (!box.hasGlyph)
            box = emptyBelow(nullptr);
        for (int line = from + 1; line <= lineIndex; ++line)
            box = emptyBelow(&box);
        cursorBox = box;
    }
    int cursorX = cursorBox.left;
    if (cursorBox.hasGlyph) {
        // A cursor in front of a glyph stands at that glyph's left edge. Before a line break or at
        // the end of the text it stands just right of the last glyph before it; the search stops
        // at the line's start so that it cannot take a glyph from the line above.
        if (cursorIndex < glyphCount && drawable(m_drawText[size_t(cursorIndex)])) {
            cursorX = m_textGlyphPositions[size_t(cursorIndex)].x;
        } else {
            for (int k = std::min(cursorIndex, glyphCount) - 1; k >= m_lineStarts[size_t(lineIndex)]; --k)
                if (drawable(m_drawText[size_t(k)])) {
                    cursorX = m_textGlyphPositions[size_t(k)].x + glyphWidth(k);
                    break;
                }
        }
    }

    const int widgetHeight = m_rect.height();
    const int visibleWidth = padding.width();
    if (focusCursor && m_autoScroll) {
        // Scrolls by the least amount that shows the line. With a line top of 100, glyph height
        // 14, offset 0 and widget height 80 the offset becomes 114 - 80 = 34.
        if (cursorBox.top < m_textVirtualOffset.y)
            m_textVirtualOffset.y = std::max(cursorBox.top, 0);
        else if (cursorBox.top + glyphHeight > m_textVirtualOffset.y + widgetHeight)
            m_textVirtualOffset.y += cursorBox.top + glyphHeight - (m_textVirtualOffset.y + widgetHeight);
        // The cursor column itself must be visible: with x 120, offset 0 and a visible width of
        // 100 the offset becomes 21, which puts the cursor in the last column, 99.
        if (cursorX < m_textVirtualOffset.x)
            m_textVirtualOffset.x = std::max(cursorX, 0);
        else if (cursorX > m_textVirtualOffset.x + visibleWidth - 1)
            m_textVirtualOffset.x += cursorX - (m_textVirtualOffset.x + visibleWidth - 1);
        m_cursorInRange = true;
    } else {
        m_cursorInRange = cursorBox.top < m_textVirtualOffset.y + widgetHeight &&
                          m_textVirtualOffset.y < cursorBox.top + glyphHeight &&
                          cursorX < m_textVirtualOffset.x + visibleWidth && cursorX >= m_textVirtualOffset.x;
    }

    m_drawArea = padding;
    const Size visible = padding.size();
    const Size total(std::max(textSize.width(), visible.width()), std::max(textSize.height(), visible.height()));
    // Compared before the new sizes are stored, and against the offset from before the fitting and
    // scrolling steps, so a change made by either is reported.
    const bool areaChanged = m_textVirtualOffset != oldOffset || visible != m_textVirtualSize || total != m_textTotalSize;
    m_textVirtualSize = visible;
    m_textTotalSize = total;

    // The shift for alignment: a text 40 high in 100 visible rows moves down 60 for bottom and 30
    // for centre. It turns negative when the text is larger than the area.
    int dy = 0;
    if (Fw::hasAlignment(m_textAlign, Fw::AlignmentFlag::Bottom))
        dy = visible.height() - textSize.height();
    else if (Fw::hasAlignment(m_textAlign, Fw::AlignmentFlag::VerticalCenter))
        dy = (visible.height() - textSize.height()) / 2;
    int dx = 0;
    if (Fw::hasAlignment(m_textAlign, Fw::AlignmentFlag::Right))
        dx = visible.width() - textSize.width();
    else if (Fw::hasAlignment(m_textAlign, Fw::AlignmentFlag::HorizontalCenter))
        dx = (visible.width() - textSize.width()) / 2;
    m_drawArea.translate(dx, dy);

    // Each displayed glyph clipped to the padding rectangle, scrolled by the offset. Only the lines
    // that can reach the padding rectangle are placed; every glyph outside the range kept in
    // m_glyphRectsFrom .. m_glyphRectsTo has an empty rectangle, so the previous range is cleared
    // first, whatever the edit shifted.
    const auto& textureCoords = m_font->getGlyphsTextureCoords();
    const Point& offset = m_textVirtualOffset;
    // The rectangle is emptied first, so each early return leaves the glyph marked as not shown.
    // Whatever is cut from the target is cut from the source by the same number of pixels, which
    // crops the glyph instead of squeezing it.
    const auto place = [&](int i) {
        GlyphRect& glyph = m_glyphRects[size_t(i)];
        glyph.dest = Rect();
        if (i >= glyphCount || !drawable(m_drawText[size_t(i)]))
            return;
        const Point& p = m_textGlyphPositions[size_t(i)];
        const Rect box(p.x + dx, p.y + dy, glyphWidth(i), glyphHeightOf(i));
        if (box.bottom() < offset.y || box.right() < offset.x)
            return;
        Rect src = textureCoords[static_cast<uint8_t>(m_drawText[size_t(i)])];
        Rect dest;
        // With a box top of 5 and an offset of 8 the source loses its first 3 rows and the target
        // starts at the padding's top.
        if (box.top() < offset.y) {
            src.y1 += offset.y - box.top();
            dest.y1 = padding.top();
        } else {
            dest.y1 = padding.top() + box.top() - offset.y;
        }
        if (box.left() < offset.x) {
            src.x1 += offset.x - box.left();
            dest.x1 = padding.left();
        } else {
            dest.x1 = padding.left() + box.left() - offset.x;
        }
        if (dest.x1 > padding.right() || dest.y1 > padding.bottom())
            return;
        // The lower and right edges are cut the same way: a target ending at row 104 in a padding
        // rectangle ending at 99 takes 5 rows off the source.
        dest.y2 = padding.top() + box.bottom() - offset.y;
        if (dest.y2 > padding.bottom()) {
            src.y2 -= dest.y2 - padding.bottom();
            dest.y2 = padding.bottom();
        }
        dest.x2 = padding.left() + box.right() - offset.x;
        if (dest.x2 > padding.right()) {
            src.x2 -= dest.x2 - padding.right();
            dest.x2 = padding.right();
        }
        glyph = {dest, src};
    };
    if (m_layoutEveryGlyph) {
        for (int i = 0; i < displayed; ++i)
            place(i);
        m_glyphRectsFrom = 0;
        m_glyphRectsTo = displayed;
    } else {
        // Line L lies at the font's offset plus L line steps; a glyph shows only when its box, at most
        // the tallest glyph high, meets the rows of the padding rectangle.
        int tallest = 0;
        // A single glyph may be higher than the font's line height, so the range of lines is
        // worked out from the highest one.
        for (const Size& size : glyphSizes)
            tallest = std::max(tallest, size.height());
        const int step = glyphHeight + spacing;
        const int firstTop = m_font->getYOffset() + dy;
        int first = 0;
        int last = lineCount - 1;
        if (step > 0) {
            first = std::clamp((offset.y - tallest + 1 - firstTop) / step - 1, 0, lineCount - 1);
            last = std::clamp((offset.y + padding.height() - firstTop) / step + 1, 0, lineCount - 1);
        }
        const int from = m_lineStarts[size_t(first)];
        const int to = std::min(lineEnd(last) + 1, displayed);
        // Left-aligned glyphs before the first change keep their positions, so with the same settings
        // they keep their rectangles too; the rest of the previous range is cleared and placed anew.
        const bool samePlacement = leftAligned(m_textAlign) && m_placedFont == m_font.get() &&
                                   m_placedOffset == offset && m_placedShift == Point(dx, dy) &&
                                   m_placedPadding == padding && m_placedAlign == m_textAlign &&
                                   m_glyphRectsFrom == from;
        // Glyphs in from .. keepTo - 1 are left as they are. With from 0, a previous end of 50, a
        // new end of 51 and the first change at 20, glyphs 0 to 19 stay and 20 to 50 are placed.
        // The inner max keeps clamp's upper bound from falling below its lower one.
        const int keepTo =
            samePlacement ? std::clamp(m_layoutDirtyFrom, from, std::max(from, std::min(m_glyphRectsTo, to))) : from;
        const int clearEnd = std::min(m_glyphRectsTo, int(m_glyphRects.size()));
        for (int i = m_glyphRectsFrom; i < clearEnd; ++i) {
            if (i < from || i >= keepTo)
                m_glyphRects[size_t(i)].dest = Rect();
        }
        for (int i = keepTo; i < to; ++i)
            place(i);
        m_glyphRectsFrom = from;
        m_glyphRectsTo = to;
    }
    m_placedFont = m_font.get();
    m_placedOffset = offset;
    m_placedShift = Point(dx, dy);
    m_placedPadding = padding;
    m_placedAlign = m_textAlign;
    // The maximum stands for no change since this layout: clamped to the text, it lets the next
    // run keep as much as the other settings allow.
    m_layoutDirtyFrom = std::numeric_limits<int>::max();
    // The vertex data follows at the next drawing: several edits between two frames build it once.
    m_glyphCoordsStale = true;

    // Called after the new layout state is stored, so a handler that reads it finds the finished
    // values.
    if (areaChanged && !disableAreaUpdate)
        onTextAreaUpdate(m_textVirtualOffset, m_textVirtualSize, m_textTotalSize);
    repaint();
}

// Fills m_textGlyphPositions and m_lineWidths and returns the text's size through the parameter.
// Needs m_lineStarts and m_drawText to describe the same text, which update sees to.
void UITextEdit::placeGlyphPositions(Size& textSize)
{
    const int length = int(m_drawText.size());
    const int changed = std::min(m_layoutDirtyFrom, length);
    const int editLine =
        int(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), changed) - m_lineStarts.begin()) - 1;
    const int start = m_lineStarts[size_t(editLine)];
    // Left-aligned lines are placed from their own start: lines above the first change keep their
    // glyph positions and widths, and the rest is laid out as a text of its own one line step lower
    // per line above it.
    const bool reuse = !m_layoutEveryGlyph && leftAligned(m_textAlign) && m_placedFont == m_font.get() &&
                       m_placedAlign == m_textAlign && start > 0 && start < length &&
                       int(m_lineWidths.size()) >= editLine;
    // A change in the first line leaves nothing above it to reuse, and a change in an empty last
    // line leaves no rest to lay out; both take the full path.
    if (!reuse) {
        m_font->calculateGlyphsPositions(m_drawText, m_textAlign, m_textGlyphPositions, &textSize);
        m_lineWidths.clear();
        appendLineWidths(0);
        return;
    }

    Size restSize;
    m_font->calculateGlyphsPositions(std::string_view(m_drawText).substr(size_t(start)), m_textAlign, m_restPositions,
                                     &restSize);
    const int shift = editLine * (m_font->getGlyphHeight() + m_font->getGlyphSpacing().height());
    if (int(m_textGlyphPositions.size()) < length)
        m_textGlyphPositions.resize(size_t(length));
    // Control characters keep whatever position they had, since the boxes and the placing skip
    // them.
    for (int k = start; k < length; ++k) {
        if (drawable(m_drawText[size_t(k)]))
            m_textGlyphPositions[size_t(k)] = m_restPositions[size_t(k - start)] + Point(0, shift);
    }
    // Drops the widths from the changed line on before they are measured again, so the list keeps
    // one entry per line.
    m_lineWidths.resize(size_t(editLine));
    appendLineWidths(start);
    // The widest line may lie above the change, so the width comes from the whole list and not
    // from the rest alone.
    textSize = Size(*std::max_element(m_lineWidths.begin(), m_lineWidths.end()), restSize.height() + shift);
}

// Must start at the beginning of a line. With glyph widths 5 and 6 and spacing 1, "ab" measures 6
// after the first glyph and 12 after the second. The last line is added after the loop even when
// it is empty.
void UITextEdit::appendLineWidths(int from)
{
    // The font's rule: each glyph adds its width and, unless a line break or the end follows, the
    // spacing; a line counts with the widest it was after any glyph.
    const auto& sizes = m_font->getGlyphsSize();
    const int spacing = m_font->getGlyphSpacing().width();
    const int length = int(m_drawText.size());
    int width = 0;
    int widest = 0;
    for (int i = from; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(m_drawText[size_t(i)]);
        if (byte == '\n') {
            m_lineWidths.push_back(widest);
            width = widest = 0;
        } else if (byte >= 32) {
            width += sizes[byte].width();
            if (i + 1 < length && m_drawText[size_t(i) + 1] != '\n')
                width += spacing;
            widest = std::max(widest, width);
        }
    }
    m_lineWidths.push_back(widest);
}

// Turns the clipped rectangles into vertex data, in one buffer for plain text or one per colour.
// The buffers are cleared before the font test, so a widget without a font draws no old glyphs.
void UITextEdit::rebuildGlyphCoords()
{
    m_glyphCoordsStale = false;
    m_textCoordsBuffer->clear();
    m_colorCoordsBuffers.clear();
    if (!m_font)
        return;
    // The source rectangles are relative to the font's own texture; when that lies inside an
    // atlas, they are moved by the region's corner.
    Point atlasOffset;
    if (const TexturePtr& texture = m_font->getTexture())
        if (const AtlasRegion* region = texture->getAtlasRegion())
            atlasOffset = Point(region->x, region->y);

    const int count = std::min(int(m_glyphRects.size()), int(m_displayedText.size()));
    if (m_drawTextColors.empty()) {
        for (int i = std::max(m_glyphRectsFrom, 0); i < std::min(m_glyphRectsTo, count); ++i) {
            const GlyphRect& glyph = m_glyphRects[size_t(i)];
            if (glyph.dest.isValid())
                m_textCoordsBuffer->addRect(glyph.dest, glyph.src.translated(atlasOffset));
        }
        return;
    }

    // One buffer per colour, in ascending order of the packed colour.
    std::map<uint32_t, CoordsBufferPtr> byColor;
    size_t run = 0;
    uint32_t key = m_drawTextColors.front().color.rgba();
    for (int i = 0; i < count; ++i) {
        // Moves to the last colour run that starts at or before the glyph, which relies on runs
        // sorted by position. With runs at 0 and 5, glyph 4 takes the first colour and glyph 5 the
        // second.
        while (run + 1 < m_drawTextColors.size() && m_drawTextColors[run + 1].position <= i)
            key = m_drawTextColors[++run].color.rgba();
        const GlyphRect& glyph = m_glyphRects[size_t(i)];
        if (!glyph.dest.isValid())
            continue;
        CoordsBufferPtr& buffer = byColor[key];
        if (!buffer)
            buffer = std::make_shared<CoordsBuffer>();
        buffer->addRect(glyph.dest, glyph.src.translated(atlasOffset));
    }
    for (auto& [packed, buffer] : byColor) {
        Color color;
        color.setRGBA(packed);
        m_colorCoordsBuffers.push_back({color, buffer});
    }
}

// Works on the clipped rectangles of the last layout, so only glyphs on screen count. It builds a
// box per line, picks the line by y, then the glyph by x, and maps that index back to the text.
int UITextEdit::getTextPos(const Point& pos)
{
    const int m = int(m_displayedText.size());
    if (m == 0 || !m_font)
        return 0;
    const int length = int(m_text.size());
    const int n = std::min(int(m_glyphRects.size()), m);
    const int glyphHeight = m_font->getGlyphHeight();
    const int spacing = m_font->getGlyphSpacing().height();
    const auto visible = [&](int k) { return k < n && m_glyphRects[size_t(k)].dest.isValid(); };

    const std::vector<Line> lines = displayLines();
    std::vector<LineBox> boxes;
    boxes.reserve(lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
        LineBox box;
        for (int c = lines[k].start; c < std::min(lines[k].end + 1, n); ++c) {
            if (!visible(c))
                continue;
            const Rect& d = m_glyphRects[size_t(c)].dest;
            if (!box.hasGlyph) {
                box = {d.top(), d.bottom(), d.left(), d.right(), true};
            } else {
                box.top = std::min(box.top, d.top());
                box.bottom = std::max(box.bottom, d.bottom());
                box.left = std::min(box.left, d.left());
                box.right = std::max(box.right, d.right());
            }
        }
        // A line that is empty or scrolled out of view has no rectangle, so its box is derived
        // from the line above, or from the top of the scrolled text for the first line.
        if (!box.hasGlyph) {
            if (k == 0) {
                box.top = m_drawArea.top() - m_textVirtualOffset.y;
            } else {
                const int base = boxes.back().bottom > 0
                                     ? boxes.back().bottom
                                     : m_drawArea.top() - m_textVirtualOffset.y + int(k - 1) * (glyphHeight + spacing);
                box.top = base + spacing;
            }
            box.bottom = box.top + glyphHeight;
            box.left = box.right = m_drawArea.left();
        }
        boxes.push_back(box);
    }

    if (pos.y < boxes.front().top)
        return 0;
    if (pos.y > boxes.back().bottom)
        return length;

    size_t lineIndex = boxes.size() - 1;
    for (size_t k = 0; k < boxes.size(); ++k) {
        if (boxes[k].top <= pos.y && pos.y <= boxes[k].bottom) {
            lineIndex = k;
            break;
        }
        if (k + 1 < boxes.size() && pos.y > boxes[k].bottom && pos.y < boxes[k + 1].top) {
            // Between two lines the nearer one wins, and a tie goes to the upper: with a bottom of
            // 13 and a next top of 17, y 15 is 2 away from both and picks the upper line.
            lineIndex = pos.y - boxes[k].bottom <= boxes[k + 1].top - pos.y ? k : k + 1;
            break;
        }
    }
    const Line& line = lines[lineIndex];
    const LineBox& box = boxes[lineIndex];

    int result = 0;
    if (!box.hasGlyph || pos.x <= box.left) {
        result = displayToTextClamped(line.start);
    } else if (pos.x < box.right) {
        result = displayToTextClamped(line.start);
        // Takes the first glyph whose right edge lies beyond the point. With right edges 13 and
        // 20, x 12 gives the first glyph and x 13 already the second.
        for (int c = line.start; c < std::min(line.end + 1, n); ++c)
            if (visible(c) && m_glyphRects[size_t(c)].dest.right() > pos.x) {
                result = displayToTextClamped(c);
                break;
            }
    } else if (lineIndex + 1 == lines.size() && line.end == m) {
        result = length;
    } else {
        const int from = displayToTextClamped(line.end > line.start ? line.end - 1 : line.start);
        const int to = displayToTextClamped(line.end);
        result = from;
        // Several text positions can share a display index, so the last one not past the line's
        // end is taken. For "ab\ncd" without a map, a point right of "ab" tries 1 and 2 and gives
        // 2, just before the break.
        for (int p = from; p <= to; ++p) {
            const int display = m_textToDisplay.empty() ? p : m_textToDisplay[size_t(std::clamp(p, 0, length))];
            if (display <= line.end)
                result = p;
        }
    }
    return std::clamp(result, 0, length);
}
