#include "engine/ui/UIWidget.h"

void UIWidget::propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, std::deque<UIWidgetPtr>& widgetList)
{
    if (getPaddingRect().contains(mousePos)) {
        for (const UIWidgetPtr& child : m_children) {
            if (child->hasProp(PropEnabled) && child->hasProp(PropVisible) && child->getRect().contains(mousePos))
                child->propagateOnMouseMove(mousePos, mouseMoved, widgetList);
        }
    }
    widgetList.push_back(selfPointer());
}
