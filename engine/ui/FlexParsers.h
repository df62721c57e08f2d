#pragma once

#include "engine/ui/WidgetTypes.h"

#include <string>
#include <string_view>

class UIWidget;

// Readers of the flex keywords and numbers of widget styles. The keyword readers lower-case the whole
// text without trimming and fall back to their type's first value (align self: stretch) for any
// other text; the basis and auto readers trim first. Stateless; any thread may call them.

FlexDirection parseFlexDirection(std::string text);
FlexWrap parseFlexWrap(std::string text);
JustifyContent parseJustifyContent(std::string text);
AlignItems parseAlignItems(std::string text);
AlignContent parseAlignContent(std::string text);
AlignSelf parseAlignSelf(std::string text);
// "auto", "content", a number followed by "%" or "px", or a bare number (pixels); anything else is auto.
FlexBasis parseFlexBasis(std::string text);
// The trimmed text is "auto" in any letter case.
bool isAutoKeyword(std::string text);
// Reads the text as one floating-point number (leading white space allowed). `out` takes the converted
// value in every case; true only when something was converted and nothing follows it.
bool parseFloat(const std::string& text, float& out);

// The gap length of "gap", "row-gap" and "column-gap" in pixels: "normal" in any letter case is 0,
// a trailing "px" is dropped, and the rest is read leniently (the leading number, 0 without digits).
// The "flex" shorthand applied to a widget's grow, shrink and basis through its setters: "auto",
// "none", or a grow factor with an optional shrink factor and basis; a first part that is no number
// is the basis, and the grow factor is then its leading number. What is not given keeps its value.
int parseGapLength(std::string_view text);
void applyFlexShorthand(UIWidget& widget, std::string_view text);
