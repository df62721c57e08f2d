#include "tests/engine/ui/HtmlLayoutFixture.h"
#include "tests/engine/ui/StyleFixture.h"

#include <functional>

namespace {

using HtmlPositions = HtmlLayoutFixture;

// "width height | margins left right top bottom" of the widget, with the sizes the size task
// resolved (the anchors that place the widget afterwards may stretch its rectangle) or, for a size
// it never resolved, the current one.
std::string box(const UIWidgetPtr& widget)
{
    const auto size = [](const Dimension& dimension, int current) {
        return dimension.resolved >= 0 ? dimension.resolved : current;
    };
    return fmt::format("{} {} | {} {} {} {}", size(widget->getWidthDimension(), widget->getWidth()),
                       size(widget->getHeightDimension(), widget->getHeight()), widget->getMarginLeft(),
                       widget->getMarginRight(), widget->getMarginTop(), widget->getMarginBottom());
}

// An absolute widget in a relatively positioned block of the given width and a height of 100: its
// offsets become its size and margins in the size task.
TEST_F(HtmlPositions, OffsetsResolveAgainstTheContainingBlock)
{
    struct Case
    {
        const char* name;
        int containerWidth;
        std::function<void(TaskWidget&)> setUp;
        const char* box;
    };
    const auto autoWidth = [](TaskWidget& w) { w.setWidth("auto"); };
    const Case cases[] = {
        {"left and right leave an auto width the rest", 200,
         [&](TaskWidget& w) {
             autoWidth(w);
             w.setPositions("left", "10px");
             w.setPositions("right", "20px");
         },
         "170 10 | 10 20 0 0"},
        {"a percent left of a fixed width", 300,
         [](TaskWidget& w) {
             w.setWidth("50");
             w.setPositions("left", "10%");
         },
         "50 10 | 30 0 0 0"},
        {"no offsets: the top-left corner without margins", 200,
         [](TaskWidget& w) {
             w.setWidth("50");
             w.setMargin(7);
             w.scheduleHtmlTask(PropHtmlSizeTask);
         },
         "50 10 | 0 0 0 0"},
        {"33% of 100", 100, [](TaskWidget& w) { w.setPositions("left", "33%"); }, "0 10 | 33 0 0 0"},
        {"50% of 101 rounds half away from zero", 101, [](TaskWidget& w) { w.setPositions("left", "50%"); },
         "0 10 | 51 0 0 0"},
        {"a maximum width clamps and moves the right side", 200,
         [&](TaskWidget& w) {
             autoWidth(w);
             w.setMaxSize(Size(100, -1));
             w.setPositions("left", "10px");
             w.setPositions("right", "20px");
         },
         "100 10 | 10 90 0 0"},
        {"a minimum width clamps and moves the right side", 200,
         [&](TaskWidget& w) {
             autoWidth(w);
             w.setMinSize(Size(180, -1));
             w.setPositions("left", "10px");
             w.setPositions("right", "20px");
         },
         "180 10 | 10 10 0 0"},
        {"an em offset is set and resolves to 0", 200,
         [&](TaskWidget& w) {
             autoWidth(w);
             w.setPositions("left", "2em");
             w.setPositions("right", "20px");
         },
         "180 10 | 0 20 0 0"},
        {"top and bottom leave an auto height the rest", 200,
         [](TaskWidget& w) {
             w.setHeight("auto");
             w.setPositions("top", "5px");
             w.setPositions("bottom", "10%");
         },
         "0 85 | 0 0 5 10"},
        {"only the four sides are read, as written", 200,
         [](TaskWidget& w) {
             w.setPositions("Left", "10px");
             w.setPositions("start", "10px");
         },
         "0 10 | 0 0 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto container = child("container", DisplayType::Block, c.containerWidth, 100);
        container->forcePositioning(2);
        const auto widget = child("absolute", DisplayType::Block, 0, 10, container);
        widget->forcePositioning(1);
        c.setUp(*widget);
        g_dispatcher.poll();
        EXPECT_EQ(box(widget), c.box);
        container->destroy();
    }
}

// Each of "position" and the offset keys queues the size task, so the offsets reach the margins
// whatever order the keys come in; a widget of fixed size has nothing else that queues it.
TEST_F(HtmlPositions, OffsetsFromStyleKeysAloneReachTheMargins)
{
    const char* const styles[] = {"Panel\n  position: absolute\n  left: 10px\n  top: 4px\n",
                                  "Panel\n  left: 10px\n  top: 4px\n  position: absolute\n"};
    for (const char* style : styles) {
        SCOPED_TRACE(style);
        const auto container = child("container", DisplayType::Block, 200, 100);
        container->forcePositioning(2);
        const auto widget = child("absolute", DisplayType::Block, 0, 0, container);
        widget->setWidth("50");
        widget->setHeight("20");
        g_dispatcher.poll();
        widget->applyStyle(parseStyle(style));
        g_dispatcher.poll();
        EXPECT_EQ(box(widget), "50 20 | 10 0 4 0");
        container->destroy();
    }
}

} // namespace
