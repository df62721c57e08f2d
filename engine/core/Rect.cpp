/*
 * Reads and writes a rectangle as its corner and size; reading goes through setRect, which works
 * out the inclusive far corner again.
 */
#include "engine/core/Rect.h"

#include <istream>
#include <ostream>

template<typename T> std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    return out << rect.x1 << ' ' << rect.y1 << ' ' << rect.width() << ' ' << rect.height();
}

template<typename T> std::istream& operator>>(std::istream& in, TRect<T>& rect)
{
    T x{};
    T y{};
    T width{};
    T height{};
    in >> x >> y >> width >> height;
    // "10 20 30 40" is stored as x2 = 39 and y2 = 59.
    rect.setRect(x, y, width, height);
    return in;
}

template std::ostream& operator<< <int>(std::ostream&, const TRect<int>&);
template std::ostream& operator<< <float>(std::ostream&, const TRect<float>&);
template std::istream& operator>><int>(std::istream&, TRect<int>&);
template std::istream& operator>><float>(std::istream&, TRect<float>&);
