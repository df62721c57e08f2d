#pragma once

#include "engine/ui/declarations.h"

#include <cstddef>

// The sizes of the widgets an HTML document made: widths and heights from their units (px, percent,
// auto, fit-content), their containing widget, their in-flow content or their text, and the size
// and margins of an absolutely positioned widget from its offsets. Each resolved axis is stamped
// with the CSS layout's flush (UICssLayout::sizeVersionCounter). Runs on the thread that runs the UI.
class UICssSizing
{
public:
    // Sizes the widget from its dimensions, its container, its content or its text.
    static void updateSize(UIWidget& widget);
    // Resolves the auto and percent sizes of the children from the content box, all the way down.
    static void layoutContent(UIWidget& widget);
    // Resolves pending percent and auto dimensions of the widget and of its descendants against the
    // available size (negative: unknown).
    static void updateDimension(UIWidget& widget, int availableWidth, int availableHeight);
    // Measures the widget's in-flow content into the accumulators and resolves its own pending sizes.
    static void applyFitContentRecursive(UIWidget& widget, int& maxWidth, int& totalHeight);
    // One axis resized, resolved, clean and stamped.
    static void resolveWidth(UIWidget& widget, int width);
    static void resolveHeight(UIWidget& widget, int height);
    // Queues the size step of the widget's text children: a change of the widget's width, width
    // unit or display changes the width they take.
    static void queueTextSizes(UIWidget& widget);
    // After the widget's width changed: queues its text children where they take its width (not
    // under a fit-content width or in a flex container, where they keep their measured width).
    static void widthChanged(UIWidget& widget);
    // After a child of the widget was removed or the children were moved: the children from
    // position `first` on are placed again (each is placed after the ones before it, which
    // refreshing the widget itself does not reach), a widget measured from its children measures
    // them again, and a table the widget belongs to sizes its rows and cells again.
    static void childListChanged(UIWidget& widget, size_t first);

private:
    // The offsets of an absolute widget resolved against its containing block, as its size and margins.
    static void applyAbsoluteOffsets(UIWidget& widget);
};
