#include "engine/ui/UILayout.h"

#include "engine/core/EventDispatcher.h"
#include "engine/ui/UIWidget.h"

void UILayout::applyStyle(const QMMLNodePtr&) {}

void UILayout::addWidget(const UIWidgetPtr&) {}

void UILayout::removeWidget(const UIWidgetPtr&) {}

void UILayout::update()
{
    if (!m_parentWidget || m_updateDisabled != 0)
        return;
    // Children placed by this pass ask for another one; it runs once, after this one.
    if (m_updating) {
        updateLater();
        return;
    }
    // The pass may drop the last other share of the parent and of this layout (a script callback
    // or a child's own layout destroying the parent, which detaches the layout): both live until
    // the pass has ended.
    const UILayoutPtr self = std::static_pointer_cast<UILayout>(shared_from_this());
    const UIWidgetPtr parent = m_parentWidget;
    // Cleared also when the pass throws, so that the layout is not left refusing every pass.
    struct UpdatingMark
    {
        bool& updating;
        explicit UpdatingMark(bool& mark) : updating(mark) { updating = true; }
        ~UpdatingMark() { updating = false; }
    } mark(m_updating);
    internalUpdate();
    parent->onLayoutUpdate();
}

void UILayout::updateLater()
{
    if (m_updateDisabled != 0 || m_updateScheduled || !m_parentWidget)
        return;
    auto self = std::static_pointer_cast<UILayout>(shared_from_this());
    g_dispatcher.deferEvent([self, ticket = m_updateTicket] {
        if (ticket != self->m_updateTicket)
            return;
        self->m_updateScheduled = false;
        self->update();
    });
    // A dispatcher shut down for good drops the closure: nothing stays marked as queued.
    m_updateScheduled = !g_dispatcher.isDisabled();
}

void UILayout::cancelUpdateLater()
{
    if (!m_updateScheduled)
        return;
    m_updateScheduled = false;
    ++m_updateTicket;
}

void UILayout::resizeParentLater(FitSide side, int wanted)
{
    // A parent destroyed during the pass has let go of this layout.
    if (!m_parentWidget)
        return;
    g_dispatcher.deferEvent([parent = m_parentWidget, side, wanted] {
        if (parent->isDestroyed())
            return;
        Rect rect = parent->getRect();
        if (side == FitSide::Width)
            rect.x2 = rect.x1 + wanted - 1;
        else
            rect.y2 = rect.y1 + wanted - 1;
        parent->setRect(rect);
    });
}
