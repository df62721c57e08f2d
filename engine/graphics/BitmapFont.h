#pragma once

#include "engine/core/Const.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct WrapOptions;

// A bitmap font: one texture holding a grid of equal cells, one per byte from the first glyph up to
// 255, with the measured width and the texture rectangle of each glyph. It lays byte strings out,
// wraps them and draws them into the calling thread's current draw pool. Built by the font
// manager's import and never changed afterwards, so every thread may read it; layout keeps its
// scratch lists per thread. Held by shared pointer.
class BitmapFont
{
public:
    static constexpr int GlyphCount = 256;
    // Descriptions refused by load, formatted with the offending values.
    static constexpr const char* GlyphSizeError = "glyph-size must be at least 1 1, got {} {}";
    static constexpr const char* FirstGlyphError = "first-glyph must be within 0..255, got {}";
    static constexpr const char* CellWiderThanTextureError =
        "glyph-size width {} is wider than the texture ({} pixels)";

    explicit BitmapFont(std::string_view name) : m_name(name) {}

    // Reads the metrics of the description node "Font" of `fontFile` and measures the glyphs.
    // Throws stdext::exception (QMML, cast or path errors, or refused metrics); used by the import
    // on a font that nobody else sees yet.
    void load(const QMMLNodePtr& fontNode, const std::string& fontFile);

    // Lays `text` out: one position per drawable byte (the list grows to the text length and never
    // shrinks) and the size of the text box. Only the horizontal bits of `align` matter here.
    void calculateGlyphsPositions(std::string_view text, Fw::AlignmentFlag align, std::vector<Point>& positions,
                                  Size* textBoxSize) const;
    // Adds the text, aligned and clipped inside `screenRect`, to the current draw pool.
    void drawText(std::string_view text, const Rect& screenRect, const Color& color, Fw::AlignmentFlag align) const;
    // Turns a layout made by calculateGlyphsPositions into vertex and texture coordinates, clipped
    // to `screenRect`; the buffer is emptied first.
    void fillTextCoords(const CoordsBufferPtr& coords, std::string_view text, const Size& textBoxSize,
                        Fw::AlignmentFlag align, const Rect& screenRect, const std::vector<Point>& positions) const;
    // The quads fillTextCoords would add, each handed over with the byte index of its glyph.
    using GlyphQuadVisitor = std::function<void(size_t index, const Rect& box, const Rect& source)>;
    void forEachTextCoord(std::string_view text, const Size& textBoxSize, Fw::AlignmentFlag align,
                          const Rect& screenRect, const std::vector<Point>& positions,
                          const GlyphQuadVisitor& take) const;
    // A copy of `text` with line breaks inserted so that each line fits `maxWidth` pixels.
    std::string wrapText(std::string_view text, int maxWidth, const WrapOptions& options) const;

    const std::string& getName() const { return m_name; }
    int getGlyphHeight() const { return m_glyphHeight; }
    int getFirstGlyph() const { return m_firstGlyph; }
    int getYOffset() const { return m_yOffset; }
    const Size& getGlyphSpacing() const { return m_glyphSpacing; }
    const TexturePtr& getTexture() const { return m_texture; }
    const std::array<Rect, GlyphCount>& getGlyphsTextureCoords() const { return m_glyphsTextureCoords; }
    const std::array<Size, GlyphCount>& getGlyphsSize() const { return m_glyphsSize; }

private:
    // Widths from the alpha of the glyph image: one past the right-most column holding any
    // non-transparent pixel within the glyph height.
    void measureGlyphs(const Image& image, const Size& cellSize);
    // The layout width of a run of bytes (no spacing after the last one).
    int textWidth(std::string_view text) const;
    // Spacing plus the width of one glyph: what a byte adds to a wrapped line.
    int byteWidth(uint8_t byte) const { return m_glyphSpacing.width() + m_glyphsSize[byte].width(); }

    std::string m_name;
    int m_glyphHeight = 0;
    int m_firstGlyph = 0;
    int m_yOffset = 0;
    Size m_glyphSpacing{-1, -1};
    TexturePtr m_texture;
    std::array<Rect, GlyphCount> m_glyphsTextureCoords{};
    std::array<Size, GlyphCount> m_glyphsSize = filledSizes();

    static constexpr std::array<Size, GlyphCount> filledSizes()
    {
        std::array<Size, GlyphCount> sizes{};
        sizes.fill(Size(-1, -1));
        return sizes;
    }
};
