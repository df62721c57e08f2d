#pragma once

#include "engine/core/LuaObject.h"
#include "engine/resources/declarations.h"
#include "engine/ui/declarations.h"

#include <cstdint>

// Places the children of one widget, its parent widget. Owns the update protocol shared by every
// layout: a pass now (update), one pass at the end of the dispatcher poll (updateLater), and a
// nesting counter that suspends both. The widget and the layout hold each other; the widget's
// destruction clears the layout's parent. Logic thread only (main thread before the loops run).
class UILayout : public LuaObject
{
public:
    explicit UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) {}

    virtual void applyStyle(const QMMLNodePtr& styleNode);
    virtual void addWidget(const UIWidgetPtr& widget);
    virtual void removeWidget(const UIWidgetPtr& widget);
    virtual bool isUIAnchorLayout() { return false; }
    virtual bool isUIBoxLayout() { return false; }
    virtual bool isUIHorizontalLayout() { return false; }
    virtual bool isUIVerticalLayout() { return false; }
    virtual bool isUIGridLayout() { return false; }

    void update();
    void updateLater();
    void disableUpdates() { ++m_updateDisabled; }
    void enableUpdates()
    {
        if (m_updateDisabled > 0)
            --m_updateDisabled;
    }

    void setParent(UIWidgetPtr parentWidget) { m_parentWidget = std::move(parentWidget); }
    const UIWidgetPtr& getParentWidget() const { return m_parentWidget; }

    bool isUpdateDisabled() const { return m_updateDisabled != 0; }
    bool isUpdating() const { return m_updating; }
    // A deferred pass (updateLater) is queued and not yet run.
    bool isUpdateScheduled() const { return m_updateScheduled; }
    // Drops the queued deferred pass: a pass that cannot reach a fixed point (a loop of anchors)
    // would otherwise be asked for again by every pass, and a pass run now makes one asked for
    // before it needless.
    void cancelUpdateLater();

protected:
    // One pass over the children; true when some child's rectangle changed.
    virtual bool internalUpdate() { return false; }

    // Fit-children: at the end of the poll the parent's width or height becomes `wanted`, its
    // rectangle of that moment keeping its top-left corner and the other side.
    enum class FitSide : uint8_t
    {
        Width,
        Height
    };
    void resizeParentLater(FitSide side, int wanted);

    UIWidgetPtr m_parentWidget;

private:
    uint8_t m_updateDisabled = 0;
    bool m_updating = false;
    bool m_updateScheduled = false;
    // Numbers the queued deferred pass; a cancelled one finds another number and does nothing.
    uint32_t m_updateTicket = 0;
};
