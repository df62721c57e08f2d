// Bodies of UIWidget members whose behaviour belongs to the services built on the widget core.
// Until a service brings its own body, each does nothing but hand the call to the hook installed in
// UIWidget::seams(), if any. A service taking a member over deletes its body here.
#include "engine/ui/UIWidget.h"

#include "engine/ui/UIWidgetSeams.h"

#include <algorithm>
#include <iterator>

// CSS layout values read from styles.

void UIWidget::setPositions(std::string_view edge, std::string_view value)
{
    if (seams().setPositions)
        seams().setPositions(*this, edge, value);
}

void UIWidget::setOverflow(OverflowType overflow)
{
    m_overflow = overflow;
    if (seams().onOverflowChange)
        seams().onOverflowChange(*this, overflow);
}

// The hook table.

std::vector<std::string_view> UIWidgetSeams::missingHooks() const
{
    std::vector<std::string_view> missing;
    const auto check = [&missing](std::string_view name, bool installed) {
        if (installed || std::find(std::begin(UnbuiltHooks), std::end(UnbuiltHooks), name) != std::end(UnbuiltHooks))
            return;
        missing.push_back(name);
    };
    check("rootWidget", static_cast<bool>(rootWidget));
    check("mouseReceiver", static_cast<bool>(mouseReceiver));
    check("keyboardReceiver", static_cast<bool>(keyboardReceiver));
    check("setMouseReceiver", static_cast<bool>(setMouseReceiver));
    check("setKeyboardReceiver", static_cast<bool>(setKeyboardReceiver));
    check("hoveredWidget", static_cast<bool>(hoveredWidget));
    check("pressedWidget", static_cast<bool>(pressedWidget));
    check("draggingWidget", static_cast<bool>(draggingWidget));
    check("onWidgetAppear", static_cast<bool>(onWidgetAppear));
    check("updateHoveredWidget", static_cast<bool>(updateHoveredWidget));
    check("updatePressedWidget", static_cast<bool>(updatePressedWidget));
    check("updateDraggingWidget", static_cast<bool>(updateDraggingWidget));
    check("forgetHtmlPressedWidget", static_cast<bool>(forgetHtmlPressedWidget));
    check("addDestroyedWidget", static_cast<bool>(addDestroyedWidget));
    check("createAnchorLayout", static_cast<bool>(createAnchorLayout));
    check("layoutAddWidget", static_cast<bool>(layoutAddWidget));
    check("layoutRemoveWidget", static_cast<bool>(layoutRemoveWidget));
    check("layoutDisableUpdates", static_cast<bool>(layoutDisableUpdates));
    check("layoutEnableUpdates", static_cast<bool>(layoutEnableUpdates));
    check("layoutDetach", static_cast<bool>(layoutDetach));
    check("layoutUpdate", static_cast<bool>(layoutUpdate));
    check("layoutUpdateLater", static_cast<bool>(layoutUpdateLater));
    check("findStyle", static_cast<bool>(findStyle));
    check("createLayout", static_cast<bool>(createLayout));
    check("layoutApplyStyle", static_cast<bool>(layoutApplyStyle));
    check("applyAbsoluteOffsets", static_cast<bool>(applyAbsoluteOffsets));
    check("layoutSetParent", static_cast<bool>(layoutSetParent));
    check("asAnchorLayout", static_cast<bool>(asAnchorLayout));
    check("addAnchor", static_cast<bool>(addAnchor));
    check("removeAnchors", static_cast<bool>(removeAnchors));
    check("readAnchorGroup", static_cast<bool>(readAnchorGroup));
    check("isDrawingDebugBoxes", static_cast<bool>(isDrawingDebugBoxes));
    check("setPositions", static_cast<bool>(setPositions));
    check("onOverflowChange", static_cast<bool>(onOverflowChange));
    check("createWidgetFromHtml", static_cast<bool>(createWidgetFromHtml));
    return missing;
}

// A hook added to the table joins the checks above.
static_assert(sizeof(UIWidgetSeams) == 35 * sizeof(std::function<void()>));
