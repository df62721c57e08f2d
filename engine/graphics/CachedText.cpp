/*
 * Keeps a laid-out text and its vertices so that a repeated draw at the same place only hands the
 * kept buffer to the draw pool. A new text, font or alignment goes through update, which redoes
 * the layout at once but merely invalidates the screen rectangle. The next draw then sees the
 * mismatch and refills the coordinates.
 */
#include "engine/graphics/CachedText.h"

#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"

CachedText::CachedText() : m_coords(std::make_shared<CoordsBuffer>(64)) {}

// The buffer is cloned, not shared, because draw refills it in place and would otherwise change
// the other text too.
CachedText::CachedText(const CachedText& other)
    : m_glyphsPositions(other.m_glyphsPositions), m_text(other.m_text), m_textSize(other.m_textSize),
      m_textScreenCoords(other.m_textScreenCoords), m_font(other.m_font), m_align(other.m_align),
      m_atlasRegion(other.m_atlasRegion), m_coords(std::make_shared<CoordsBuffer>(*other.m_coords))
{
}

CachedText& CachedText::operator=(const CachedText& other)
{
    if (this != &other) {
        // The copy is complete before any member changes, so an allocation that throws leaves this
        // text as it was.
        CachedText copy(other);
        std::swap(m_glyphsPositions, copy.m_glyphsPositions);
        std::swap(m_text, copy.m_text);
        m_textSize = copy.m_textSize;
        m_textScreenCoords = copy.m_textScreenCoords;
        std::swap(m_font, copy.m_font);
        m_align = copy.m_align;
        m_atlasRegion = copy.m_atlasRegion;
        std::swap(m_coords, copy.m_coords);
    }
    return *this;
}

CachedText::~CachedText() = default;

void CachedText::draw(const Rect& screenRect, const Color& color)
{
    if (!m_font)
        return;
    const TexturePtr& texture = m_font->getTexture();
    // A texture that moves into, out of or within an atlas changes its texture coordinates.
    const AtlasRegion* region = texture ? texture->getAtlasRegion() : nullptr;
    if (region != m_atlasRegion) {
        m_atlasRegion = region;
        m_textScreenCoords = Rect();
    }
    if (screenRect != m_textScreenCoords) {
        m_textScreenCoords = screenRect;
        m_font->fillTextCoords(m_coords, m_text, m_textSize, m_align, screenRect, m_glyphsPositions);
    }
    g_drawPool.addTexturedCoordsBuffer(texture, m_coords, color);
}

void CachedText::setText(std::string_view text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CachedText::setFont(const BitmapFontPtr& font)
{
    if (font == m_font)
        return;
    m_font = font;
    update();
}

void CachedText::setAlign(Fw::AlignmentFlag align)
{
    if (align == m_align)
        return;
    m_align = align;
    update();
}

void CachedText::update()
{
    // Without a font the old positions and size stay; setFont lays the text out later.
    if (m_font)
        m_font->calculateGlyphsPositions(m_text, m_align, m_glyphsPositions, &m_textSize);
    m_textScreenCoords = Rect();
}
