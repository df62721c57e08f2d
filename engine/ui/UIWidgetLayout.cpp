// The widget's side of the layouts that belongs to them: the containing block of a positioned
// widget.
#include "engine/ui/UIWidget.h"

namespace {

constexpr uint8_t kStaticPositioning = 0;
constexpr uint8_t kAbsolutePositioning = 1;

} // namespace

UIWidgetPtr UIWidget::getVirtualParent() const
{
    if (m_positioning != kAbsolutePositioning)
        return m_parent;
    for (UIWidgetPtr ancestor = m_parent; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor->m_positioning != kStaticPositioning)
            return ancestor;
    }
    return nullptr;
}
