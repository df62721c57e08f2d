#pragma once

#include "game/base/Position.h"

// fmt/format.h, not fmt/core.h: the string formatter's format() that this one reuses is defined there.
#include <fmt/format.h>

#include <string_view>

// Log lines print positions as their text.
template<> struct fmt::formatter<Position> : fmt::formatter<std::string_view>
{
    template<typename Context> auto format(const Position& position, Context& context) const
    {
        return fmt::formatter<std::string_view>::format(position.toString(), context);
    }
};
