#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <fmt/format.h>

#include <sstream>

namespace {

// The scroll bar's behaviour lives in scripts: a script class "VerticalScrollBar" stands for it
// here and logs the calls the widget makes on it and on the scrolling widget.
class HtmlOverflow : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        std::istringstream style("VerticalScrollBar < UIWidget\n  __class: VerticalScrollBar\n");
        g_ui.importStyleFromQMML(QMMLDocument::parse(style, "/bars.qmui")->atIndex(0));
        run("calls = {}\n"
            "VerticalScrollBar = {}\n"
            "function VerticalScrollBar.create()\n"
            "  local bar = UIWidget.create()\n"
            "  bar.setStep = function(self, step) table.insert(calls, 'setStep ' .. step) end\n"
            "  bar.setPixelsScroll = function(self, on) table.insert(calls, 'setPixelsScroll ' .. tostring(on)) end\n"
            "  return bar\n"
            "end\n");
    }

    void TearDown() override
    {
        m_panel->destroy();
        UIManagerTest::TearDown();
    }

    // The script calls logged since the last take.
    std::string takeCalls()
    {
        const std::string taken = eval("table.concat(calls, ', ')");
        run("calls = {}");
        return taken;
    }

    UIWidgetPtr m_panel = UIWidget::create();
};

TEST_F(HtmlOverflow, ScrollGivesTheWidgetOneScrollBarBesideIt)
{
    const UIWidgetPtr box = UIWidget::create();
    box->setId("box");
    box->setDisplay(DisplayType::Block);
    m_panel->addChild(box);
    const UIWidgetPtr after = UIWidget::create();
    after->setId("after");
    m_panel->addChild(after);
    g_lua.pushObject(box);
    g_lua.setGlobal("box");
    run("box.setVerticalScrollBar = function(self, bar) table.insert(calls, 'setVerticalScrollBar ' .. bar:getClassName()) end");

    const auto childIds = [this] {
        std::string ids;
        for (const UIWidgetPtr& child : m_panel->getChildren())
            ids += (ids.empty() ? "" : " ") + (child->getId().starts_with("widget") ? "bar" : child->getId());
        return ids;
    };
    box->setOverflow(OverflowType::Scroll);
    EXPECT_EQ(childIds(), "box bar after");
    EXPECT_EQ(takeCalls(), "setVerticalScrollBar UIWidget, setStep 48, setPixelsScroll true");
    const UIWidgetPtr bar = m_panel->getChildByIndex(2);
    EXPECT_EQ(bar->getDisplay(), DisplayType::Block);
    EXPECT_FALSE(bar->isHtmlFlow());
    const UIAnchorLayoutPtr layout = bar->getAnchoredLayout();
    ASSERT_TRUE(layout);
    std::string anchors;
    for (const UIAnchorPtr& anchor : layout->getAnchorGroup(bar)->getAnchors())
        anchors += fmt::format("{}>{}.{} ", int(anchor->getAnchoredEdge()), anchor->getHookedWidgetId(),
                               int(anchor->getHookedEdge()));
    // Top, right and bottom on the same edges of the widget.
    EXPECT_EQ(anchors, "1>box.1 4>box.4 2>box.2 ");

    // The same mode again changes nothing; another mode keeps the bar, and scroll once more adds one.
    box->setOverflow(OverflowType::Scroll);
    EXPECT_EQ(childIds(), "box bar after");
    EXPECT_EQ(takeCalls(), "");
    box->setOverflow(OverflowType::Hidden);
    EXPECT_EQ(childIds(), "box bar after");
    box->setOverflow(OverflowType::Scroll);
    EXPECT_EQ(childIds(), "box bar bar after");
    EXPECT_EQ(takeCalls(), "setVerticalScrollBar UIWidget, setStep 48, setPixelsScroll true");

    // A widget without a parent only stores the mode.
    const UIWidgetPtr loose = UIWidget::create();
    loose->setOverflow(OverflowType::Scroll);
    EXPECT_EQ(loose->getOverflow(), OverflowType::Scroll);
    EXPECT_EQ(takeCalls(), "");
    loose->destroy();
}

} // namespace
