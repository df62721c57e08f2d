#pragma once

#include "engine/html/CssSelectorList.h"

#include <cstdint>
#include <string>
#include <vector>

// The parsed form of a style sheet: its rules in source order, each with one filter selector and one list
// of event pseudo-classes per selector of its list, and its declarations. Plain values, returned by
// `css::parse` and owned by whoever keeps them.
namespace css {

struct Declaration
{
    std::string property; // trimmed, lower case, a leading "--" removed
    std::string value;    // trimmed, case kept, a final "!important" removed
    bool important = false;

    bool operator==(const Declaration&) const = default;
};

struct Rule
{
    std::vector<std::string> selectors;           // filter selectors, never empty texts
    std::vector<std::vector<PseudoInfo>> pseudos; // parallel to `selectors`
    std::vector<Declaration> declarations;
    int32_t order = 0; // index of the rule within the parse that made it
};

struct StyleSheet
{
    std::vector<Rule> rules;
};

} // namespace css
