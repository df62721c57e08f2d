// Positioned widgets of an HTML document: the CSS offsets of an absolutely positioned widget turned
// into its size and margins inside its containing block, and the overflow mode, whose scrolling
// value gives the widget a vertical scroll bar beside it. Runs on the thread that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/script/LuaEvents.h"
#include "engine/ui/UIManager.h"

#include <cmath>

namespace {

bool isSet(const Dimension& offset)
{
    return offset.unit != Unit::Auto;
}

// An offset in pixels: percentages of the containing size rounded half away from zero; units
// other than px and percent resolve to 0.
int resolveOffset(const Dimension& offset, int base)
{
    if (offset.unit == Unit::Px)
        return offset.value;
    if (offset.unit == Unit::Percent)
        return static_cast<int>(std::lround(offset.value / 100.0 * base));
    return 0;
}

bool sizedFromContent(Unit unit)
{
    return unit == Unit::Auto || unit == Unit::FitContent;
}

// One axis of an absolute widget: its start and end offsets, the size they leave it, and the
// limits that clamp it.
struct Axis
{
    bool startSet;
    bool endSet;
    int start;
    int end;
    int containing;
    int startPadding;
    int marginStart;
    int marginEnd;
    int minimum;
    int maximum;
};

// Settles the size (through `resize`, which resolves it for this flush) and the derived offset of
// one axis; `size` is the current size and `content` measures the content when it is asked for.
template<typename Resize, typename Measure>
void settleAxis(Axis& axis, int size, Unit unit, const Resize& resize, const Measure& content)
{
    const auto endFrom = [&axis](int width) {
        return axis.containing - axis.start - std::max(0, width) - axis.marginStart - axis.marginEnd;
    };
    const auto startFrom = [&axis](int width) {
        return axis.containing - axis.end - std::max(0, width) - axis.marginStart - axis.marginEnd;
    };
    if (axis.startSet && axis.endSet) {
        if (sizedFromContent(unit)) {
            size = std::max(0, axis.containing - axis.start - axis.end - axis.marginStart - axis.marginEnd);
            resize(size);
        } else {
            axis.end = endFrom(size);
        }
    } else {
        if (sizedFromContent(unit)) {
            size = std::max(0, content());
            resize(size);
        }
        if (axis.startSet) {
            axis.end = endFrom(size);
        } else if (axis.endSet) {
            axis.start = startFrom(size);
        } else {
            axis.start = axis.startPadding;
            axis.end = endFrom(size);
        }
    }
    if (axis.minimum <= 0 && axis.maximum <= 0)
        return;
    int target = std::max(size, axis.minimum > 0 ? axis.minimum : 0);
    if (axis.maximum > 0)
        target = std::min(target, axis.maximum);
    if (target == size)
        return;
    resize(target);
    if (axis.startSet)
        axis.end = endFrom(target);
    else
        axis.start = startFrom(target);
}

} // namespace

void UIWidget::applyAbsoluteOffsets()
{
    const UIWidgetPtr container = getVirtualParent();
    if (!container)
        return;
    const UIWidgetPtr self = selfPointer();
    container->updateSize();

    const int containerWidth = std::max(0, container->getWidth());
    const int containerHeight = std::max(0, container->getHeight());
    const int* padding = container->m_padding;
    const bool leftSet = isSet(m_offsetLeft);
    const bool rightSet = isSet(m_offsetRight);
    const bool topSet = isSet(m_offsetTop);
    const bool bottomSet = isSet(m_offsetBottom);
    const int containingWidth = leftSet || rightSet ? containerWidth : containerWidth + padding[3] + padding[1];
    const int containingHeight = topSet || bottomSet ? containerHeight : containerHeight + padding[0] + padding[2];

    Axis horizontal{leftSet,
                    rightSet,
                    leftSet ? resolveOffset(m_offsetLeft, containingWidth) : padding[3],
                    rightSet ? resolveOffset(m_offsetRight, containingWidth) : padding[1],
                    containingWidth,
                    padding[3],
                    m_margin[3],
                    m_margin[1],
                    getMinWidth(),
                    getMaxWidth()};
    Axis vertical{topSet,
                  bottomSet,
                  topSet ? resolveOffset(m_offsetTop, containingHeight) : padding[0],
                  bottomSet ? resolveOffset(m_offsetBottom, containingHeight) : padding[2],
                  containingHeight,
                  padding[0],
                  m_margin[0],
                  m_margin[2],
                  getMinHeight(),
                  getMaxHeight()};

    // The content is measured once, for whichever axis asks first.
    bool measured = false;
    int contentWidth = 0;
    int contentHeight = 0;
    const auto measure = [&] {
        if (!measured) {
            measured = true;
            applyFitContentRecursive(*this, contentWidth, contentHeight);
        }
    };
    const auto current = [](int size, int16_t resolved) { return size < 0 ? resolved : size; };
    settleAxis(
        horizontal, current(getWidth(), m_widthDimension.resolved), m_widthDimension.unit,
        [this](int width) { resolveWidth(width); },
        [&] {
            measure();
            return contentWidth;
        });
    settleAxis(
        vertical, current(getHeight(), m_heightDimension.resolved), m_heightDimension.unit,
        [this](int height) { resolveHeight(height); },
        [&] {
            measure();
            return contentHeight;
        });

    // Margins: top, right, bottom, left; only the sides that are set carry their offsets.
    const int margins[4] = {topSet ? std::max(0, vertical.start) : 0, rightSet ? std::max(0, horizontal.end) : 0,
                            bottomSet ? std::max(0, vertical.end) : 0, leftSet ? std::max(0, horizontal.start) : 0};
    m_marginLeftAuto = false;
    m_marginRightAuto = false;
    for (int side = 0; side < 4; ++side) {
        if (m_margin[side] == margins[side])
            continue;
        m_margin[side] = margins[side];
        updateParentLayout();
    }
}

void UIWidget::setOverflow(OverflowType overflow)
{
    if (overflow == m_overflow)
        return;
    m_overflow = overflow;
    if (overflow != OverflowType::Scroll || !m_parent)
        return;
    // The scripts called below may release the widget and change its parent's children.
    const UIWidgetPtr self = selfPointer();
    const UIWidgetPtr parent = m_parent;
    const UIWidgetPtr scrollBar = g_ui.createWidget("VerticalScrollBar", nullptr);
    if (!scrollBar)
        return;
    scrollBar->setDisplay(m_display);
    scrollBar->m_htmlFlow = false;
    parent->insertChild(parent->getChildIndex(self) + 1, scrollBar);
    callLuaField("setVerticalScrollBar", scrollBar);
    scrollBar->addAnchor(Fw::AnchorEdge::Top, m_id, Fw::AnchorEdge::Top);
    scrollBar->addAnchor(Fw::AnchorEdge::Right, m_id, Fw::AnchorEdge::Right);
    scrollBar->addAnchor(Fw::AnchorEdge::Bottom, m_id, Fw::AnchorEdge::Bottom);
    scrollBar->callLuaField("setStep", 48);
    scrollBar->callLuaField("setPixelsScroll", true);
}
