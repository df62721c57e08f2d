#pragma once

#include "engine/html/StyleSheet.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Tolerant style sheet parser: comments are removed, statement at-rules skipped, the rules inside any
// at-rule block taken as ordinary rules, and malformed pieces skipped or kept as written; nothing is
// ever reported. Keeps no state between calls; any thread may call it.
namespace css {

StyleSheet parse(std::string_view text);

namespace detail {

// One "{...}" block of the text; lives only during a parse.
struct RawBlock
{
    std::string selector; // text before the "{", untrimmed; empty for an at-rule block
    std::string body;     // text between the braces
    bool isAtRule = false;
    std::string prelude; // at-rule name and condition, trimmed; empty otherwise
};

// Border style keywords, which the border expansion passes over.
inline constexpr std::array<std::string_view, 8> kStyles = {
    "solid", "dashed", "dotted", "double", "groove", "ridge", "inset", "outset",
};

// How deep at-rule blocks may nest; the rules of a block deeper than this are dropped. Real sheets nest
// a few levels at most; the limit bounds the stack and the copies of nested bodies.
inline constexpr int kMaxAtRuleNesting = 32;

std::vector<RawBlock> extract_blocks(std::string_view text);

// The declarations that replace a "border" value: "border-width" and "border-color", as found.
std::vector<std::pair<std::string, std::string>> expand_border(std::string_view value);

} // namespace detail
} // namespace css
