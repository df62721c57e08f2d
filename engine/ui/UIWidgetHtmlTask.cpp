// The deferred HTML layout of widgets: the queue of widgets whose size or placement must be worked
// out again, flushed once per dispatcher poll, and the placement that turns the CSS flow into
// anchors of the parent's anchor layout. Runs on the thread that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"

#include <absl/container/flat_hash_set.h>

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

namespace {

// The anchor layouts whose children a flush places. Each new anchor would run a whole pass of its
// layout, which makes a flush of n siblings cost n passes over n widgets: instead the layouts are
// suspended, each placed widget is put in place alone (the siblings placed after it read where it
// went), and every layout passes once when the flush ends. A flush that fails resumes them with a
// pass at the end of the poll.
class SuspendedLayouts
{
public:
    SuspendedLayouts() = default;
    SuspendedLayouts(const SuspendedLayouts&) = delete;
    SuspendedLayouts& operator=(const SuspendedLayouts&) = delete;
    ~SuspendedLayouts()
    {
        for (const UIAnchorLayoutPtr& layout : m_layouts) {
            layout->enableUpdates();
            layout->updateLater();
        }
    }

    void suspend(const UIAnchorLayoutPtr& layout)
    {
        if (!m_known.insert(layout.get()).second)
            return;
        layout->disableUpdates();
        m_layouts.push_back(layout);
    }

    void resume()
    {
        const std::vector<UIAnchorLayoutPtr> layouts = std::exchange(m_layouts, {});
        for (const UIAnchorLayoutPtr& layout : layouts)
            layout->enableUpdates();
        for (const UIAnchorLayoutPtr& layout : layouts)
            layout->update();
    }

private:
    std::vector<UIAnchorLayoutPtr> m_layouts;
    absl::flat_hash_set<const UIAnchorLayout*> m_known;
};

} // namespace

void UIWidget::flushHtmlTasks()
{
    s_pendingFlush = false;
    // Work asked for during the flush starts a new queue and a new deferred flush.
    const std::vector<UIWidgetWeakPtr> queue = std::exchange(s_pendingWidgets, {});
    SuspendedLayouts layouts;
    forgetFlowScan();
    for (const UIWidgetWeakPtr& entry : queue) {
        const UIWidgetPtr widget = entry.lock();
        if (!widget)
            continue;
        if (widget->hasProp(PropHtmlSizeTask)) {
            widget->setProp(PropHtmlSizeTask, false);
            widget->updateSize();
            // The sizes may have moved the siblings a placement would read.
            forgetFlowScan();
        }
        if (widget->hasProp(PropHtmlPlacementTask)) {
            widget->setProp(PropHtmlPlacementTask, false);
            const UIAnchorLayoutPtr layout = widget->getAnchoredLayout();
            if (layout)
                layouts.suspend(layout);
            widget->placeInHtmlFlow();
            if (layout)
                layout->placeWidget(widget);
        }
    }
    layouts.resume();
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
