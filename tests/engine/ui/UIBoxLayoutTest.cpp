/*
 * Checks the vertical and horizontal box layouts by attaching one to a widget, adding children and
 * comparing the resulting rectangles or pass counts with hand-computed values. Geometry is often
 * read right after addChild or a setter with no update() between, so those calls must bring about
 * the pass themselves. Resizing to fit the children and updateLater() work take effect only at
 * g_dispatcher.poll(), so those tests poll before checking the result. Rectangles have inclusive
 * ends: a 100-pixel side starting at 0 ends at 99, which is why some expected ends look one short.
 */
#include "engine/ui/UIHorizontalLayout.h"
#include "engine/ui/UIVerticalLayout.h"

#include "engine/core/Exception.h"
#include "engine/resources/QMMLNode.h"
#include "tests/engine/ui/LayoutFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BoxLayout : public LayoutFixture
{
protected:
    // Hands back the concrete layout type, so a test can call setters such as setAlignBottom that
    // belong to one direction only.
    template<class Layout> std::shared_ptr<Layout> attach(const UIWidgetPtr& parent)
    {
        auto layout = std::make_shared<Layout>(parent);
        parent->setLayout(layout);
        return layout;
    }
};

QMMLNodePtr layoutNode(const std::string& key, const std::string& value)
{
    auto node = QMMLNode::create("layout");
    node->writeAt(key, value);
    return node;
}

} // namespace

// The cross axis of one child in a vertical layout whose padding rectangle is 100 wide at x 20.
TEST_F(BoxLayout, VerticalPlacesEachChildAcrossThePaddingRectangle)
{
    struct Case
    {
        const char* name;
        int marginLeft, marginRight;
        bool fixedSize;
        Fw::AlignmentFlag align;
        int width;
        // A stretched child loses both margins from its width and is then centred: 100 - 4 - 8 =
        // 88, x = 20 + 12 / 2 = 26. A centred fixed child has its margins taken from the free
        // space: 20 + (100 - 10 - 30 - 20) / 2 = 40. When the child is too wide that result is
        // negative, and x stays at the rectangle's left edge, 20.
        int expectedX, expectedWidth;
    };
    const Case cases[] = {
        // Margins are split evenly whichever side they are on: 10 on the left moves the child 5.
        {"stretched, left margin", 10, 0, false, Fw::AlignmentFlag::Center, 30, 25, 90},
        {"stretched, both margins", 4, 8, false, Fw::AlignmentFlag::Center, 30, 26, 88},
        {"fixed, centred", 0, 0, true, Fw::AlignmentFlag::Center, 20, 60, 20},
        {"fixed, centred between margins", 10, 30, true, Fw::AlignmentFlag::Center, 20, 40, 20},
        {"fixed, wider than the area", 7, 0, true, Fw::AlignmentFlag::Center, 150, 20, 150},
        {"fixed, wider, left-aligned", 7, 0, true, Fw::AlignmentFlag::Left, 150, 27, 150},
        {"fixed, right-aligned is centred", 0, 0, true, Fw::AlignmentFlag::Right, 20, 60, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The width 111 less the paddings 10 and 1 leaves 100, and 10 + 10 gives the left edge 20.
        auto parent = makeParent(Rect(10, 0, 111, 200));
        parent->setPaddingLeft(10);
        parent->setPaddingRight(1);
        auto layout = attach<UIVerticalLayout>(parent);
        auto child = makeWidget(Rect(0, 0, c.width, 12));
        child->setMarginLeft(c.marginLeft);
        child->setMarginRight(c.marginRight);
        child->setFixedSize(c.fixedSize);
        child->setTextAlign(c.align);
        // The child is added last, with margins, fixed size and alignment already set, so the pass
        // that places it sees them all.
        parent->addChild(child);
        EXPECT_EQ(child->getX(), c.expectedX);
        EXPECT_EQ(child->getWidth(), c.expectedWidth);
        EXPECT_EQ(child->getHeight(), 12);
    }
}

// Margins and spacing between consecutive children; hidden children keep their rectangle and
// take no room; a negative spacing overlaps.
TEST_F(BoxLayout, VerticalStacksVisibleChildrenTopDown)
{
    struct Case
    {
        int spacing;
        // Top padding, first top margin, height and bottom margin, spacing, then the second top
        // margin: 30 for spacing 4 and 23 for spacing -3. The spacing counts once although a
        // hidden child sits between the two.
        int expectedSecondY;
    };
    for (const Case c : {Case{4, 5 + 3 + 10 + 2 + 4 + 6}, Case{-3, 5 + 3 + 10 + 2 - 3 + 6}}) {
        SCOPED_TRACE(c.spacing);
        auto parent = makeParent(Rect(0, 0, 100, 100));
        parent->setPaddingTop(5);
        auto layout = attach<UIVerticalLayout>(parent);
        auto first = makeChild(parent, Rect(0, 0, 10, 10));
        first->setMarginTop(3);
        first->setMarginBottom(2);
        auto hidden = makeWidget(Rect(70, 70, 5, 5));
        hidden->setVisible(false);
        parent->addChild(hidden);
        auto second = makeChild(parent, Rect(0, 0, 10, 10));
        second->setMarginTop(6);
        layout->setSpacing(static_cast<int8_t>(c.spacing));

        // The y of 8 is padding 5 plus margin 3. The width grows from 10 to 100 because the child
        // has no fixed size and no side margins.
        EXPECT_EQ(first->getRect(), Rect(0, 8, 100, 10));
        EXPECT_EQ(hidden->getRect(), Rect(70, 70, 5, 5));
        EXPECT_EQ(second->getY(), c.expectedSecondY);
    }
}

TEST_F(BoxLayout, BottomUpStacksFromTheLastChildOnePixelAboveTheBottom)
{
    auto parent = makeParent(Rect(0, 0, 100, 100));
    parent->setPaddingBottom(4);
    auto layout = attach<UIVerticalLayout>(parent);
    auto first = makeChild(parent, Rect(0, 0, 10, 10));
    auto last = makeChild(parent, Rect(0, 0, 10, 20));
    last->setMarginBottom(3);
    last->setMarginTop(1);
    layout->setSpacing(2);
    layout->setAlignBottom(true);
    EXPECT_TRUE(layout->isAlignBottom());

    // Padding rectangle bottom 95: the last child ends at 95 - 3 - 1.
    EXPECT_EQ(last->getRect().y2, 91);
    // Both ends are inclusive, so a 20-pixel child ending at 91 starts at 91 - 20 + 1 = 72.
    EXPECT_EQ(last->getY(), 72);
    // Then up by its top margin and the spacing: p = 72 - 1 - 2 = 69, the first child's top 69 - 10.
    EXPECT_EQ(first->getRect().y2, 68);
    EXPECT_EQ(first->getY(), 59);
}

TEST_F(BoxLayout, ParentVirtualOffsetShiftsEveryChild)
{
    auto parent = makeParent(Rect(0, 0, 100, 100));
    auto layout = attach<UIVerticalLayout>(parent);
    auto child = makeChild(parent);
    // The offset is subtracted from the positions, so a positive one moves the children left and
    // up; their size is unaffected.
    parent->setVirtualOffset(Point(3, 7));
    layout->update();
    EXPECT_EQ(child->getRect(), Rect(-3, -7, 100, 10));
}

// The horizontal layout mirrors the vertical one; its fixed-size children follow their top,
// bottom or centre alignment.
TEST_F(BoxLayout, HorizontalPlacesFixedChildrenByTheirVerticalAlignment)
{
    struct Case
    {
        const char* name;
        bool fixedSize;
        Fw::AlignmentFlag align;
        // Stretched: the height is 50 - 4 - 6 = 40 and y is 10 + 10 / 2 = 15. Top: 10 + 4 = 14.
        // Bottom: 59 - 6 - 20 = 33, so the child's last row is 52, one pixel above the margin.
        // Centred: 10 + (50 - 4 - 6 - 20) / 2 = 20.
        int expectedY, expectedHeight;
    };
    // Padding rectangle y 10..59 (50 high); margins top 4, bottom 6; the child is 20 high.
    const Case cases[] = {
        {"stretched", false, Fw::AlignmentFlag::Center, 15, 40},
        {"fixed, top", true, Fw::AlignmentFlag::TopLeft, 14, 20},
        {"fixed, bottom", true, Fw::AlignmentFlag::Bottom, 33, 20},
        {"fixed, centred", true, Fw::AlignmentFlag::Center, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = makeParent(Rect(0, 0, 200, 60));
        parent->setPaddingTop(10);
        auto layout = attach<UIHorizontalLayout>(parent);
        auto child = makeWidget(Rect(0, 0, 30, 20));
        child->setMarginTop(4);
        child->setMarginBottom(6);
        child->setFixedSize(c.fixedSize);
        child->setTextAlign(c.align);
        parent->addChild(child);
        EXPECT_EQ(child->getY(), c.expectedY);
        EXPECT_EQ(child->getHeight(), c.expectedHeight);
        EXPECT_EQ(child->getRect().width(), 30);
    }
}

TEST_F(BoxLayout, HorizontalStacksBothWays)
{
    auto parent = makeParent(Rect(0, 0, 100, 20));
    auto layout = attach<UIHorizontalLayout>(parent);
    auto first = makeChild(parent, Rect(0, 0, 10, 5));
    first->setMarginLeft(2);
    first->setMarginRight(3);
    auto second = makeChild(parent, Rect(0, 0, 20, 5));
    layout->setSpacing(1);
    EXPECT_EQ(first->getX(), 2);
    EXPECT_EQ(second->getX(), 2 + 10 + 3 + 1);

    layout->setAlignRight(true);
    // Aligned right, the last child takes the right edge and ends one pixel before the parent's
    // last column, 99; its 20 pixels then start at 98 - 20 + 1 = 79.
    EXPECT_EQ(second->getRect().x2, 99 - 1);
    EXPECT_EQ(second->getX(), 79);
    // p = 79 - 0 - 1 = 78; the first child ends at 78 - 3 - 1.
    EXPECT_EQ(first->getRect().x2, 74);
}

// The parent is resized at the end of the poll, to paddings + content - spacing; with nothing
// visible that is the paddings less the spacing. The resize's own pass changes nothing.
TEST_F(BoxLayout, FitChildrenResizesTheParentAfterThePoll)
{
    struct Case
    {
        const char* name;
        bool visible;
        // Two children give 39: the spacing is added after both of them and taken off once at the
        // end. With none visible that subtraction still happens, leaving 1.
        int expectedHeight;
    };
    for (const Case c :
         {Case{"two children", true, 2 + 3 + (10 + 4) + (20 + 4) - 4}, Case{"nothing visible", false, 2 + 3 - 4}}) {
        SCOPED_TRACE(c.name);
        auto parent = makeParent(Rect(5, 6, 50, 100));
        parent->setPaddingTop(2);
        parent->setPaddingBottom(3);
        auto layout = attach<UIVerticalLayout>(parent);
        makeChild(parent, Rect(0, 0, 10, 10))->setVisible(c.visible);
        makeChild(parent, Rect(0, 0, 10, 20))->setVisible(c.visible);
        layout->setSpacing(4);
        layout->setFitChildren(true);
        // Turning the option on only queues the resize, so the height is untouched until the poll.
        EXPECT_EQ(parent->getHeight(), 100);

        g_dispatcher.poll();
        EXPECT_EQ(parent->getRect(), Rect(5, 6, 50, c.expectedHeight));
        // The second poll must find nothing left to do. If the resize queued another pass, the
        // count would rise here, and the layout could keep resizing its parent on every poll.
        const int passes = parent->passes;
        g_dispatcher.poll();
        EXPECT_EQ(parent->getRect(), Rect(5, 6, 50, c.expectedHeight));
        EXPECT_EQ(parent->passes, passes);
    }
}

TEST_F(BoxLayout, HorizontalFitChildrenResizesTheWidth)
{
    auto parent = makeParent(Rect(0, 0, 300, 10));
    parent->setPaddingLeft(1);
    auto layout = attach<UIHorizontalLayout>(parent);
    makeChild(parent, Rect(0, 0, 10, 5))->setMarginRight(2);
    makeChild(parent, Rect(0, 0, 7, 5));
    layout->setFitChildren(true);
    g_dispatcher.poll();
    // Left padding 1, the first child with its right margin 10 + 2, then 7, with no spacing set:
    // 20. The height stays 10.
    EXPECT_EQ(parent->getRect(), Rect(0, 0, 1 + 12 + 7, 10));
}

// Keys run in node order; the box keys first, then each layout's own; spacing keeps 8 bits.
TEST_F(BoxLayout, StyleKeysAreApplied)
{
    auto parent = makeParent(Rect(0, 0, 100, 100));
    auto layout = attach<UIVerticalLayout>(parent);
    makeChild(parent, Rect(0, 0, 10, 10));
    auto second = makeChild(parent, Rect(0, 0, 10, 10));
    layout->applyStyle(layoutNode("spacing", "200"));
    // Kept in 8 signed bits, 200 becomes 200 - 256 = -56, which pulls the second child up to -46.
    EXPECT_EQ(second->getY(), 10 - 56);

    layout->applyStyle(layoutNode("align-bottom", "true"));
    EXPECT_TRUE(layout->isAlignBottom());
    // The last child is placed first when stacking upwards, so the spacing of -56 still in force
    // does not affect it: 99 - 1 = 98.
    EXPECT_EQ(second->getRect().y2, 98);

    auto row = makeParent(Rect(0, 0, 100, 10));
    auto horizontal = attach<UIHorizontalLayout>(row);
    auto cell = makeChild(row, Rect(0, 0, 10, 5));
    horizontal->applyStyle(layoutNode("align-right", "true"));
    EXPECT_EQ(cell->getRect().x2, 98);

    EXPECT_THROW(layout->applyStyle(layoutNode("fit-children", "maybe")), stdext::exception);
}

namespace {

// Asks its layout for three more passes from inside the first one.
struct ReentrantWidget : CountingWidget
{
    void onLayoutUpdate() override
    {
        CountingWidget::onLayoutUpdate();
        // Only the first pass makes requests; otherwise the deferred pass would ask for another
        // one and the count would grow with each poll.
        if (passes != 1)
            return;
        for (int i = 0; i < 3; ++i) {
            // Accumulated with &=, so a single false reading sticks; the flag therefore has to
            // start out true.
            insidePass &= getLayout()->isUpdating();
            getLayout()->update();
        }
    }
    bool insidePass = true;
};

} // namespace

TEST_F(BoxLayout, RequestsDuringAPassBecomeOneDeferredPass)
{
    g_lua.registerClass<ReentrantWidget, UIWidget>();
    auto host = std::make_shared<ReentrantWidget>();
    host->setRect(Rect(0, 0, 99, 99));
    auto layout = std::make_shared<UIVerticalLayout>(host);
    host->setLayout(layout);
    layout->update();
    // A nested update() must return without running a pass, or the count would already be above 1
    // here.
    EXPECT_EQ(host->passes, 1);
    EXPECT_TRUE(host->insidePass);
    EXPECT_FALSE(layout->isUpdating());
    g_dispatcher.poll();
    EXPECT_EQ(host->passes, 2);
    g_dispatcher.poll();
    EXPECT_EQ(host->passes, 2);
    host->destroy();
}

TEST_F(BoxLayout, UpdateLaterRunsOncePerPoll)
{
    auto parent = makeParent(Rect(0, 0, 99, 99));
    auto layout = attach<UIVerticalLayout>(parent);
    // Runs whatever the setup queued before the counter is cleared, so that only the two requests
    // below are counted.
    g_dispatcher.poll();
    parent->passes = 0;
    layout->updateLater();
    layout->updateLater();
    EXPECT_EQ(parent->passes, 0);
    g_dispatcher.poll();
    EXPECT_EQ(parent->passes, 1);
}

TEST_F(BoxLayout, SuspensionsNestAndNeverGoBelowZero)
{
    auto parent = makeParent(Rect(0, 0, 99, 99));
    auto layout = attach<UIVerticalLayout>(parent);
    g_dispatcher.poll();
    parent->passes = 0;

    // An enable with no matching disable must leave the depth at 0. If it fell to -1, the two
    // disables and one enable below would end at 0, and updates would be on where the test expects
    // them off.
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    layout->disableUpdates();
    layout->disableUpdates();
    layout->update();
    layout->updateLater();
    // The depth goes from 2 to 1, so updates are still suspended and the next update() is dropped
    // as well.
    layout->enableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    layout->update();
    g_dispatcher.poll();
    EXPECT_EQ(parent->passes, 0);

    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    // Nothing requested while suspended was remembered.
    g_dispatcher.poll();
    EXPECT_EQ(parent->passes, 0);
    layout->update();
    EXPECT_EQ(parent->passes, 1);
}

TEST_F(BoxLayout, WithoutParentNothingRuns)
{
    auto layout = std::make_shared<UIVerticalLayout>(nullptr);
    layout->update();
    layout->updateLater();
    layout->setSpacing(3);
    EXPECT_FALSE(layout->isUpdating());
    EXPECT_EQ(layout->getParentWidget(), nullptr);
    // Polling shows that the updateLater() request above does no harm with no parent to lay out.
    g_dispatcher.poll();
}

// A widget whose own pass handler destroys it lets go of its layout in the middle of the pass;
// the layout lives on until the pass has ended.
TEST_F(BoxLayout, LayoutOutlivesAPassThatDestroysItsWidget)
{
    struct SelfDestroying : CountingWidget
    {
        void onLayoutUpdate() override
        {
            // Counts the pass before destroy(), so the test can tell that exactly one pass reached
            // the widget.
            CountingWidget::onLayoutUpdate();
            destroy();
        }
    };
    g_lua.registerClass<SelfDestroying, CountingWidget>();
    using Probe = PassProbeLayout<UIVerticalLayout>;
    // The counter is static and outlives a single test, so it is cleared before use.
    Probe::diedMidPass = 0;
    auto parent = std::make_shared<SelfDestroying>();
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setLayout(std::make_shared<Probe>(parent));
    // Held weakly so that the test does not itself keep the layout alive, which would hide an
    // early destruction and make the expiry check at the end fail.
    std::weak_ptr<UILayout> layout = parent->getLayout();

    parent->addChild(makeWidget());
    EXPECT_TRUE(parent->isDestroyed());
    EXPECT_EQ(parent->passes, 1);
    EXPECT_EQ(Probe::diedMidPass, 0);
    // The deferred pass the child's placement asked for held the layout until now.
    g_dispatcher.poll();
    EXPECT_TRUE(layout.expired());
}
