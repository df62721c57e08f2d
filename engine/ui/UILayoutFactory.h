#pragma once

#include "engine/ui/declarations.h"

#include <string_view>

namespace uilayouts {

// The layout a style's "layout" type word names, made for `widget`: "horizontalBox", "verticalBox",
// "grid" or "anchor"; null for any other word.
UILayoutPtr createLayout(std::string_view type, const UIWidgetPtr& widget);

} // namespace uilayouts
