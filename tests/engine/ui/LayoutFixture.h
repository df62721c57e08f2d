#pragma once

#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

// A widget that counts the layout passes run for its children, and whose position type and flex
// offset a test may set (the CSS style keys and the flex layout set them otherwise).
class CountingWidget : public UIWidget
{
public:
    void onLayoutUpdate() override
    {
        // A pass that asks for itself for ever would hang the poll: past the limit the pass throws,
        // which ends the poll and fails the test.
        if (++passes > passLimit && passLimit > 0)
            throw std::runtime_error("layout passes never end");
        UIWidget::onLayoutUpdate();
    }
    // static 0, absolute 1, relative 2
    void forcePositioning(uint8_t positioning) { m_positioning = positioning; }
    void forceFlexOffset(const Point& offset) { m_flexOffset = offset; }

    int passes = 0;
    int passLimit = 0;
};

// A layout that counts the times it was destroyed in the middle of its own pass, where the pass
// would go on writing into freed memory.
template<class Layout> class PassProbeLayout : public Layout
{
public:
    using Layout::Layout;
    ~PassProbeLayout() override
    {
        if (this->isUpdating())
            ++diedMidPass;
    }
    static inline int diedMidPass = 0;
};

// A fresh script state with the widget and layout classes, the real layouts behind the widgets
// and a running dispatcher for every test; the widgets made
// through it are destroyed afterwards, so that the cycles of parents, children and layouts are broken.
class LayoutFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_lua.registerClass<CountingWidget, UIWidget>();
    }

    void TearDown() override
    {
        for (const UIWidgetPtr& widget : m_made)
            widget->destroy();
        m_made.clear();
        g_dispatcher.poll();
        g_lua.closeState();
    }

    std::shared_ptr<CountingWidget> makeParent(const Rect& rect)
    {
        auto parent = std::make_shared<CountingWidget>();
        parent->setRect(rect);
        m_made.push_back(parent);
        return parent;
    }

    // A widget in no tree yet, so that it can be set up before a layout first sees it.
    static std::shared_ptr<CountingWidget> makeWidget(const Rect& rect = Rect(0, 0, 10, 10))
    {
        auto widget = std::make_shared<CountingWidget>();
        widget->setRect(rect);
        return widget;
    }

    std::shared_ptr<CountingWidget> makeChild(const UIWidgetPtr& parent, const Rect& rect = Rect(0, 0, 10, 10))
    {
        auto child = makeWidget(rect);
        parent->addChild(child);
        return child;
    }

private:
    std::vector<UIWidgetPtr> m_made;
};
