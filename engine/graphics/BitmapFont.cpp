/*
 * Turns a font description and its glyph image into tables of glyph sizes and texture cells, then
 * measures, draws and wraps text with them. `load` fills the tables without a lock, so it must
 * finish before other threads lay text out. Layout runs in two stages: `calculateGlyphsPositions`
 * places glyphs inside a text box, then `forEachVisibleGlyph` aligns that box in a rectangle and
 * clips each glyph for drawing or for a coords buffer. Layout works on single bytes; `wrapText`
 * decodes UTF-8 sequences only to choose line breaks, and returns a new string.
 */
#include "engine/graphics/BitmapFont.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/AtlasRegion.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Graphics.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"
#include "engine/graphics/WrapOptions.h"
#include "engine/resources/QMMLNode.h"

#include <algorithm>
#include <utility>

namespace {

// Per-thread scratch lists of the layout: the logic thread and the pool jobs lay text out at the
// same time without sharing them. They only grow, so steady layouts allocate nothing.
thread_local std::vector<int> t_lineWidths{0};
// Shared by `drawText` and `textWidth`, so its contents hold only until the next of these calls on
// the same thread.
thread_local std::vector<Point> t_positions{Point()};
// Pairs of screen box and texture source, in the order of the glyphs in the text.
thread_local std::vector<std::pair<Rect, Rect>> t_glyphRects;

// Indents a line within the widest line, not within the target rectangle; `alignedOffset` places
// the whole box afterwards. With a widest line of 100 and a line of 61, right alignment gives 39
// and centring gives 19, the half pixel being dropped.
int lineStart(Fw::AlignmentFlag align, int maxLineWidth, int lineWidth)
{
    if (Fw::hasAlignment(align, Fw::AlignmentFlag::Right))
        return maxLineWidth - lineWidth;
    if (Fw::hasAlignment(align, Fw::AlignmentFlag::HorizontalCenter))
        return (maxLineWidth - lineWidth) / 2;
    return 0;
}

// Where a box of `boxSize` starts inside `rect` under `align`.
Point alignedOffset(Fw::AlignmentFlag align, const Rect& rect, const Size& boxSize)
{
    // A box larger than the rectangle gives a negative offset: 80 pixels centred in 50 start at
    // -15. `forEachVisibleGlyph` relies on this to cut both ends evenly.
    Point offset;
    if (Fw::hasAlignment(align, Fw::AlignmentFlag::Bottom))
        offset.y = rect.height() - boxSize.height();
    else if (Fw::hasAlignment(align, Fw::AlignmentFlag::VerticalCenter))
        offset.y = (rect.height() - boxSize.height()) / 2;
    if (Fw::hasAlignment(align, Fw::AlignmentFlag::Right))
        offset.x = rect.width() - boxSize.width();
    else if (Fw::hasAlignment(align, Fw::AlignmentFlag::HorizontalCenter))
        offset.x = (rect.width() - boxSize.width()) / 2;
    return offset;
}

// Tests the Unicode blocks of CJK ideographs with their Extension A, of Hiragana and Katakana, and
// of Hangul syllables. Codes above 0xFFFF do not match, so `wrapText` treats them like ordinary
// letters.
bool isCjk(uint32_t code)
{
    return (code >= 0x4E00 && code <= 0x9FFF) || (code >= 0x3400 && code <= 0x4DBF) ||
           (code >= 0x3040 && code <= 0x30FF) || (code >= 0xAC00 && code <= 0xD7AF);
}

} // namespace

// The steps depend on each other: glyph sizes come from a fixed width or from the image, a few
// codes are then overridden, and the texture rectangles are built last because they copy the final
// widths.
void BitmapFont::load(const QMMLNodePtr& fontNode, const std::string& fontFile)
{
    const std::string texturePath = stdext::resolve_path(fontNode->at("texture")->value<std::string>(), fontFile);
    const Size cellSize = fontNode->at("glyph-size")->value<Size>();
    if (cellSize.width() < 1 || cellSize.height() < 1)
        throw stdext::exception(fmt::runtime(GlyphSizeError), cellSize.width(), cellSize.height());
    const int spaceWidth = fontNode->valueAt<int>("space-width", cellSize.width());
    m_glyphHeight = fontNode->at("height")->value<int>();
    m_yOffset = fontNode->valueAt<int>("y-offset", 0);
    m_firstGlyph = fontNode->valueAt<int>("first-glyph", 32);
    // The code is used as an index into the glyph tables below, so it must lie inside them.
    if (m_firstGlyph < 0 || m_firstGlyph >= GlyphCount)
        throw stdext::exception(fmt::runtime(FirstGlyphError), m_firstGlyph);
    m_glyphSpacing = fontNode->valueAt<Size>("spacing", Size(0, 0));

    // A texture that cannot be loaded is reported by the texture manager; the font then has no
    // metrics and draws nothing.
    m_texture = g_textures.getTexture(texturePath, false);
    if (!m_texture)
        return;
    const int textureWidth = m_texture->getWidth();
    // Guarantees at least one column, which the division and modulo by `columns` further down
    // need.
    if (textureWidth < cellSize.width())
        throw stdext::exception(fmt::runtime(CellWiderThanTextureError), cellSize.width(), textureWidth);
    // The GL object belongs to the main thread: made there at once, or when the main thread next
    // polls when the import runs on the logic thread. Without a graphics device the first draw makes it.
    g_mainDispatcher.addEvent([texture = m_texture] {
        if (g_graphics.isInitialized())
            texture->create();
    });

    if (const QMMLNodePtr fixedWidth = fontNode->get("fixed-glyph-width")) {
        // Codes below the first glyph have no cell in the image and keep the sizes they had.
        const Size fixed(fixedWidth->value<int>(), m_glyphHeight);
        std::fill(m_glyphsSize.begin() + m_firstGlyph, m_glyphsSize.end(), fixed);
    } else if (const ImagePtr image = Image::load(texturePath)) {
        measureGlyphs(*image, cellSize);
    }

    // These overrides must follow the measuring, which gives a blank space cell the full cell
    // width, and must precede the rectangles below.
    m_glyphsSize[127].setWidth(1);
    m_glyphsSize['\n'] = Size(1, m_glyphHeight);
    m_glyphsSize[' '].setWidth(spaceWidth);

    const int columns = textureWidth / cellSize.width();
    // Cells run left to right, then down. With first glyph 32, 16 columns and cells of 16 x 16,
    // code 65 is cell 33, in column 1 of row 2, so its rectangle starts at (16, 32).
    for (int code = m_firstGlyph; code < GlyphCount; ++code) {
        const int cell = code - m_firstGlyph;
        const Point topLeft((cell % columns) * cellSize.width(), (cell / columns) * cellSize.height());
        m_glyphsTextureCoords[code] = Rect(topLeft, Size(m_glyphsSize[code].width(), m_glyphHeight));
    }
}

// Finds each glyph's width as its rightmost column holding a pixel that is not fully transparent,
// plus one. Empty columns on the left stay part of the glyph: ink in columns 2 to 7 gives a width
// of 8.
void BitmapFont::measureGlyphs(const Image& image, const Size& cellSize)
{
    const int columns = image.getWidth() / cellSize.width();
    // Only four-byte pixels have the alpha byte read below; for other images, or one narrower than
    // a cell, the sizes stay as they were.
    if (columns == 0 || image.getBpp() != 4)
        return;
    const std::vector<uint8_t>& pixels = image.getPixels();
    const auto alphaAt = [&](int x, int y) {
        return pixels[(size_t(y) * size_t(image.getWidth()) + size_t(x)) * 4 + 3];
    };
    for (int code = m_firstGlyph; code < GlyphCount; ++code) {
        const int cell = code - m_firstGlyph;
        const int left = (cell % columns) * cellSize.width();
        const int top = (cell / columns) * cellSize.height();
        // Rows below the glyph height are never looked at, nor rows past the image's end.
        const int bottom = std::min(top + m_glyphHeight, image.getHeight());
        // A cell without ink, or one lying wholly below the image, keeps this full width.
        int width = cellSize.width();
        for (int x = 0; x < cellSize.width(); ++x)
            for (int y = top; y < bottom; ++y)
                if (alphaAt(left + x, y) != 0) {
                    // Columns are visited left to right, so a later one with ink overwrites this;
                    // the break leaves only the scan of the current column.
                    width = x + 1;
                    break;
                }
        m_glyphsSize[code] = Size(width, m_glyphHeight);
    }
}

// Measures all lines first, because centring or right-aligning any line needs the widest one, then
// places the glyphs. Positions are relative to the text box. The list only grows and control bytes
// get no entry written, so callers must bound their reads by the text's length and skip bytes
// below 32.
void BitmapFont::calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& positions,
                                          Size* textBoxSize) const
{
    const size_t length = text.size();
    if (length == 0) {
        // Empty text still reports one line of height, and `positions` is left untouched.
        if (textBoxSize)
            *textBoxSize = Size(0, m_glyphHeight);
        return;
    }
    if (positions.size() < length)
        positions.resize(length, Point(0, 0));

    std::vector<int>& lineWidths = t_lineWidths;
    lineWidths.clear();
    lineWidths.push_back(0);
    int maxLineWidth = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == '\n') {
            lineWidths.push_back(0);
        } else if (byte >= 32) {
            int& lineWidth = lineWidths.back();
            lineWidth += m_glyphsSize[byte].width();
            // Spacing goes between glyphs, not after a line's last one: widths 5 and 6 with
            // spacing 1 make 12.
            if (i + 1 < length && text[i + 1] != '\n')
                lineWidth += m_glyphSpacing.width();
            maxLineWidth = std::max(maxLineWidth, lineWidth);
        }
    }

    Point cursor(0, m_yOffset);
    size_t line = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == '\n') {
            cursor.y += m_glyphHeight + m_glyphSpacing.height();
            ++line;
        }
        // Runs after `line` has advanced, so a newline sets the start of the line it opens.
        // `lineWidths` holds one entry more than there are newlines, which keeps the index in
        // range.
        if (i == 0 || byte == '\n')
            cursor.x = lineStart(align, maxLineWidth, lineWidths[line]);
        if (byte >= 32) {
            positions[i] = cursor;
            cursor.x += m_glyphsSize[byte].width() + m_glyphSpacing.width();
        }
    }

    if (textBoxSize)
        *textBoxSize = Size(maxLineWidth, cursor.y + m_glyphHeight);
}

namespace {

// Calls `take(index, box, source)` for each drawable glyph of a laid-out text that shows inside
// `rect`, with the byte index of the glyph and the box in screen pixels, both clipped to the rectangle.
template<typename Take>
void forEachVisibleGlyph(const BitmapFont& font, std::string_view text, const Size& textBoxSize,
                         Fw::AlignmentFlag align, const Rect& rect, const std::vector<Point>& positions, Take&& take)
{
    const Point offset = alignedOffset(align, rect, textBoxSize);
    const auto& sizes = font.getGlyphsSize();
    const auto& sources = font.getGlyphsTextureCoords();
    // A reused position list may be longer than the text, and entries past the text belong to
    // earlier layouts.
    const size_t count = std::min(text.size(), positions.size());
    for (size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        const Size& size = sizes[byte];
        if (byte < 32 || size.width() < 1 || size.height() < 1)
            continue;
        Rect box(positions[i] + offset, size);
        Rect source = sources[byte];
        if (box.right() < 0 || box.bottom() < 0)
            continue;
        // Glyphs are drawn at one texture pixel per screen pixel, so the same amount is cut from
        // box and source. A top of -3 moves the source's top down by 3; the source must change
        // first, since the next line overwrites the amount.
        if (box.top() < 0) {
            source.y1 -= box.top();
            box.y1 = 0;
        }
        if (box.left() < 0) {
            source.x1 -= box.left();
            box.x1 = 0;
        }
        // Up to here the box was relative to the rectangle's corner, so zero was its left and top
        // edge; the tests below compare screen coordinates.
        box.translate(rect.topLeft());
        if (box.left() > rect.right() || box.top() > rect.bottom())
            continue;
        if (box.bottom() > rect.bottom()) {
            source.y2 -= box.bottom() - rect.bottom();
            box.y2 = rect.bottom();
        }
        if (box.right() > rect.right()) {
            source.x2 -= box.right() - rect.right();
            box.x2 = rect.right();
        }
        take(i, box, source);
    }
}

} // namespace

void BitmapFont::drawText(std::string_view text, const Rect& screenRect, const Color& color,
                          Fw::AlignmentFlag align) const
{
    Size textBoxSize;
    std::vector<Point>& positions = t_positions;
    calculateGlyphsPositions(text, align, positions, &textBoxSize);
    if (!screenRect.isValid() || !m_texture)
        return;

    std::vector<std::pair<Rect, Rect>>& glyphs = t_glyphRects;
    glyphs.clear();
    glyphs.reserve(text.size());
    forEachVisibleGlyph(*this, text, textBoxSize, align, screenRect, positions,
                        [&glyphs](size_t, const Rect& box, const Rect& source) { glyphs.emplace_back(box, source); });
    // The sources are passed in the font texture's own coordinates, without the atlas offset that
    // `forEachTextCoord` adds.
    for (const auto& [box, source] : glyphs)
        g_drawPool.addTexturedRect(box, m_texture, source, color);
}

void BitmapFont::fillTextCoords(const CoordsBufferPtr& coords, std::string_view text, const Size& textBoxSize,
                                Fw::AlignmentFlag align, const Rect& screenRect,
                                const std::vector<Point>& positions) const
{
    // Clearing comes before the checks in `forEachTextCoord`, so an invalid rectangle or a font
    // without texture leaves the buffer empty rather than stale.
    coords->clear();
    forEachTextCoord(text, textBoxSize, align, screenRect, positions,
                     [&coords](size_t, const Rect& box, const Rect& source) { coords->addRect(box, source); });
}

void BitmapFont::forEachTextCoord(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                                  const Rect& screenRect, const std::vector<Point>& positions,
                                  const GlyphQuadVisitor& take) const
{
    if (!screenRect.isValid() || !m_texture)
        return;
    Point atlasOffset;
    if (const AtlasRegion* region = m_texture->getAtlasRegion())
        atlasOffset = Point(region->x, region->y);
    forEachVisibleGlyph(*this, text, textBoxSize, align, screenRect, positions,
                        [&](size_t index, const Rect& box, const Rect& source) {
                            // Cells are stored relative to the font's texture; inside an atlas
                            // layer they shift by the region's corner.
                            take(index, box, source.translated(atlasOffset));
                        });
}

// Gives the width of the widest line, zero for empty text. Alignment does not affect it.
int BitmapFont::textWidth(std::string_view text) const
{
    Size box;
    calculateGlyphsPositions(text, Fw::AlignmentFlag::TopLeft, t_positions, &box);
    return box.width();
}

// Fills lines greedily, remembering only the latest allowed break. With glyphs 10 wide and a limit
// of 50, "aaa bbb" marks a break after the blank at width 40; the second "b" overflows, a newline
// goes in at the mark, and the first "b" carries over as width 10.
std::string BitmapFont::wrapText(std::string_view text, int maxWidth, const WrapOptions& options) const
{
    if (text.empty() || maxWidth <= 0)
        return std::string(text);

    std::string output;
    output.reserve(text.size() + text.size() / 8);
    int lineWidth = 0;
    // Where the current line may be broken (an index into the output), and the line's width there.
    ptrdiff_t breakPosition = -1;
    int widthAtBreak = 0;
    bool hyphenAtBreak = false;

    const auto markBreak = [&](bool hyphen) {
        breakPosition = static_cast<ptrdiff_t>(output.size());
        widthAtBreak = lineWidth;
        hyphenAtBreak = hyphen;
    };
    const auto startLine = [&] {
        lineWidth = 0;
        breakPosition = -1;
        widthAtBreak = 0;
        hyphenAtBreak = false;
    };
    // Without a mark the newline goes at the end of the output, before the glyph about to be
    // added. With one, the text after the mark moves to the new line and keeps its width.
    // Inserting shifts later indices, so the mark is dropped afterwards.
    const auto breakLine = [&](bool hyphenateWhenForced) {
        if (breakPosition < 0) {
            if (hyphenateWhenForced && options.hyphens == WrapOptions::Hyphens::Auto)
                output += '-';
            output += '\n';
            lineWidth = 0;
        } else {
            // Advancing the position puts the newline after the inserted hyphen.
            if (hyphenAtBreak)
                output.insert(size_t(breakPosition++), 1, '-');
            output.insert(size_t(breakPosition), 1, '\n');
            lineWidth = std::max(0, lineWidth - widthAtBreak);
        }
        breakPosition = -1;
        widthAtBreak = 0;
        hyphenAtBreak = false;
    };
    // Every branch breaks the line, at the mark if there is one. The choice matters only without a
    // mark, where it decides whether a forced break may add a hyphen.
    const auto overflow = [&](uint32_t code) {
        if (options.overflowWrap == WrapOptions::OverflowWrap::Anywhere ||
            options.wordBreak == WrapOptions::WordBreak::BreakAll || (!options.cjkRuleOff && isCjk(code)))
            breakLine(true);
        else if (breakPosition >= 0)
            breakLine(false);
        else
            breakLine(options.overflowWrap == WrapOptions::OverflowWrap::BreakWord);
    };
    // Callers test once, break, then append whatever the width, so a glyph wider than the limit
    // cannot stall the loop.
    const auto fits = [&](int width) { return lineWidth + width <= maxWidth; };

    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == '\n') {
            output += '\n';
            startLine();
            ++i;
            continue;
        }
        if (byte == ' ' || byte == '\t') {
            const int width = byteWidth(' ');
            if (!fits(width)) {
                // The blank that does not fit becomes the line break.
                output += '\n';
                startLine();
            } else {
                // A tab is written as one space. The mark lies after the blank, so a later break
                // leaves it at the end of the old line.
                output += ' ';
                lineWidth += width;
                markBreak(false);
            }
            ++i;
            continue;
        }
        if (byte == '-') {
            const int width = byteWidth('-');
            if (!fits(width))
                breakLine(false);
            output += '-';
            lineWidth += width;
            // The text may break after its own hyphen, so no second one is requested.
            markBreak(false);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            const int width = byteWidth(byte);
            if (!fits(width))
                overflow(byte);
            output += char(byte);
            lineWidth += width;
            ++i;
            continue;
        }

        // A UTF-8 sequence when its bytes are all there (continuation bytes are not checked);
        // anything else is a single byte standing for its own code.
        size_t length = 1;
        // The bytes E4 B8 80 give 0x4000 | 0xE00 | 0 = 0x4E00, a CJK code. A lone byte 0xA0 or
        // 0xAD keeps its own value and so meets the same rules below as the two-byte form.
        uint32_t code = byte;
        const size_t left = text.size() - i;
        const auto next = [&](size_t k) { return uint32_t(uint8_t(text[i + k]) & 0x3F); };
        if ((byte & 0xE0) == 0xC0 && left >= 2) {
            length = 2;
            code = (uint32_t(byte & 0x1F) << 6) | next(1);
        } else if ((byte & 0xF0) == 0xE0 && left >= 3) {
            length = 3;
            code = (uint32_t(byte & 0x0F) << 12) | (next(1) << 6) | next(2);
        } else if ((byte & 0xF8) == 0xF0 && left >= 4) {
            length = 4;
            code = (uint32_t(byte & 0x07) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
        }
        const std::string_view bytes = text.substr(i, length);
        // `next` reads through `i`, so decoding must be complete before this; the branches below
        // use only `bytes` and `code`.
        i += length;
        // Layout draws a sequence byte by byte, so its width is that of all its bytes' glyphs with
        // the spacing between them.
        const auto width = [&] { return length == 1 ? byteWidth(byte) : textWidth(bytes); };

        if ((code == 0xA0 && options.noBreakSpaceJoins) || (code == 0x2060 && options.wordJoinerJoins)) {
            // Glued to both neighbours: no break position.
            const int w = width();
            // An earlier mark survives when the glyph fits, so the words it joins move to the next
            // line together.
            if (!fits(w))
                breakLine(true);
            output += bytes;
            lineWidth += w;
        } else if (code == 0xAD && options.softHyphenBreaks) {
            // The soft hyphen itself is not written; only a break taken at this mark can show a
            // "-". With the option off it reaches the last branch and is copied like any glyph.
            markBreak(options.hyphens == WrapOptions::Hyphens::Manual || options.hyphens == WrapOptions::Hyphens::Auto);
        } else if (code == 0x200B && options.zeroWidthSpaceBreaks) {
            markBreak(false);
        } else {
            const int w = width();
            if (!fits(w))
                overflow(code);
            output += bytes;
            lineWidth += w;
        }
    }
    return output;
}
