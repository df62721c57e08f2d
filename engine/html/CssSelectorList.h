#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Helpers that take the selector text of a style rule apart: the selector list is split into single
// selectors, the event pseudo-classes of a selector (the widget states a rule applies in) are collected,
// and its filter selector (the elements a rule applies to, whatever their state) is built. Pure
// functions of their arguments working on bytes; any thread may call them.
namespace css {

// One event pseudo-class found in a selector.
struct PseudoInfo
{
    std::string name;     // lower case, without the colon and without any argument
    bool negated = false; // stands inside the argument of ":not", at any depth

    bool operator==(const PseudoInfo&) const = default;
};

namespace detail {

// The pseudo-classes that name a widget state; no other name is ever collected.
inline constexpr std::array<std::string_view, 11> kEventPseudos = {
    "hover",    "focus",   "active",  "focus-visible", "focus-within", "checked",
    "disabled", "enabled", "pressed", "dragging",      "on",
};

// How deep ":not", ":is", ":has" and ":where" may nest inside each other. Real sheets stay within a few
// levels; an argument deeper than this is treated like the argument of an unknown pseudo-class, which
// bounds the stack and keeps the work linear in the selector's length.
inline constexpr int kMaxPseudoNesting = 32;

// Removes every leading and trailing byte from 0x00 to 0x20.
void trim_inplace(std::string& text);

// The selectors of a comma-separated list, trimmed, in source order, never an empty one. Commas inside
// quoted strings, parentheses, brackets or braces do not split.
std::vector<std::string> split_selector_list(std::string_view list);

// Appends the event pseudo-classes of one selector to `out`, each with `negated` unless a ":not" above it
// sets it. Top-level callers pass false.
void collect_pseudos(std::string_view selector, std::vector<PseudoInfo>& out, bool negated);

// The selector with every pseudo-class removed but the structural ones, the arguments of ":not", ":is",
// ":has" and ":where" filtered the same way; "*" when nothing is left.
std::string strip_pseudos_for_filter(std::string_view selector);

} // namespace detail
} // namespace css
