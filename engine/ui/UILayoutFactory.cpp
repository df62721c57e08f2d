/*
 * Builds the layout object that a style's word asks for and returns it without calling anything on
 * the widget.
 */
#include "engine/ui/UILayoutFactory.h"

#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIGridLayout.h"
#include "engine/ui/UIHorizontalLayout.h"
#include "engine/ui/UIVerticalLayout.h"

namespace uilayouts {

UILayoutPtr createLayout(std::string_view type, const UIWidgetPtr& widget)
{
    // Matching is exact and case-sensitive, so "Grid" falls through to the null at the end.
    if (type == "horizontalBox")
        return std::make_shared<UIHorizontalLayout>(widget);
    if (type == "verticalBox")
        return std::make_shared<UIVerticalLayout>(widget);
    if (type == "grid")
        return std::make_shared<UIGridLayout>(widget);
    if (type == "anchor")
        return std::make_shared<UIAnchorLayout>(widget);
    return nullptr;
}

} // namespace uilayouts
