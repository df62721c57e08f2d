#pragma once

#include "engine/ui/WidgetTypes.h"
#include "engine/ui/declarations.h"

#include <cstdint>
#include <string>
#include <string_view>

// The CSS layout of the widgets an HTML document made: a queue of widgets whose size or placement
// must be worked out again, flushed once per dispatcher poll (sizes through UIWidget::updateSize, then
// placements), and the placement that turns the CSS flow into anchors of the parent's anchor layout.
// Widgets without an HTML node are left alone. Runs on the thread that runs the UI; the queue is
// process-wide and holds the widgets weakly.
class UICssLayout
{
public:
    // Queues the widget for the task `kind` (PropHtmlSizeTask, PropHtmlPlacementTask or both); the
    // first request of a poll defers the flush.
    static void schedule(UIWidget& widget, FlagProp kind);
    // The stamp of the flushes: 1 at start, one more after every flush.
    static int32_t sizeVersionCounter();
    // Counts the changes of widget sizes, of resolved dimensions and the task requests: a pass
    // that finds the count where it left it may take its inputs for unchanged.
    static uint64_t changeCount();
    static void noteChange();
    // The first value of the property on the widget's node or, within a table, on the table
    // widgets around it; empty when none holds one.
    static std::string resolveCascadedStyle(const UIWidget& widget, std::string_view property);

private:
    static void flush();
    // Drops what the placements of a flush remember of their parents' children.
    static void forgetFlowScan();
    // The same after the size task of `widget`, unless the widget lies beyond what the scan read
    // and sizes nothing but itself and its content.
    static void forgetFlowScanAfterSizing(const UIWidget& widget);
    // The placement step: the widget's anchors dropped, then set from the flow.
    static void placeInFlow(UIWidget& widget);
    static void anchorInFlow(UIWidget& widget, UIAnchorLayout& layout, const UIWidgetPtr& self);
};
