#pragma once

class UIWidget;

// The flex layout of widgets that stand for HTML flex and inline-flex containers: it measures the
// items, breaks them into lines, shares the free space by the grow and shrink factors, aligns items
// and lines, sizes every item and stores its position as the item's flex offset, which the anchor
// layout of the container adds to the item's left and top. Calls nest (an item's sizing may lay out
// an inner container); only the outermost call and placing calls move items. Runs on the thread that
// runs the UI, without locks.
class UIFlexLayout
{
public:
    // Lays out the container's children. A measuring call (placeOnly false) sizes the items first
    // and also sizes a fit-content container from its content; a placing call takes the items as sized.
    static void layout(UIWidget& container, bool placeOnly);
    // Marks the auto, fit-content and percent sizes of the widget and of all its descendants for a
    // new resolution by the next size update.
    static void rearmSizes(UIWidget& widget);
    // The nesting depth of running flex layouts: 0 outside the flex layout.
    static int depth();
    static bool isRunning() { return depth() > 0; }
};
