#pragma once

#include "engine/core/Point.h"

#include <fmt/core.h>

// "{}" writes the two coordinates separated by one blank.
template<typename T> struct fmt::formatter<TPoint<T>>
{
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    template<typename FormatContext> auto format(const TPoint<T>& point, FormatContext& context) const
    {
        return fmt::format_to(context.out(), "{} {}", point.x, point.y);
    }
};
