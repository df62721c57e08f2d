/*
 * Fills a table of callbacks through which the widget core creates, drives and detaches layouts.
 * Most entries forward one call to the layout they are given, which must not be null. The lambdas
 * capture nothing, so the table keeps no widget or layout alive, and installing it again changes
 * nothing.
 */
#include "engine/ui/UILayoutSeams.h"

#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIGridLayout.h"
#include "engine/ui/UIHorizontalLayout.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIVerticalLayout.h"
#include "engine/ui/UIWidgetSeams.h"

namespace uilayouts {

void installWidgetSeams(UIWidgetSeams& seams)
{
    seams.createAnchorLayout = [](const UIWidgetPtr& widget) -> UILayoutPtr {
        return std::make_shared<UIAnchorLayout>(widget);
    };
    seams.layoutAddWidget = [](const UILayoutPtr& layout, const UIWidgetPtr& child) { layout->addWidget(child); };
    seams.layoutRemoveWidget = [](const UILayoutPtr& layout, const UIWidgetPtr& child) { layout->removeWidget(child); };
    // Disabling nests: every call needs its own layoutEnableUpdates before passes run again.
    // Enabling does not run the passes refused meanwhile.
    seams.layoutDisableUpdates = [](const UILayoutPtr& layout) { layout->disableUpdates(); };
    seams.layoutEnableUpdates = [](const UILayoutPtr& layout) { layout->enableUpdates(); };
    // Clearing the parent breaks the cycle in which widget and layout hold each other. Later
    // update requests then return without doing anything.
    seams.layoutDetach = [](const UILayoutPtr& layout) { layout->setParent(nullptr); };
    seams.layoutUpdate = [](const UILayoutPtr& layout) { layout->update(); };
    seams.layoutUpdateLater = [](const UILayoutPtr& layout) { layout->updateLater(); };
    seams.layoutSetParent = [](const UILayoutPtr& layout, const UIWidgetPtr& widget) { layout->setParent(widget); };
    // The layouts a style's "layout" key names, and the keys of its block.
    seams.createLayout = [](std::string_view type, const UIWidgetPtr& widget) -> UILayoutPtr {
        // These are the same words as in uilayouts::createLayout, so a new layout type has to be
        // added in both places.
        if (type == "horizontalBox")
            return std::make_shared<UIHorizontalLayout>(widget);
        if (type == "verticalBox")
            return std::make_shared<UIVerticalLayout>(widget);
        if (type == "grid")
            return std::make_shared<UIGridLayout>(widget);
        if (type == "anchor")
            return std::make_shared<UIAnchorLayout>(widget);
        return nullptr;
    };
    seams.layoutApplyStyle = [](const UILayoutPtr& layout, const QMMLNodePtr& node) { layout->applyStyle(node); };
    seams.asAnchorLayout = [](const UILayoutPtr& layout) -> UIAnchorLayoutPtr {
        // The static cast checks nothing itself and relies on isUIAnchorLayout being true only for
        // real anchor layouts.
        return layout->isUIAnchorLayout() ? std::static_pointer_cast<UIAnchorLayout>(layout) : nullptr;
    };
    seams.addAnchor = [](const UIAnchorLayoutPtr& layout, const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge,
                         std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge) {
        layout->addAnchor(widget, anchoredEdge, hookedWidgetId, hookedEdge);
    };
    seams.removeAnchors = [](const UIAnchorLayoutPtr& layout, const UIWidgetPtr& widget) {
        layout->removeAnchors(widget);
    };
    seams.readAnchorGroup = [](const UIAnchorLayoutPtr& layout, const UIWidgetPtr& widget,
                               std::vector<UIWidgetSeams::AnchorEntry>& anchors) {
        // False means the widget has no group, while a group without anchors gives true and adds
        // nothing. Entries are appended, so whatever the vector already held stays in front.
        const UIAnchorGroupPtr group = layout->getAnchorGroup(widget);
        if (!group)
            return false;
        for (const UIAnchorPtr& anchor : group->getAnchors())
            anchors.push_back({anchor, anchor->getAnchoredEdge(), anchor->getHookedEdge()});
        return true;
    };
}

} // namespace uilayouts
