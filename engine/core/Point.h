#pragma once

#include "engine/core/HashCombine.h"

#include <cstddef>
#include <iosfwd>
#include <typeindex> // declares std::hash without the weight of <functional>
#include <utility>

// A point of T coordinates: screen, widget and map positions, offsets, texture coordinates.
// A plain value type, copied freely and used on any thread; `x` and `y` are open to everyone.
template<typename T> class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) : x(x), y(y) {}
    template<typename U>
    constexpr explicit TPoint(const TPoint<U>& other) : x(static_cast<T>(other.x)), y(static_cast<T>(other.y))
    {
    }

    constexpr bool isNull() const { return x == 0 && y == 0; }
    constexpr T manhattanLength() const { return (x < 0 ? -x : x) + (y < 0 ? -y : y); }

    constexpr TPoint operator-() const { return {-x, -y}; }
    constexpr TPoint operator+(const TPoint& other) const { return {x + other.x, y + other.y}; }
    constexpr TPoint operator-(const TPoint& other) const { return {x - other.x, y - other.y}; }
    constexpr TPoint operator*(const TPoint& other) const { return {x * other.x, y * other.y}; }
    constexpr TPoint operator/(const TPoint& other) const { return {x / other.x, y / other.y}; }
    constexpr TPoint operator+(T value) const { return {x + value, y + value}; }
    constexpr TPoint operator-(T value) const { return {x - value, y - value}; }
    constexpr TPoint operator*(T value) const { return {x * value, y * value}; }
    constexpr TPoint operator/(T value) const { return {x / value, y / value}; }

    constexpr TPoint& operator+=(const TPoint& other) { return *this = *this + other; }
    constexpr TPoint& operator-=(const TPoint& other) { return *this = *this - other; }
    constexpr TPoint& operator*=(const TPoint& other) { return *this = *this * other; }
    constexpr TPoint& operator/=(const TPoint& other) { return *this = *this / other; }
    constexpr TPoint& operator+=(T value) { return *this = *this + value; }
    constexpr TPoint& operator-=(T value) { return *this = *this - value; }
    constexpr TPoint& operator*=(T value) { return *this = *this * value; }
    constexpr TPoint& operator/=(T value) { return *this = *this / value; }

    constexpr bool operator==(const TPoint& other) const = default;

    template<typename H> friend H AbslHashValue(H state, const TPoint& point)
    {
        return H::combine(std::move(state), point.x, point.y);
    }

    T x{};
    T y{};
};

using Point = TPoint<int>;
using PointF = TPoint<float>;

// Text form "x y". Reading takes two numbers, each after any whitespace; the stream fails on a missing
// or out-of-range number. Defined for int and float coordinates.
template<typename T> std::ostream& operator<<(std::ostream& out, const TPoint<T>& point);
template<typename T> std::istream& operator>>(std::istream& in, TPoint<T>& point);

extern template std::ostream& operator<< <int>(std::ostream&, const TPoint<int>&);
extern template std::ostream& operator<< <float>(std::ostream&, const TPoint<float>&);
extern template std::istream& operator>><int>(std::istream&, TPoint<int>&);
extern template std::istream& operator>><float>(std::istream&, TPoint<float>&);

template<typename T> struct std::hash<TPoint<T>>
{
    size_t operator()(const TPoint<T>& point) const noexcept
    {
        return stdext::hash_combine(std::hash<T>{}(point.x), std::hash<T>{}(point.y));
    }
};
