#pragma once

#include "engine/core/Point.h"
#include "engine/core/Rect.h"

#include <cstddef>
#include <vector>

// A growable run of floats read as (x, y) pairs: the vertices or texture coordinates of one batch.
// Emptying keeps the capacity, so refilled arrays allocate nothing in the steady state.
class VertexArray
{
public:
    void reserve(size_t floats) { m_buffer.reserve(floats); }

    void addRect(const Rect& rect);
    // Two triangles between the edges, in the order of addRect.
    void addRect(float left, float top, float right, float bottom);
    void addUpsideDownRect(const Rect& rect);
    void addTriangle(const Point& a, const Point& b, const Point& c);
    void append(const VertexArray* other);
    void clear() { m_buffer.clear(); }

    const float* vertices() const { return m_buffer.data(); }
    int vertexCount() const { return static_cast<int>(m_buffer.size() / 2); }
    size_t size() const { return m_buffer.size(); }

private:
    void addPoint(float x, float y)
    {
        m_buffer.push_back(x);
        m_buffer.push_back(y);
    }

    std::vector<float> m_buffer;
};

// The geometry of one batch: triangle vertices in target pixels and, for textured batches, one
// texture coordinate per vertex in texture pixels. Filled on a preparing thread, drawn by the
// painter on the main thread; owned by its filler.
class CoordsBuffer
{
public:
    explicit CoordsBuffer(size_t reservedFloats = 64)
    {
        m_vertexArray.reserve(reservedFloats);
        m_textureCoordArray.reserve(reservedFloats);
    }

    void addRect(const Rect& dest) { m_vertexArray.addRect(dest); }
    void addRect(const Rect& dest, const Rect& src)
    {
        m_vertexArray.addRect(dest);
        m_textureCoordArray.addRect(src);
    }
    // A rectangle whose texture coordinates lie between fractional edges (a stretched texture).
    void addRect(const Rect& dest, float left, float top, float right, float bottom)
    {
        m_vertexArray.addRect(dest);
        m_textureCoordArray.addRect(left, top, right, bottom);
    }
    void addUpsideDownRect(const Rect& dest, const Rect& src)
    {
        m_vertexArray.addUpsideDownRect(dest);
        m_textureCoordArray.addRect(src);
    }
    void addTriangle(const Point& a, const Point& b, const Point& c) { m_vertexArray.addTriangle(a, b, c); }
    void addBoundingRect(const Rect& dest, int width);
    void addRepeatedRects(const Rect& dest, const Rect& src);
    void append(const CoordsBuffer& other)
    {
        m_vertexArray.append(&other.m_vertexArray);
        m_textureCoordArray.append(&other.m_textureCoordArray);
    }
    void clear()
    {
        m_vertexArray.clear();
        m_textureCoordArray.clear();
    }

    int getVertexCount() const { return m_vertexArray.vertexCount(); }
    int getTextureCoordCount() const { return m_textureCoordArray.vertexCount(); }
    const VertexArray& getVertexArray() const { return m_vertexArray; }
    const VertexArray& getTextureCoordArray() const { return m_textureCoordArray; }

private:
    VertexArray m_vertexArray;
    VertexArray m_textureCoordArray;
};
