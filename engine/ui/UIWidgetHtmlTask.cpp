// The deferred HTML layout of widgets: the queue of widgets whose size or placement must be worked
// out again, flushed once per dispatcher poll, and the placement that turns the CSS flow into
// anchors of the parent's anchor layout. Runs on the thread that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"

#include <vector>

namespace {

std::vector<UIWidgetWeakPtr> s_pendingWidgets;
bool s_pendingFlush = false;
int32_t s_sizeVersionCounter = 1;

constexpr FlagProp kTaskBits = static_cast<FlagProp>(PropHtmlPlacementTask | PropHtmlSizeTask);

} // namespace

int32_t UIWidget::sizeVersionCounter()
{
    return s_sizeVersionCounter;
}

void UIWidget::scheduleHtmlTask(FlagProp kind)
{
    if (!m_htmlNode)
        return;
    if ((m_flags & kTaskBits) == 0)
        s_pendingWidgets.push_back(selfPointer());
    setProp(kind, true);
    if (s_pendingFlush)
        return;
    s_pendingFlush = true;
    g_dispatcher.deferEvent(&UIWidget::flushHtmlTasks);
}

void UIWidget::flushHtmlTasks()
{
    s_pendingFlush = false;
    // Work asked for during the flush starts a new queue and a new deferred flush.
    const std::vector<UIWidgetWeakPtr> queue = std::exchange(s_pendingWidgets, {});
    for (const UIWidgetWeakPtr& entry : queue) {
        const UIWidgetPtr widget = entry.lock();
        if (!widget)
            continue;
        if (widget->hasProp(PropHtmlSizeTask)) {
            widget->setProp(PropHtmlSizeTask, false);
            widget->updateSize();
        }
        if (widget->hasProp(PropHtmlPlacementTask)) {
            widget->setProp(PropHtmlPlacementTask, false);
            widget->placeInHtmlFlow();
        }
    }
    ++s_sizeVersionCounter;
}

void UIWidget::setDisplay(DisplayType display)
{
    if (display == m_display)
        return;
    const DisplayType oldDisplay = m_display;
    m_display = display;
    if (display == DisplayType::None)
        setVisible(false);
    else if (oldDisplay == DisplayType::None)
        setVisible(true);
    scheduleHtmlTask(PropHtmlPlacementTask);
    for (const UIWidgetPtr& child : m_children)
        child->scheduleHtmlTask(PropHtmlPlacementTask);
    scheduleFlexLayout();
}

void UIWidget::refreshHtml(bool withSiblings)
{
    if (!m_htmlNode || !m_parent)
        return;
    scheduleFlexLayout();
    UIWidget* fitWidth = nullptr;
    UIWidget* fitHeight = nullptr;
    for (UIWidget* ancestor = m_parent.get(); ancestor && ancestor->m_htmlNode; ancestor = ancestor->m_parent.get()) {
        if (ancestor->m_widthDimension.unit == Unit::FitContent)
            fitWidth = ancestor;
        if (ancestor->m_heightDimension.unit == Unit::FitContent)
            fitHeight = ancestor;
    }
    // Keep both alive: re-applying a dimension may run scripts through the refreshes it asks for.
    const UIWidgetPtr keepWidth = fitWidth ? fitWidth->selfPointer() : nullptr;
    const UIWidgetPtr keepHeight = fitHeight ? fitHeight->selfPointer() : nullptr;
    if (keepWidth)
        keepWidth->applyDimension(true, keepWidth->m_widthDimension.unit, keepWidth->m_widthDimension.value);
    if (keepHeight)
        keepHeight->applyDimension(false, keepHeight->m_heightDimension.unit, keepHeight->m_heightDimension.value);
    if (withSiblings && m_parent) {
        for (const UIWidgetPtr& sibling : m_parent->m_children)
            sibling->scheduleHtmlTask(PropHtmlPlacementTask);
    }
}

void UIWidget::placeInHtmlFlow()
{
    if (!m_htmlNode || !m_htmlFlow || !m_parent)
        return;
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if (!isDestroyed() && layout) {
        if (const UIAnchorGroupPtr group = layout->getAnchorGroup(selfPointer()))
            group->clearAnchors();
    }
    if (m_display == DisplayType::None || !layout)
        return;
    anchorInHtmlFlow();
}
