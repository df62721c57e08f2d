/*
 * Turns whole-pixel rectangles and triangles into runs of floats, six vertices per rectangle.
 * Rectangle edges are inclusive, so the far edge gets one added: x from 10 to 13 becomes 10 to 14,
 * four pixels wide. Vertices and texture coordinates pair up by their place in the two arrays.
 */
#include "engine/graphics/CoordsBuffer.h"

#include <algorithm>
#include <iterator>

// A rectangle's two triangles go in as one block of twelve floats: one capacity check, not twelve.
void VertexArray::addRect(const Rect& rect)
{
    addRect(float(rect.x1), float(rect.y1), float(rect.x2 + 1), float(rect.y2 + 1));
}

void VertexArray::addRect(float left, float top, float right, float bottom)
{
    const float block[12] = {left, top, right, top, left, bottom, left, bottom, right, top, right, bottom};
    m_buffer.insert(m_buffer.end(), std::begin(block), std::end(block));
}

// Only the vertices swap top and bottom; paired with source coordinates in normal order, the image
// is flipped.
void VertexArray::addUpsideDownRect(const Rect& rect)
{
    const auto left = float(rect.x1), top = float(rect.y1), right = float(rect.x2 + 1), bottom = float(rect.y2 + 1);
    const float block[12] = {left, bottom, right, bottom, left, top, left, top, right, bottom, right, top};
    m_buffer.insert(m_buffer.end(), std::begin(block), std::end(block));
}

void VertexArray::addTriangle(const Point& a, const Point& b, const Point& c)
{
    addPoint(float(a.x), float(a.y));
    addPoint(float(b.x), float(b.y));
    addPoint(float(c.x), float(c.y));
}

void VertexArray::append(const VertexArray* other)
{
    if (!other || other->m_buffer.empty())
        return;
    m_buffer.insert(m_buffer.end(), other->m_buffer.begin(), other->m_buffer.end());
}

void CoordsBuffer::addBoundingRect(const Rect& dest, int width)
{
    const int x1 = dest.x1, y1 = dest.y1, x2 = dest.x2, y2 = dest.y2, w = width;
    // The strips meet without overlapping, so a translucent colour stays even. For (0,0) to (9,9)
    // and width 1 the top covers x 0 to 8, and the right strip takes the corner at x 9.
    addRect(Rect(Point(x1, y1), Point(x2 - w, y1 + w - 1)));
    addRect(Rect(Point(x2 - w + 1, y1), Point(x2, y2 - w)));
    addRect(Rect(Point(x1 + w, y2 - w + 1), Point(x2, y2)));
    addRect(Rect(Point(x1, y1 + w), Point(x1 + w - 1, y2)));
}

void CoordsBuffer::addRepeatedRects(const Rect& dest, const Rect& src)
{
    if (!dest.isValid() || !src.isValid())
        return;
    const int W = dest.width(), H = dest.height(), w = src.width(), h = src.height();
    for (int y = 0; y < H; y += h)
        for (int x = 0; x < W; x += w) {
            m_vertexArray.addRect(Rect(Point(dest.x1 + x, dest.y1 + y), Point(dest.x1 + std::min(W - 1, x + w - 1),
                                                                              dest.y1 + std::min(H - 1, y + h - 1))));
            // The last tile is cut in the source too, so it is not squeezed: with W 10 and w 4,
            // the tile at x 8 takes min(3, 1) + 1 = 2 pixels.
            m_textureCoordArray.addRect(Rect(Point(src.x1, src.y1), Point(src.x1 + std::min(w - 1, W - 1 - x),
                                                                          src.y1 + std::min(h - 1, H - 1 - y))));
        }
}
