#pragma once

#include "engine/ui/declarations.h"

// Joins the layouts to the widget core: the anchor layout made for a widget's first child, the
// hand-over of children in setLayout, layout updates and anchors all run the real layouts once
// these are installed into UIWidget::seams(). The entry point installs them at start-up on the
// main thread; tests that want real layouts install them too.
namespace uilayouts {

void installWidgetSeams(UIWidgetSeams& seams);

} // namespace uilayouts
