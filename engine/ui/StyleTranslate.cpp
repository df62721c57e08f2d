/*
 * Turns the words of style values into enumeration values by scanning small constant keyword
 * tables. The alignment, anchor and focus functions first bring the word into the tables' form
 * with normalized and then share lookUp, while translateState compares in place and builds no
 * string. No state is kept between calls.
 */
#include "engine/ui/StyleTranslate.h"

#include "engine/core/StringUtils.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace Fw {

namespace {

// Lower-cased, with white space removed everywhere or only at the ends.
std::string normalized(std::string_view word, bool everywhere)
{
    // " Top Left " becomes "topleft" when white space goes everywhere; otherwise only the ends are
    // trimmed and it stays "top left".
    std::string text(everywhere ? word : stdext::trimmed(word));
    if (everywhere)
        stdext::eraseWhiteSpace(text);
    stdext::tolower(text);
    return text;
}

template<typename T, size_t N>
T lookUp(const std::array<std::pair<std::string_view, T>, N>& table, std::string_view word)
{
    for (const auto& [keyword, value] : table) {
        if (keyword == word)
            return value;
    }
    // The value-initialised enumeration is its zero value, which an empty and an unknown word get
    // alike.
    return T{};
}

// Keys must be in the form normalized produces, or they would never match. A single side means the
// middle of that side: "left" is LeftCenter.
constexpr std::array<std::pair<std::string_view, AlignmentFlag>, 9> alignmentWords{{
    {"left", AlignmentFlag::LeftCenter},
    {"right", AlignmentFlag::RightCenter},
    {"top", AlignmentFlag::TopCenter},
    {"bottom", AlignmentFlag::BottomCenter},
    {"center", AlignmentFlag::Center},
    {"topleft", AlignmentFlag::TopLeft},
    {"topright", AlignmentFlag::TopRight},
    {"bottomleft", AlignmentFlag::BottomLeft},
    {"bottomright", AlignmentFlag::BottomRight},
}};

// A hyphen is not white space: "vertical center" matches, "vertical-center" does not.
constexpr std::array<std::pair<std::string_view, AnchorEdge>, 6> anchorEdgeWords{{
    {"top", AnchorEdge::Top},
    {"bottom", AnchorEdge::Bottom},
    {"left", AnchorEdge::Left},
    {"right", AnchorEdge::Right},
    {"verticalcenter", AnchorEdge::VerticalCenter},
    {"horizontalcenter", AnchorEdge::HorizontalCenter},
}};

constexpr std::array<std::pair<std::string_view, AutoFocusPolicy>, 2> focusPolicyWords{{
    {"first", AutoFocusPolicy::First},
    {"last", AutoFocusPolicy::Last},
}};

constexpr std::array<std::pair<std::string_view, WidgetState>, 14> stateWords{{
    {"active", WidgetState::Active},
    {"focus", WidgetState::Focus},
    {"hover", WidgetState::Hover},
    {"pressed", WidgetState::Pressed},
    {"disabled", WidgetState::Disabled},
    {"checked", WidgetState::Checked},
    {"on", WidgetState::On},
    {"first", WidgetState::First},
    {"middle", WidgetState::Middle},
    {"last", WidgetState::Last},
    {"alternate", WidgetState::Alternate},
    {"dragging", WidgetState::Dragging},
    {"hidden", WidgetState::Hidden},
    {"mobile", WidgetState::Mobile},
}};

} // namespace

AlignmentFlag translateAlignment(std::string_view word)
{
    return lookUp(alignmentWords, normalized(word, true));
}

AnchorEdge translateAnchorEdge(std::string_view word)
{
    return lookUp(anchorEdgeWords, normalized(word, true));
}

AutoFocusPolicy translateAutoFocusPolicy(std::string_view word)
{
    return lookUp(focusPolicyWords, normalized(word, false));
}

WidgetState translateState(std::string_view word)
{
    // Asked for every condition of every state block at each restyle: compared in place.
    word = stdext::trimmed(word);
    for (const auto& [keyword, state] : stateWords) {
        // The sizes must agree first, because std::equal reads as many characters from word as the
        // keyword has.
        if (keyword.size() == word.size() &&
            std::equal(keyword.begin(), keyword.end(), word.begin(), [](char a, char b) {
                // Only the word is folded, and only A to Z, so the keywords in the table must be
                // lower case.
                return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
            }))
            return state;
    }
    return WidgetState::None;
}

} // namespace Fw
