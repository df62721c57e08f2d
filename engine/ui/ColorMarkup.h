#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The colour markup of widget texts: a fragment "{" text "," blanks colour "}" colours its text.
// Neither part may be empty or hold "}"; the colour follows the fragment's last comma that leaves
// one, after any spaces. Found by a scan that takes the same fragments as the ECMAScript expression
// "\{([^\}]+),[ ]*([^\}]+)\}" with the same leftmost choice, in time linear in the text and without
// recursion, so that texts of any length are safe.
namespace colormarkup {

struct Fragment
{
    // The fragment's bytes in the searched text: from its "{" up to one past its "}".
    size_t begin = 0;
    size_t end = 0;
    std::string_view text;
    std::string_view color;
};

// The leftmost fragment of `text`, if any.
std::optional<Fragment> findFragment(std::string_view text);

} // namespace colormarkup
