// The widgets' deferred steps as they run under the UI manager: one notification per poll, the
// move list of the input routing, and steps queued after
// the dispatcher was shut down.
#include "engine/ui/UIManager.h"

#include "engine/resources/QMMLDocument.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class UIManagerDeferred : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        widget = UIWidget::create();
        widget->setId("w");
        widget->setRect({10, 10, 50, 50});
        g_ui.getRootWidget()->addChild(widget);
        g_dispatcher.poll();
        g_lua.pushObject(widget);
        g_lua.setGlobal("w");
        run("log = {}\n"
            "function logText() return table.concat(log, ' ') end\n"
            "function w.onWidthChange(self, new, old) table.insert(log, 'width ' .. old .. '>' .. new) end\n"
            "function w.onHeightChange(self, new, old) table.insert(log, 'height ' .. old .. '>' .. new) end\n"
            "function w.onResize(self, old, new)\n"
            "  table.insert(log, 'resize ' .. old.x .. ',' .. old.y .. '>' .. new.x .. ',' .. new.y)\n"
            "end\n");
    }

    UIWidgetPtr widget;
};

class CountingGeometry : public UIWidget
{
public:
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override { ++changes; }
    int changes = 0;
};

} // namespace

TEST_F(UIManagerDeferred, GeometryChangesOfOnePollAreReportedOnce)
{
    // Two changes that end where they began report nothing.
    widget->setRect({10, 10, 80, 80});
    widget->setRect({10, 10, 50, 50});
    g_dispatcher.poll();
    EXPECT_EQ(eval("logText()"), "");

    // A move only: "onResize" without the width and height events.
    widget->setRect({20, 30, 50, 50});
    g_dispatcher.poll();
    EXPECT_EQ(eval("logText()"), "resize 10,10>20,30");

    run("log = {}");
    widget->setRect({20, 30, 60, 40});
    widget->setRect({20, 30, 70, 40});
    g_dispatcher.poll();
    EXPECT_EQ(eval("logText()"), "width 50>70 height 50>40 resize 20,30>20,30");
}

TEST_F(UIManagerDeferred, MovesOfOnePollBecomeOneRectangleChange)
{
    g_lua.registerClass<CountingGeometry, UIWidget>();
    const auto counted = std::make_shared<CountingGeometry>();
    counted->setRect({0, 0, 10, 10});
    g_dispatcher.poll();
    counted->changes = 0;
    counted->move(5, 5);
    counted->move(6, 6);
    counted->move(7, 8);
    EXPECT_EQ(counted->getRect(), Rect(7, 8, 10, 10));
    g_dispatcher.poll();
    EXPECT_EQ(counted->changes, 1);
    EXPECT_EQ(counted->getRect(), Rect(7, 8, 10, 10));
}

// A widget changed under the pointer asks for one hover update at the end of the poll.
TEST_F(UIManagerDeferred, AWidgetMovedUnderThePointerBecomesHovered)
{
    WindowPointer::moveTo({100, 100});
    widget->setRect({90, 90, 20, 20});
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    g_dispatcher.poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), widget);
    EXPECT_TRUE(widget->isHovered());
}

TEST_F(UIManagerDeferred, StyleUpdatesAskedForDuringAnApplicationRunOnceAfterIt)
{
    std::istringstream in("UIWidget\n  color: red\n  $hover:\n    color: blue\n");
    const QMMLNodePtr style = QMMLDocument::parse(in, "style")->children().front();
    run("updates = 0\nfunction w.onStyleApply(self) updates = updates + 1 self:setOn(true) self:setOn(false) end");
    widget->applyStyle(style);
    EXPECT_FALSE(widget->hasProp(PropStyleApplying));
    g_dispatcher.poll();
    EXPECT_FALSE(widget->hasProp(PropStyleUpdatePending));
    EXPECT_EQ(eval("updates"), "1");
}

TEST_F(UIManagerDeferred, HidingTheFocusedWidgetMovesTheFocusToThePreviousSibling)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr first = UIWidget::create();
    root->insertChild(1, first);
    first->setFocusable(true);
    widget->setFocusable(true);
    widget->recursiveFocus(Fw::FocusReason::Programmatic);
    ASSERT_EQ(root->getFocusedChild(), widget);
    widget->setVisible(false);
    EXPECT_EQ(root->getFocusedChild(), first);
    // Rotating: hiding the first goes round to the last focusable one that can still take it.
    widget->setVisible(true);
    first->setVisible(false);
    EXPECT_EQ(root->getFocusedChild(), widget);
}

// The move list holds the enabled, visible children under the point before their parent, and the
// widget it started on even when the point lies outside it.
TEST_F(UIManagerDeferred, MoveListEntersOnlyEnabledVisibleChildrenUnderThePoint)
{
    const UIWidgetPtr parent = UIWidget::create();
    parent->setId("parent");
    parent->setRect({0, 0, 100, 100});
    parent->setPaddingLeft(10);
    const auto child = [&](const std::string& id, const Rect& rect) {
        const UIWidgetPtr w = UIWidget::create();
        w->setId(id);
        w->setRect(rect);
        parent->addChild(w);
        return w;
    };
    const UIWidgetPtr a = child("a", {0, 0, 50, 50});
    const UIWidgetPtr inner = UIWidget::create();
    inner->setId("inner");
    inner->setRect({20, 20, 10, 10});
    a->addChild(inner);
    const UIWidgetPtr b = child("b", {20, 20, 50, 50});
    const UIWidgetPtr off = child("off", {20, 20, 50, 50});
    off->setEnabled(false);
    const UIWidgetPtr hidden = child("hidden", {20, 20, 50, 50});
    hidden->setVisible(false);

    const auto listAt = [&](const Point& point) {
        std::deque<UIWidgetPtr> list;
        parent->propagateOnMouseMove(point, {}, list);
        std::string ids;
        for (const UIWidgetPtr& w : list)
            ids += w->getId() + " ";
        return ids;
    };
    EXPECT_EQ(listAt({25, 25}), "inner a b parent ");
    EXPECT_EQ(listAt({45, 45}), "a b parent ");
    // Inside the parent but left of its padding: no child is entered.
    EXPECT_EQ(listAt({5, 25}), "parent ");
    EXPECT_EQ(listAt({500, 500}), "parent ");
    parent->destroy();
}

// Once the dispatcher is shut down the steps are dropped with their shares and their pending
// marks stay set; the hover update queues nothing. Run in a child process: the shut-down is final.
TEST_F(UIManagerDeferred, StepsAfterTheShutDownAreDroppedSafely)
{
    EXPECT_EXIT(
        {
            g_dispatcher.shutdown();
            const std::weak_ptr<UIWidget> watch = widget;
            widget->setRect({0, 0, 5, 5});
            widget->move(3, 3);
            g_ui.updateHoveredWidget(false);
            const bool hoverQueued = g_ui.isHoverUpdateScheduled();
            const bool marksKept = widget->hasProp(PropGeometryChangePending) && widget->hasProp(PropMovePending);
            widget->destroy();
            widget.reset();
            g_ui.terminate();
            g_dispatcher.poll();
            g_lua.closeState();
            std::fprintf(stderr, "released %d, hover queued %d, marks kept %d\n", int(watch.expired()),
                         int(hoverQueued), int(marksKept));
            std::exit(watch.expired() && !hoverQueued && marksKept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
