#pragma once

#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/resources/declarations.h"
#include "engine/ui/WidgetTypes.h"
#include "engine/ui/declarations.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The calls the widget core makes into the services that are built on top of it: the UI
// manager's roles and hover, press and drag tracking, the layouts, and the HTML layout of widgets.
// Each service installs its part at start-up (UIWidget::seams()); a member left empty
// makes the call do nothing and a query answer null. Used on the thread that runs the UI.
struct UIWidgetSeams
{
    // The names of the hooks left empty, in table order; at start-up the program logs each as not
    // installed.
    std::vector<std::string_view> missingHooks() const;
    static constexpr std::string_view HookNotInstalled = "widget hook '{}' is not installed";

    // The UI manager: its root widget, receivers and tracked widgets.
    std::function<UIWidgetPtr()> rootWidget;
    std::function<UIWidgetPtr()> mouseReceiver;
    std::function<UIWidgetPtr()> keyboardReceiver;
    std::function<void(const UIWidgetPtr&)> setMouseReceiver;
    std::function<void(const UIWidgetPtr&)> setKeyboardReceiver;
    std::function<UIWidgetPtr()> hoveredWidget;
    std::function<UIWidgetPtr()> pressedWidget;
    std::function<UIWidgetPtr()> draggingWidget;
    // A widget was added, inserted, removed or changed its visibility.
    std::function<void(const UIWidgetPtr&)> onWidgetAppear;
    std::function<void(bool now)> updateHoveredWidget;
    std::function<void(const UIWidgetPtr&, const Point& clickedPosition, bool fireClicks)> updatePressedWidget;
    std::function<void(const UIWidgetPtr&, const Point& clickedPosition)> updateDraggingWidget;
    // A destroyed HTML widget leaves the two lists of the pressed chain (its first occurrence in each).
    std::function<void(const UIWidgetPtr&)> forgetHtmlPressedWidget;
    // A destroyed widget joins the list of the delayed reference check, which is scheduled 1000 ms
    // later unless one is pending.
    std::function<void(const UIWidgetPtr&)> addDestroyedWidget;

    // The layouts.
    std::function<UILayoutPtr(const UIWidgetPtr& widget)> createAnchorLayout;
    std::function<void(const UILayoutPtr&, const UIWidgetPtr& child)> layoutAddWidget;
    std::function<void(const UILayoutPtr&, const UIWidgetPtr& child)> layoutRemoveWidget;
    std::function<void(const UILayoutPtr&)> layoutDisableUpdates;
    std::function<void(const UILayoutPtr&)> layoutEnableUpdates;
    // The layout forgets the widget it arranges (UILayout::setParent with null).
    std::function<void(const UILayoutPtr&)> layoutDetach;
    std::function<void(const UILayoutPtr&)> layoutUpdate;
    std::function<void(const UILayoutPtr&)> layoutUpdateLater;

    // Styles: the UI manager's style registry (UIManager::getStyle: the node registered under a
    // name, or null), and the layouts a style's "layout" key names: a new layout of the type word
    // ("horizontalBox", "verticalBox", "grid", "anchor") for the widget, null for any other word,
    // and a layout reading the keys of a "layout" block.
    std::function<QMMLNodePtr(const std::string& styleName)> findStyle;
    std::function<UILayoutPtr(std::string_view type, const UIWidgetPtr& widget)> createLayout;
    std::function<void(const UILayoutPtr&, const QMMLNodePtr& layoutNode)> layoutApplyStyle;

    // Geometry, anchors and drawing
    // The layout arranges `widget` from now on (UILayout::setParent).
    std::function<void(const UILayoutPtr&, const UIWidgetPtr& widget)> layoutSetParent;
    // The layout as an anchor layout, or null when it is not one.
    std::function<UIAnchorLayoutPtr(const UILayoutPtr&)> asAnchorLayout;
    std::function<void(const UIAnchorLayoutPtr&, const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                       std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)>
        addAnchor;
    std::function<void(const UIAnchorLayoutPtr&, const UIWidgetPtr& widget)> removeAnchors;
    // One anchor of a widget's anchor group as the widget reads it.
    struct AnchorEntry
    {
        UIAnchorPtr anchor;
        Fw::AnchorEdge anchoredEdge = Fw::AnchorEdge::None;
        Fw::AnchorEdge hookedEdge = Fw::AnchorEdge::None;
    };
    // Fills `anchors` with the widget's group in list order; false when the layout holds no group
    // for the widget.
    std::function<bool(const UIAnchorLayoutPtr&, const UIWidgetPtr& widget, std::vector<AnchorEntry>& anchors)>
        readAnchorGroup;
    // The UI manager's debug-box switch.
    std::function<bool()> isDrawingDebugBoxes;

    // HTML fragments: the HTML manager building a fragment under a widget (null when it knows no
    // document of that id).
    std::function<UIWidgetPtr(std::string_view html, const UIWidgetPtr& parent, int32_t documentId)>
        createWidgetFromHtml;
    // The module name of the loaded HTML document of that id; nothing when no such document is loaded.
    std::function<std::optional<std::string>(int32_t documentId)> htmlDocumentModule;
};
