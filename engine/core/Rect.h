#pragma once

#include "engine/core/HashCombine.h"
#include "engine/core/Point.h"
#include "engine/core/Size.h"

#include <cstddef>
#include <iosfwd>
#include <type_traits>
#include <typeindex> // declares std::hash without the weight of <functional>
#include <utility>

// A rectangle of T coordinates held as two inclusive corners (x1, y1) and (x2, y2), so
// width = x2 - x1 + 1. Null when both sides are 0 (x2 = x1 - 1, y2 = y1 - 1), which is also the
// default. A plain value type, copied freely and used on any thread; the corners are public.
// Over an integer type, corners and sizes are worked out modulo the type's range (a far corner
// past the largest value wraps round), so every rectangle reads back the size it was given.
template<typename T> class TRect
{
public:
    constexpr TRect() = default;
    constexpr TRect(T x, T y, T width, T height) : x1(x), y1(y), x2(farEdge(x, width)), y2(farEdge(y, height)) {}
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size)
        : TRect(topLeft.x, topLeft.y, size.width(), size.height())
    {
    }
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : x1(topLeft.x), y1(topLeft.y), x2(bottomRight.x), y2(bottomRight.y)
    {
    }
    template<typename U>
    constexpr explicit TRect(const TRect<U>& other)
        : x1(static_cast<T>(other.x1)), y1(static_cast<T>(other.y1)), x2(static_cast<T>(other.x2)),
          y2(static_cast<T>(other.y2))
    {
    }

    constexpr bool isNull() const { return x2 == subtract(x1, 1) && y2 == subtract(y1, 1); }
    constexpr bool isEmpty() const { return x1 > x2 || y1 > y2; }
    constexpr bool isValid() const { return x1 <= x2 && y1 <= y2; }

    constexpr T left() const { return x1; }
    constexpr T top() const { return y1; }
    constexpr T right() const { return x2; }
    constexpr T bottom() const { return y2; }
    constexpr T width() const { return sideLength(x1, x2); }
    constexpr T height() const { return sideLength(y1, y2); }
    constexpr TSize<T> size() const { return {width(), height()}; }
    constexpr TPoint<T> topLeft() const { return {x1, y1}; }
    constexpr TPoint<T> topRight() const { return {x2, y1}; }
    constexpr TPoint<T> bottomLeft() const { return {x1, y2}; }
    constexpr TPoint<T> bottomRight() const { return {x2, y2}; }
    constexpr TPoint<T> center() const { return {middle(x1, x2), middle(y1, y2)}; }

    constexpr void setRect(T x, T y, T width, T height) { *this = TRect(x, y, width, height); }
    constexpr void setWidth(T width) { x2 = farEdge(x1, width); }
    constexpr void setHeight(T height) { y2 = farEdge(y1, height); }
    constexpr void resize(T width, T height)
    {
        setWidth(width);
        setHeight(height);
    }
    constexpr void resize(const TSize<T>& size) { resize(size.width(), size.height()); }

    // Moving keeps the size.
    constexpr void translate(T dx, T dy)
    {
        x1 = add(x1, dx);
        x2 = add(x2, dx);
        y1 = add(y1, dy);
        y2 = add(y2, dy);
    }
    constexpr void translate(const TPoint<T>& offset) { translate(offset.x, offset.y); }
    constexpr TRect translated(const TPoint<T>& offset) const
    {
        TRect moved = *this;
        moved.translate(offset);
        return moved;
    }
    constexpr void moveTo(T x, T y) { translate(subtract(x, x1), subtract(y, y1)); }
    constexpr void moveTo(const TPoint<T>& topLeft) { moveTo(topLeft.x, topLeft.y); }

    // Grows every edge outwards by `margin` (shrinks for a negative one).
    constexpr void expand(T margin)
    {
        x1 = subtract(x1, margin);
        y1 = subtract(y1, margin);
        x2 = add(x2, margin);
        y2 = add(y2, margin);
    }
    constexpr TRect expanded(T margin) const
    {
        TRect grown = *this;
        grown.expand(margin);
        return grown;
    }

    // Edges included. With `insideOnly` the edges themselves do not count.
    constexpr bool contains(const TPoint<T>& point, bool insideOnly = false) const
    {
        if (insideOnly)
            return x1 < point.x && point.x < x2 && y1 < point.y && point.y < y2;
        return x1 <= point.x && point.x <= x2 && y1 <= point.y && point.y <= y2;
    }

    constexpr bool intersects(const TRect& other) const
    {
        return isValid() && other.isValid() && x1 <= other.x2 && other.x1 <= x2 && y1 <= other.y2 && other.y1 <= y2;
    }
    // The common part; a null rectangle when they do not meet.
    constexpr TRect intersection(const TRect& other) const
    {
        if (!intersects(other))
            return {};
        return TRect(TPoint<T>(max(x1, other.x1), max(y1, other.y1)), TPoint<T>(min(x2, other.x2), min(y2, other.y2)));
    }
    // The smallest rectangle holding both; a null side gives the other.
    constexpr TRect united(const TRect& other) const
    {
        if (isNull())
            return other;
        if (other.isNull())
            return *this;
        return TRect(TPoint<T>(min(x1, other.x1), min(y1, other.y1)), TPoint<T>(max(x2, other.x2), max(y2, other.y2)));
    }

    // Moves (never resizes) this rectangle to lie inside `bounds` as far as it can. The right and
    // bottom edges are pulled in first and the left and top last, so a rectangle larger than
    // `bounds` ends aligned with its left or top edge. Nothing changes when either side is null.
    constexpr void bind(const TRect& bounds)
    {
        if (isNull() || bounds.isNull())
            return;
        if (bounds.x2 < x2)
            translate(subtract(bounds.x2, x2), 0);
        if (bounds.y2 < y2)
            translate(0, subtract(bounds.y2, y2));
        if (x1 < bounds.x1)
            translate(subtract(bounds.x1, x1), 0);
        if (y1 < bounds.y1)
            translate(0, subtract(bounds.y1, y1));
    }

    constexpr bool operator==(const TRect& other) const = default;

    template<typename H> friend H AbslHashValue(H state, const TRect& rect)
    {
        return H::combine(std::move(state), rect.x1, rect.y1, rect.x2, rect.y2);
    }

    T x1{0};
    T y1{0};
    T x2{-1};
    T y2{-1};

private:
    static constexpr T min(T a, T b) { return b < a ? b : a; }
    static constexpr T max(T a, T b) { return a < b ? b : a; }

    // Integer sums and differences wrap (unsigned arithmetic, converted back), never overflow.
    static constexpr T add(T a, T b)
    {
        if constexpr (std::is_integral_v<T>)
            return static_cast<T>(static_cast<std::make_unsigned_t<T>>(a) + static_cast<std::make_unsigned_t<T>>(b));
        else
            return a + b;
    }
    static constexpr T subtract(T a, T b)
    {
        if constexpr (std::is_integral_v<T>)
            return static_cast<T>(static_cast<std::make_unsigned_t<T>>(a) - static_cast<std::make_unsigned_t<T>>(b));
        else
            return a - b;
    }
    // The last coordinate of a side that starts at `start` and is `length` long.
    static constexpr T farEdge(T start, T length) { return subtract(add(start, length), 1); }
    static constexpr T sideLength(T first, T last) { return add(subtract(last, first), 1); }
    // Halfway between two coordinates, rounded towards zero, without the overflowing sum.
    static constexpr T middle(T a, T b)
    {
        if constexpr (std::is_integral_v<T> && sizeof(T) < sizeof(long long))
            return static_cast<T>((static_cast<long long>(a) + b) / 2);
        else
            return (a + b) / 2;
    }
};

using Rect = TRect<int>;
using RectF = TRect<float>;

// Text form "x y width height". Reading takes four numbers as for points and always stores what it
// read, so after a failed read the rectangle holds the values read before the failure.
template<typename T> std::ostream& operator<<(std::ostream& out, const TRect<T>& rect);
template<typename T> std::istream& operator>>(std::istream& in, TRect<T>& rect);

extern template std::ostream& operator<< <int>(std::ostream&, const TRect<int>&);
extern template std::ostream& operator<< <float>(std::ostream&, const TRect<float>&);
extern template std::istream& operator>><int>(std::istream&, TRect<int>&);
extern template std::istream& operator>><float>(std::istream&, TRect<float>&);

template<typename T> struct std::hash<TRect<T>>
{
    size_t operator()(const TRect<T>& rect) const noexcept
    {
        const std::hash<T> hasher;
        uint64_t seed = hasher(rect.x1);
        seed = stdext::hash_combine(seed, hasher(rect.y1));
        seed = stdext::hash_combine(seed, hasher(rect.x2));
        return stdext::hash_combine(seed, hasher(rect.y2));
    }
};
