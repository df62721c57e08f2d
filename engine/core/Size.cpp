/*
 * Writes and reads a size as two numbers parted by a space, with the template bodies instantiated
 * here for int and float sides.
 */
#include "engine/core/Size.h"

#include <istream>
#include <ostream>

template<typename T> std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << ' ' << size.height();
}

template<typename T> std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    T width{};
    T height{};
    in >> width >> height;
    // Runs even after a failed read: "12 x" stores 12 by 0 and leaves the stream's failbit set.
    size.resize(width, height);
    return in;
}

template std::ostream& operator<< <int>(std::ostream&, const TSize<int>&);
template std::ostream& operator<< <float>(std::ostream&, const TSize<float>&);
template std::istream& operator>><int>(std::istream&, TSize<int>&);
template std::istream& operator>><float>(std::istream&, TSize<float>&);
