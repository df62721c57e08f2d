/*
 * Turns the text of flex style values into enum values, numbers and pixel lengths. The keyword
 * readers lower-case their own copy of the text and compare it with the known spellings, and the
 * last return catches the rest. The floating-point numbers go through parseFloat, which tells
 * whether the whole text was a number and hands back the leading part either way. Only
 * applyFlexShorthand touches a widget, and it does so at its very end.
 */
#include "engine/ui/FlexParsers.h"

#include "engine/core/StringUtils.h"
#include "engine/ui/UIWidget.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// The leading number of the text, 0 when it starts with none.
float leadingNumber(const std::string& text)
{
    // Whether text follows the number does not matter here: "12abc" gives 12 and an empty text
    // gives 0.
    float value = 0.0f;
    parseFloat(text, value);
    return value;
}

// The lenient integer reading of a length, kept within the range of an int.
int lengthNumber(std::string_view text)
{
    // The range is cut in 64 bits before the cast, which would not keep a larger value: 3000000000
    // becomes 2147483647.
    const int64_t number = stdext::to_number(text);
    return static_cast<int>(std::clamp<int64_t>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

FlexDirection parseFlexDirection(std::string text)
{
    stdext::tolower(text);
    if (text == "row-reverse")
        return FlexDirection::RowReverse;
    if (text == "column")
        return FlexDirection::Column;
    if (text == "column-reverse")
        return FlexDirection::ColumnReverse;
    // "row" has no test of its own and arrives here together with unknown words.
    return FlexDirection::Row;
}

FlexWrap parseFlexWrap(std::string text)
{
    stdext::tolower(text);
    if (text == "wrap")
        return FlexWrap::Wrap;
    if (text == "wrap-reverse")
        return FlexWrap::WrapReverse;
    return FlexWrap::NoWrap;
}

JustifyContent parseJustifyContent(std::string text)
{
    stdext::tolower(text);
    if (text == "flex-end" || text == "end" || text == "right")
        return JustifyContent::FlexEnd;
    if (text == "center")
        return JustifyContent::Center;
    if (text == "space-between")
        return JustifyContent::SpaceBetween;
    if (text == "space-around")
        return JustifyContent::SpaceAround;
    if (text == "space-evenly")
        return JustifyContent::SpaceEvenly;
    // The spellings "flex-start", "start" and "left" end here too, without a test.
    return JustifyContent::FlexStart;
}

AlignItems parseAlignItems(std::string text)
{
    stdext::tolower(text);
    if (text == "flex-start" || text == "start" || text == "top")
        return AlignItems::FlexStart;
    if (text == "flex-end" || text == "end" || text == "bottom")
        return AlignItems::FlexEnd;
    if (text == "center")
        return AlignItems::Center;
    if (text == "baseline")
        return AlignItems::Baseline;
    return AlignItems::Stretch;
}

AlignContent parseAlignContent(std::string text)
{
    stdext::tolower(text);
    if (text == "flex-start" || text == "start" || text == "top")
        return AlignContent::FlexStart;
    if (text == "flex-end" || text == "end" || text == "bottom")
        return AlignContent::FlexEnd;
    if (text == "center")
        return AlignContent::Center;
    if (text == "space-between")
        return AlignContent::SpaceBetween;
    if (text == "space-around")
        return AlignContent::SpaceAround;
    if (text == "space-evenly")
        return AlignContent::SpaceEvenly;
    return AlignContent::Stretch;
}

AlignSelf parseAlignSelf(std::string text)
{
    stdext::tolower(text);
    // "auto" needs its own test, because the fallback below is stretch.
    if (text == "auto")
        return AlignSelf::Auto;
    if (text == "flex-start" || text == "start" || text == "top")
        return AlignSelf::FlexStart;
    if (text == "flex-end" || text == "end" || text == "bottom")
        return AlignSelf::FlexEnd;
    if (text == "center")
        return AlignSelf::Center;
    if (text == "baseline")
        return AlignSelf::Baseline;
    return AlignSelf::Stretch;
}

FlexBasis parseFlexBasis(std::string text)
{
    stdext::trim(text);
    stdext::tolower(text);
    if (text == "auto")
        return {FlexBasis::Kind::Auto, 0.0f};
    if (text == "content")
        return {FlexBasis::Kind::Content, 0.0f};
    const std::string_view view(text);
    // The unit is cut off before the number is read, so "50%" gives 50 percent; a unit without a
    // number, such as "px", gives 0 pixels, not auto.
    if (view.ends_with('%'))
        return {FlexBasis::Kind::Percent, leadingNumber(text.substr(0, text.size() - 1))};
    if (view.ends_with("px"))
        return {FlexBasis::Kind::Px, leadingNumber(text.substr(0, text.size() - 2))};
    // A bare "20" means 20 pixels, while "2em" has letters left over, fails the whole-text test
    // and ends as auto.
    float value = 0.0f;
    if (parseFloat(text, value))
        return {FlexBasis::Kind::Px, value};
    return {FlexBasis::Kind::Auto, 0.0f};
}

bool isAutoKeyword(std::string text)
{
    stdext::trim(text);
    stdext::tolower(text);
    return text == "auto";
}

bool parseFloat(const std::string& text, float& out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof leaves `end` at the first character it did not use. For "10px" `out` is 10 and the
    // result false; for an empty text `end` stays at `begin` and `out` is 0.
    out = std::strtof(begin, &end);
    // A NUL inside the text stops the conversion early, so it is caught as a trailing character.
    return end != begin && end == begin + text.size();
}

int parseGapLength(std::string_view text)
{
    text = stdext::trimmed(text);
    if (text.empty())
        return 0;
    // The length is compared first, so a lower-case copy is made only for texts of six characters.
    if (text.size() == 6 && stdext::ascii_tolower_copy(std::string(text)) == "normal")
        return 0;
    if (text.size() > 2 && text.ends_with("px"))
        text.remove_suffix(2);
    return lengthNumber(text);
}

void applyFlexShorthand(UIWidget& widget, std::string_view text)
{
    std::vector<std::string> parts;
    for (std::string part : stdext::split(text, " \t")) {
        stdext::trim(part);
        // Empty parts are dropped, so that repeated blanks cannot shift the positions read below.
        if (!part.empty())
            parts.push_back(std::move(part));
    }
    if (parts.empty())
        return;
    float grow = 0.0f;
    // Shrink and basis start from the widget's present values, because all three setters run at
    // the end even for parts not given. Grow needs no such start, as each path below writes it.
    float shrink = widget.getFlexShrink();
    FlexBasis basis = widget.getFlexBasis();
    // The keywords count only when they stand alone; with more parts the string stays empty and
    // matches neither.
    const std::string keyword = parts.size() == 1 ? stdext::ascii_tolower_copy(parts[0]) : std::string();
    if (keyword == "auto" || keyword == "none") {
        const float both = keyword == "auto" ? 1.0f : 0.0f;
        grow = both;
        shrink = both;
        basis = {FlexBasis::Kind::Auto, 0.0f};
    } else if (parseFloat(parts[0], grow)) {
        // "2 3 10px" gives grow 2, shrink 3 and a basis of 10 pixels; "2" alone changes just the
        // grow factor.
        float second = 0.0f;
        if (parts.size() > 1 && parseFloat(parts[1], second)) {
            shrink = second;
            if (parts.size() > 2)
                basis = parseFlexBasis(parts[2]);
        } else if (parts.size() > 1) {
            // In "1 30%" the second part is no plain number, so it is the basis and shrink stays;
            // a third part is then not read.
            basis = parseFlexBasis(parts[1]);
        }
    } else {
        // A first part that is no number is the basis; the grow factor is its leading number.
        basis = parseFlexBasis(parts[0]);
    }
    widget.setFlexGrow(grow);
    widget.setFlexShrink(shrink);
    widget.setFlexBasis(basis);
}
