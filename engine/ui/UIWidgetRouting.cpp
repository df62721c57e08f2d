#include "engine/ui/UIWidget.h"

#include <vector>

void UIWidget::propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, std::deque<UIWidgetPtr>& widgetList)
{
    // Depth first over an explicit stack (trees built from documents nest far deeper than native
    // frames allow); a widget joins the list once all its children have.
    struct Level
    {
        UIWidget* widget;
        size_t next;
        bool inside;
    };
    std::vector<Level> levels{{this, 0, getPaddingRect().contains(mousePos)}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.inside && level.next < level.widget->m_children.size()) {
            UIWidget& child = *level.widget->m_children[level.next++];
            if (child.hasProp(PropEnabled) && child.hasProp(PropVisible) && child.getRect().contains(mousePos))
                levels.push_back({&child, 0, child.getPaddingRect().contains(mousePos)});
            continue;
        }
        widgetList.push_back(level.widget->selfPointer());
        levels.pop_back();
    }
}
