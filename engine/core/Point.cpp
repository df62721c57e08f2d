#include "engine/core/Point.h"

#include <istream>
#include <ostream>

template<typename T> std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << ' ' << point.y;
}

template<typename T> std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    // The stream's number extraction skips leading whitespace, reads a sign and digits, and fails on
    // a missing or out-of-range number; whether anything trails is the caller's test.
    return in >> point.x >> point.y;
}

template std::ostream& operator<< <int>(std::ostream&, const TPoint<int>&);
template std::ostream& operator<< <float>(std::ostream&, const TPoint<float>&);
template std::istream& operator>><int>(std::istream&, TPoint<int>&);
template std::istream& operator>><float>(std::istream&, TPoint<float>&);
