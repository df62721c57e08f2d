#pragma once

#include "engine/core/Const.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"

#include <string>
#include <string_view>
#include <vector>

// A text with a font and an alignment whose layout and vertex coordinates are kept between frames:
// drawing it again at the same place costs one draw-pool request. A plain value member of its
// owner, changed on the logic thread and drawn while the owner's pool is prepared; one text must
// not be drawn or changed by two threads at once. A copy gets a coordinate buffer of its own.
class CachedText
{
public:
    CachedText();
    CachedText(const CachedText& other);
    CachedText& operator=(const CachedText& other);
    ~CachedText();

    // Adds the text, aligned inside `screenRect` and clipped to it, to the current draw pool.
    void draw(const Rect& screenRect, const Color& color);

    void setText(std::string_view text);
    void setFont(const BitmapFontPtr& font);
    void setAlign(Fw::AlignmentFlag align);

    const std::string& getText() const { return m_text; }
    const BitmapFontPtr& getFont() const { return m_font; }
    Fw::AlignmentFlag getAlign() const { return m_align; }
    // The laid-out text box; (-1, -1) until a font laid the text out.
    const Size& getTextSize() const { return m_textSize; }
    // The buffer the last draw filled (for the owner's checks).
    const CoordsBuffer& getCoords() const { return *m_coords; }

private:
    void update();

    std::vector<Point> m_glyphsPositions;
    std::string m_text;
    Size m_textSize{-1, -1};
    // The rectangle the coordinates were made for; the invalid default forces a new computation.
    Rect m_textScreenCoords;
    BitmapFontPtr m_font;
    Fw::AlignmentFlag m_align = Fw::AlignmentFlag::Center;
    const AtlasRegion* m_atlasRegion = nullptr;
    CoordsBufferPtr m_coords;
};
