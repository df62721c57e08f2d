#pragma once

#include "engine/core/Point.h"

// fmt/format.h, not fmt/core.h: the format_to below reaches a function template that only format.h
// defines. With core.h alone the call binds to the copy in the shared fmt library, whose name gcc
// mangles in a way clang does not, so clang builds fail to link.
#include <fmt/format.h>

// "{}" writes the two coordinates separated by one blank.
template<typename T> struct fmt::formatter<TPoint<T>>
{
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template<typename FormatContext> auto format(const TPoint<T>& point, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{} {}", point.x, point.y);
    }
};
