// The hook table of the widget core: which of the services built on it have not installed their
// hooks.
#include "engine/ui/UIWidgetSeams.h"

// Returns the names of the empty hooks in the order of the checks below, or an empty list once all
// are installed. It only reads the table and calls none of the hooks, so it can run at any point
// while services are still installing theirs.
std::vector<std::string_view> UIWidgetSeams::missingHooks() const
{
    // The views point at string literals, which live as long as the program, so the caller may
    // keep them after the table is gone. A name built at run time would not have that guarantee.
    std::vector<std::string_view> missing;
    const auto check = [&missing](std::string_view name, bool installed) {
        if (!installed)
            missing.push_back(name);
    };
    // The conversion of std::function to bool is explicit, so an argument needs the cast to state
    // whether a target is set.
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
    check("layoutSetParent", static_cast<bool>(layoutSetParent));
    check("asAnchorLayout", static_cast<bool>(asAnchorLayout));
    check("addAnchor", static_cast<bool>(addAnchor));
    check("removeAnchors", static_cast<bool>(removeAnchors));
    check("readAnchorGroup", static_cast<bool>(readAnchorGroup));
    check("isDrawingDebugBoxes", static_cast<bool>(isDrawingDebugBoxes));
    check("createWidgetFromHtml", static_cast<bool>(createWidgetFromHtml));
    // This is the 33rd check, matching the count in the assertion below. A new hook changes the
    // size of the table and stops the build until that number is raised, but the assertion can't
    // see whether a check was added with it or whether a name matches its member.
    check("htmlDocumentModule", static_cast<bool>(htmlDocumentModule));
    return missing;
}

// A hook added to the table joins the checks above.
static_assert(sizeof(UIWidgetSeams) == 33 * sizeof(std::function<void()>));
