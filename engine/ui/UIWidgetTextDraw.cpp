// Drawing of a widget's laid-out text into the calling thread's current draw pool. The glyph quads
// are kept for the screen rectangle they were built for: plain text in one buffer drawn in the
// widget's colour, coloured text in one buffer per colour. Runs on the thread that prepares the
// pool; a changed atlas placement of the font only empties the cached rectangle.
#include "engine/ui/UIWidget.h"

#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"

namespace {

// The pool draws the text scaled by the font scale about the origin, so it is laid out at 1/scale.
int compensated(int value, float scale)
{
    const float v = float(value);
    return static_cast<int>(v - (1.0f - 1.0f / scale) * v);
}

} // namespace

void UIWidget::drawText(const Rect& screenCoords)
{
    if (m_drawText.empty() || m_color.aF() == 0.0f || !m_font)
        return;

    const TexturePtr& texture = m_font->getTexture();
    const AtlasRegion* region = texture ? texture->getAtlasRegion() : nullptr;
    if (region != m_fontAtlasRegion) {
        m_fontAtlasRegion = region;
        m_textCachedScreenCoords = Rect();
    }

    if (screenCoords != m_textCachedScreenCoords) {
        m_textCachedScreenCoords = screenCoords;
        Rect widgetRect = screenCoords;
        Point offset = m_textOffset;
        if (m_fontScale != 1.0f) {
            widgetRect = Rect(Point(compensated(widgetRect.x1, m_fontScale), compensated(widgetRect.y1, m_fontScale)),
                              Point(compensated(widgetRect.x2, m_fontScale), compensated(widgetRect.y2, m_fontScale)));
            offset = Point(compensated(offset.x, m_fontScale), compensated(offset.y, m_fontScale));
        }
        const Rect textRect = widgetRect.translated(offset);
        if (m_drawTextColors.empty())
            m_font->fillTextCoords(m_textCoordsBuffer, m_drawText, m_textSize, m_textAlign, textRect,
                                   m_textGlyphPositions);
        else
            buildColoredTextCoords(textRect, widgetRect);
    }

    g_drawPool.scale(m_fontScale);
    g_drawPool.setDrawOrder(DrawOrder(m_textDrawOrder));
    if (m_drawTextColors.empty() || m_colorCoordsBuffers.empty()) {
        g_drawPool.addTexturedCoordsBuffer(texture, m_textCoordsBuffer, m_color);
    } else if (DrawPool* pool = g_drawPool.current()) {
        // The buffers hold the quads; the widget's colour does not tint coloured text.
        for (const ColorCoordsBuffer& colored : m_colorCoordsBuffers)
            pool->add(colored.color, texture, DrawPool::DrawMethod{}, colored.buffer);
    }
    g_drawPool.setDrawOrder(DrawOrder::First);
    g_drawPool.scale(1.0f);
}

void UIWidget::buildColoredTextCoords(const Rect& textRect, const Rect& widgetRect)
{
    m_colorCoordsBuffers.clear();
    if (!widgetRect.isValid() || !m_font->getTexture())
        return;

    // Runs of equal colour share the buffer of their packed RGBA key; colours are few, so the
    // buffers are found by a walk over the list.
    const auto bufferFor = [this](uint32_t key) -> CoordsBuffer& {
        for (ColorCoordsBuffer& colored : m_colorCoordsBuffers)
            if (colored.color.rgba() == key)
                return *colored.buffer;
        Color color;
        color.setRGBA(key);
        m_colorCoordsBuffers.push_back({color, std::make_shared<CoordsBuffer>()});
        return *m_colorCoordsBuffers.back().buffer;
    };

    const std::vector<TextColor> runs = m_drawTextColors;
    const size_t length = m_drawText.size();
    int run = -1;
    size_t next = 0;
    uint32_t key = 0;
    CoordsBuffer* buffer = nullptr;
    size_t entered = 0;
    // Enters the runs that start at or before byte `index`, one per byte, up to that byte.
    const auto enterRunsUpTo = [&](size_t index) {
        for (; entered <= index && entered < length; ++entered) {
            if (entered < next)
                continue;
            ++run;
            if (size_t(run) < runs.size())
                key = runs[size_t(run)].color.rgba();
            next = size_t(run) + 1 < runs.size() ? size_t(runs[size_t(run) + 1].position) : length;
            buffer = &bufferFor(key);
        }
    };

    m_font->forEachTextCoord(m_drawText, m_textSize, m_textAlign, textRect, m_textGlyphPositions,
                             [&](size_t index, const Rect& box, const Rect& source) {
                                 enterRunsUpTo(index);
                                 buffer->addRect(box, source);
                             });
    enterRunsUpTo(length);
}
