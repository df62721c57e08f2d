/*
 * Defines a two-sided value whose arithmetic treats width and height independently and returns a
 * new value; the compound assignments reuse the binary operators, so both forms follow one rule.
 * Equality and the two hash hooks, one for Abseil containers and one for std::hash, read the same
 * two fields, so equal sizes hash alike. Nothing here checks ranges: overflow and zero divisors
 * are the caller's concern.
 */
#pragma once

#include "engine/core/HashCombine.h"

#include <cstddef>
#include <iosfwd>
#include <typeindex> // declares std::hash without the weight of <functional>
#include <utility>

// A width and a height of T units: window, widget, texture and image sizes.
// A plain value type, copied freely and used on any thread.
template<typename T> class TSize
{
public:
    constexpr TSize() = default;
    constexpr TSize(T width, T height) : m_width(width), m_height(height) {}
    // Explicit because the casts can lose data: float sides 2.9 by 3.5 become 2 by 3 as int, cut
    // towards zero.
    template<typename U>
    constexpr explicit TSize(const TSize<U>& other)
        : m_width(static_cast<T>(other.width())), m_height(static_cast<T>(other.height()))
    {
    }

    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    constexpr void setWidth(T width) { m_width = width; }
    constexpr void setHeight(T height) { m_height = height; }
    constexpr void resize(T width, T height)
    {
        m_width = width;
        m_height = height;
    }

    // The product stays in T, so int sides must keep it within range: 46340 by 46340 fits 32 bits,
    // 46341 by 46341 does not.
    constexpr T area() const { return m_width * m_height; }
    // Both sides are cast before dividing, so int sides 4 by 3 give about 1.333, not 1. A zero
    // height is not caught.
    constexpr float ratio() const { return static_cast<float>(m_width) / static_cast<float>(m_height); }

    // Null: both 0. Empty: no area. Valid: neither side negative.
    constexpr bool isNull() const { return m_width == 0 && m_height == 0; }
    // The bound is 1 rather than 0, so a float side of 0.5 already counts as empty; so does a
    // negative side.
    constexpr bool isEmpty() const { return m_width < 1 || m_height < 1; }
    constexpr bool isValid() const { return m_width >= 0 && m_height >= 0; }

    constexpr TSize operator-() const { return {-m_width, -m_height}; }
    constexpr TSize operator+(const TSize& other) const { return {m_width + other.m_width, m_height + other.m_height}; }
    constexpr TSize operator-(const TSize& other) const { return {m_width - other.m_width, m_height - other.m_height}; }
    constexpr TSize operator*(const TSize& other) const { return {m_width * other.m_width, m_height * other.m_height}; }
    constexpr TSize operator/(const TSize& other) const { return {m_width / other.m_width, m_height / other.m_height}; }
    constexpr TSize operator*(T value) const { return {m_width * value, m_height * value}; }
    // Int sides truncate: 7 by 5 divided by 2 is 3 by 2.
    constexpr TSize operator/(T value) const { return {m_width / value, m_height / value}; }

    constexpr TSize& operator+=(const TSize& other) { return *this = *this + other; }
    constexpr TSize& operator-=(const TSize& other) { return *this = *this - other; }
    constexpr TSize& operator*=(T value) { return *this = *this * value; }
    constexpr TSize& operator/=(T value) { return *this = *this / value; }

    constexpr bool operator==(const TSize& other) const = default;

    template<typename H> friend H AbslHashValue(H state, const TSize& size)
    {
        return H::combine(std::move(state), size.m_width, size.m_height);
    }

private:
    T m_width{};
    T m_height{};
};

using Size = TSize<int>;
using SizeF = TSize<float>;

// Text form "width height"; reading as for points. Defined for int and float sides.
template<typename T> std::ostream& operator<<(std::ostream& out, const TSize<T>& size);
template<typename T> std::istream& operator>>(std::istream& in, TSize<T>& size);

// Keeps including files from instantiating these themselves; another side type would compile but
// find no definition when linking.
extern template std::ostream& operator<< <int>(std::ostream&, const TSize<int>&);
extern template std::ostream& operator<< <float>(std::ostream&, const TSize<float>&);
extern template std::istream& operator>><int>(std::istream&, TSize<int>&);
extern template std::istream& operator>><float>(std::istream&, TSize<float>&);

template<typename T> struct std::hash<TSize<T>>
{
    size_t operator()(const TSize<T>& size) const noexcept
    {
        return stdext::hash_combine(std::hash<T>{}(size.width()), std::hash<T>{}(size.height()));
    }
};
