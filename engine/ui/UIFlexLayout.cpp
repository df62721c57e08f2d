// The flex layout: items measured, sorted by order, broken into lines, grown or shrunk, aligned on
// both axes, then sized and offset. Sizes and positions are worked out in doubles and rounded half
// away from zero only when they are applied.
#include "engine/ui/UIFlexLayout.h"

#include "engine/ui/UILayout.h"
#include "engine/ui/UIWidget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Number of layout calls now on the stack, raised and lowered by DepthGuard alone. It is one plain
// counter for all containers, so the layout must stay on one thread.
int s_flexDepth = 0;

// The m_positioning value that takes a child out of the flow: layout() makes no item for it and
// hands it to finishAbsoluteChildren instead.
constexpr uint8_t kAbsolute = 1;
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Working record of one item for one layout call. The gathering loop fills it, growLine and
// shrinkLine change mainSize, placeMain and placeCross set the positions, and the placing block
// writes the rounded results to the widget. Main means width in a row and height in a column,
// cross the other one.
struct FlexItemData
{
    // Not owned: the pointer stays valid because layout() holds all the children until it returns.
    UIWidget* item = nullptr;
    int index = 0;
    int order = 0;
    double grow = 0.0;
    double shrink = 0.0;
    FlexBasis basis;
    AlignSelf alignSelf = AlignSelf::Auto;
    // The size before minimum and maximum are applied. shrinkLine weighs items by this value, not
    // by the clamped mainSize.
    double flexBase = 0.0;
    double mainSize = 0.0;
    double minMain = 0.0;
    double maxMain = kInfinite;
    double crossBase = 0.0;
    double minCross = 0.0;
    double maxCross = kInfinite;
    double marginMainStart = 0.0;
    double marginMainEnd = 0.0;
    double marginCrossStart = 0.0;
    double marginCrossEnd = 0.0;
    bool autoMainStart = false;
    bool autoMainEnd = false;
    double mainPos = 0.0;
    double crossPos = 0.0;
    double crossSize = 0.0;
    // Set once the item reaches a limit, and never cleared, since the records live for one call
    // only.
    bool frozen = false;

    double outerMain() const { return marginMainStart + mainSize + marginMainEnd; }
    double outerCross() const { return marginCrossStart + crossSize + marginCrossEnd; }
};

// A line is the run of items [begin, end) of the sorted item list.
struct FlexLine
{
    // Indexes into the item list, so the list must not be sorted or changed once lines exist.
    size_t begin = 0;
    size_t end = 0;
    // Starts as the largest outerCross of the line's items. A single unwrapped line may then take
    // the whole cross space, and placeLines may stretch it further.
    double crossSize = 0.0;
    double usedMain = 0.0;
    double position = 0.0;
};

// Lowers the depth on every way out of a call, failures included.
struct DepthGuard
{
    // Copying is ruled out below because a copy would lower the depth a second time without having
    // raised it.
    DepthGuard() { ++s_flexDepth; }
    ~DepthGuard() { --s_flexDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// A factor as the layout uses it: at least 0; a factor that is not finite counts as 0, since it
// would turn every shared length into not-a-number.
double factor(float value)
{
    return std::isfinite(value) && value > 0.0f ? value : 0.0;
}

// Rounded half away from zero; lengths that are not finite count as 0 and the rest stay well inside
// the range of a rectangle's coordinates.
int roundLength(double value)
{
    // Tested before the cast, because clamp lets not-a-number through and converting that to int
    // is undefined.
    if (!std::isfinite(value))
        return 0;
    constexpr double limit = 1 << 30;
    return static_cast<int>(std::round(std::clamp(value, -limit, limit)));
}

bool isPercentOrAuto(Unit unit)
{
    return unit == Unit::Auto || unit == Unit::FitContent || unit == Unit::Percent;
}

void rearm(Dimension& dimension)
{
    // Other units, such as px, keep their state.
    if (!isPercentOrAuto(dimension.unit))
        return;
    dimension.rearm();
}

// A length from a dimension: px (at least 0) as given, percent of the inner size when that is known,
// otherwise the widget's current size.
double preferredLength(const Dimension& dimension, int innerSize, int currentSize)
{
    // A px value below 0 falls through to the current size, as does a percent whose result is
    // below 0. A percent without a known inner size gives 0 instead. For example, 50 percent of an
    // inner size of 300 gives 150.
    if (dimension.unit == Unit::Px && dimension.value >= 0)
        return dimension.value;
    if (dimension.unit == Unit::Percent) {
        if (innerSize <= 0)
            return 0.0;
        const double length = dimension.value * static_cast<double>(innerSize) / 100.0;
        if (length >= 0.0)
            return length;
    }
    return currentSize;
}

// A size limit of the widget: a maximum of 0 or less is no limit, a minimum below 0 none either.
double minimumOf(int minimum)
{
    return std::max(0, minimum);
}

double maximumOf(int maximum)
{
    // Infinity stands for no limit, so callers can pass the result straight to std::min.
    return maximum > 0 ? maximum : kInfinite;
}

AlignSelf effectiveAlignment(AlignSelf self, AlignItems items)
{
    // The item's own value wins; only Auto looks at the container. Container values not named
    // below end up as Stretch.
    if (self != AlignSelf::Auto)
        return self;
    switch (items) {
    case AlignItems::FlexStart:
        return AlignSelf::FlexStart;
    case AlignItems::FlexEnd:
        return AlignSelf::FlexEnd;
    case AlignItems::Center:
        return AlignSelf::Center;
    case AlignItems::Baseline:
        return AlignSelf::Baseline;
    default:
        return AlignSelf::Stretch;
    }
}

// Grows the unfrozen items of a line by their grow factors until the free space is used up or
// every item that could take more has reached its maximum.
void growLine(std::vector<FlexItemData>& items, const FlexLine& line, double free)
{
    // Example: 100 free, two items of 50 with factors 1 and 3, the second limited to 100. The
    // share is 25, so the first grows to 75; the second would reach 125, stops at 100 and freezes.
    // The 25 left over go to the first in the next round, which ends at 100.
    double remaining = free;
    while (true) {
        double total = 0.0;
        for (size_t index = line.begin; index < line.end; ++index)
            if (!items[index].frozen)
                total += items[index].grow;
        if (remaining <= 0.1 || total <= 0.0)
            return;
        const double share = remaining / total;
        bool froze = false;
        for (size_t index = line.begin; index < line.end; ++index) {
            FlexItemData& data = items[index];
            if (data.frozen)
                continue;
            double delta = data.grow * share;
            if (std::isfinite(data.maxMain) && data.maxMain > 0.0 && data.mainSize + delta > data.maxMain) {
                delta = data.maxMain - data.mainSize;
                data.frozen = true;
                froze = true;
            }
            data.mainSize += delta;
            remaining -= delta;
            if (remaining <= 0.1)
                break;
        }
        // Another round is needed only when an item froze and left part of its share. Each repeat
        // freezes at least one more item, so the loop ends.
        if (!froze || remaining <= 0.1)
            return;
    }
}

// Shrinks the unfrozen items of a line in proportion to shrink factor times base size until the
// overflow is gone or every item that could give has reached its minimum.
void shrinkLine(std::vector<FlexItemData>& items, const FlexLine& line, double free)
{
    // Example: 60 too much, bases 100 and 200, factors 1. The ratio is 60 / 300 = 0.2, so they
    // give 20 and 40. If the second has a minimum of 180, it gives only 20 and freezes, and the
    // next round takes the other 20 from the first, leaving 60 and 180.
    double need = -free;
    while (true) {
        double total = 0.0;
        for (size_t index = line.begin; index < line.end; ++index)
            if (!items[index].frozen)
                total += items[index].shrink * items[index].flexBase;
        // Also guards the division below: items with a factor or base size of 0 carry no weight
        // and cannot give anything.
        if (total <= 0.0)
            return;
        const double ratio = need / total;
        bool froze = false;
        for (size_t index = line.begin; index < line.end; ++index) {
            FlexItemData& data = items[index];
            if (data.frozen)
                continue;
            double delta = data.shrink * data.flexBase * ratio;
            if (data.mainSize - delta < data.minMain) {
                delta = data.mainSize - data.minMain;
                data.frozen = true;
                froze = true;
            }
            data.mainSize -= delta;
            need -= delta;
            if (need <= 0.1)
                break;
        }
        if (!froze || need <= 0.1)
            return;
    }
}

double usedMainOf(const std::vector<FlexItemData>& items, const FlexLine& line, double gap)
{
    double used = 0.0;
    for (size_t index = line.begin; index < line.end; ++index)
        used += items[index].outerMain();
    // Gaps lie between items only: three items of 50 with a gap of 10 use 170. The test also keeps
    // the unsigned count from wrapping below zero.
    if (line.end - line.begin > 1)
        used += gap * static_cast<double>(line.end - line.begin - 1);
    return used;
}

// Places the items of a line along the main axis by justify-content; reverse directions pack them
// against the main end, keeping their order along the axis.
void placeMain(std::vector<FlexItemData>& items, FlexLine& line, JustifyContent justify, double availableMain,
               double gap, bool reverse)
{
    // Measured again here because growing, shrinking and auto margins have changed the items since
    // the caller's own sum. When those took all the free space, justify-content has nothing left
    // to share out.
    line.usedMain = usedMainOf(items, line, gap);
    const double free = availableMain - line.usedMain;
    // The spacing cases use this value, so an overflowing line keeps its plain gap. FlexEnd and
    // Center use the signed one: with 20 too much, Center starts at -10 and the line sticks out
    // equally on both sides.
    const double positiveFree = std::max(0.0, free);
    const double count = static_cast<double>(line.end - line.begin);
    double first = 0.0;
    double distance = gap;
    switch (justify) {
    case JustifyContent::FlexEnd:
        first = free;
        break;
    case JustifyContent::Center:
        first = free * 0.5;
        break;
    case JustifyContent::SpaceBetween:
        // A lone item has no gap to widen, and count - 1 would be a division by zero. With three
        // items, 60 free and a gap of 10, the distance is 60 / 2 + 10 = 40.
        if (line.end - line.begin > 1)
            distance = positiveFree / (count - 1) + gap;
        break;
    case JustifyContent::SpaceAround:
        distance = positiveFree / count + gap;
        first = distance * 0.5;
        break;
    case JustifyContent::SpaceEvenly:
        distance = positiveFree / (count + 1) + gap;
        first = distance;
        break;
    default:
        break;
    }
    if (!reverse) {
        double position = first;
        for (size_t index = line.begin; index < line.end; ++index) {
            FlexItemData& data = items[index];
            data.mainPos = position + data.marginMainStart;
            position = data.mainPos + data.mainSize + data.marginMainEnd + distance;
        }
        return;
    }
    double position = availableMain - first;
    // The test compares before it lowers the index, so the unsigned value cannot pass below the
    // start of the line, even when that is 0.
    for (size_t index = line.end; index-- > line.begin;) {
        FlexItemData& data = items[index];
        data.mainPos = position - data.marginMainStart - data.mainSize;
        position = data.mainPos - data.marginMainEnd - distance;
    }
}

// Gives the lines their cross positions (and sizes, when stretched) by align-content.
void placeLines(std::vector<FlexLine>& lines, AlignContent align, double crossSpace, double gap, bool wrapReverse)
{
    double usedCross = 0.0;
    for (const FlexLine& line : lines)
        usedCross += line.crossSize;
    const double count = static_cast<double>(lines.size());
    usedCross += gap * (count - 1);
    const double free = crossSpace - usedCross;
    const double positiveFree = std::max(0.0, free);
    double first = 0.0;
    switch (align) {
    case AlignContent::Stretch:
        // Every line gets the same extra, whatever its size: two lines of 30 in a space of 100
        // without a gap become 50 each. An overflow leaves them as they are, since only positive
        // space is shared.
        for (FlexLine& line : lines)
            line.crossSize += positiveFree / count;
        break;
    case AlignContent::FlexEnd:
        first = free;
        break;
    case AlignContent::Center:
        first = free * 0.5;
        break;
    case AlignContent::SpaceBetween:
        if (lines.size() > 1)
            gap += positiveFree / (count - 1);
        break;
    case AlignContent::SpaceAround:
        gap += positiveFree / count;
        first = gap * 0.5;
        break;
    case AlignContent::SpaceEvenly:
        gap += positiveFree / (count + 1);
        first = gap;
        break;
    default:
        break;
    }
    double position = first;
    const auto place = [&](FlexLine& line) {
        line.position = position;
        position += line.crossSize + gap;
    };
    // Wrap-reverse hands out positions from the last line to the first, so the last line lies at
    // the cross start. The item list itself is not reordered.
    if (wrapReverse)
        std::for_each(lines.rbegin(), lines.rend(), place);
    else
        std::for_each(lines.begin(), lines.end(), place);
}

void placeCross(FlexItemData& data, const FlexLine& line, AlignItems alignItems)
{
    const double start = line.position;
    const double size = line.crossSize;
    // What the line leaves the item after its margins. The cases below FlexStart, FlexEnd and
    // Center cut a larger item down to it, while Stretch fills it within the item's limits.
    const double available = std::max(0.0, size - data.marginCrossStart - data.marginCrossEnd);
    switch (effectiveAlignment(data.alignSelf, alignItems)) {
    case AlignSelf::Stretch:
        data.crossSize = std::min(data.maxCross, std::max(data.minCross, available));
        data.crossPos = start + data.marginCrossStart;
        return;
    case AlignSelf::FlexEnd:
        data.crossSize = std::min(available, data.crossSize);
        data.crossPos = start + size - data.marginCrossEnd - data.crossSize;
        return;
    case AlignSelf::Center:
        data.crossSize = std::min(available, data.crossSize);
        // Centers the item together with its margins: in a line at 40 of size 100, an item of 30
        // with a start margin of 10 lands at 40 + 10 + (100 - 30 - 10) / 2 = 80.
        data.crossPos = start + data.marginCrossStart +
                        (size - data.crossSize - data.marginCrossStart - data.marginCrossEnd) * 0.5;
        return;
    default:
        data.crossSize = std::min(available, data.crossSize);
        data.crossPos = start + data.marginCrossStart;
        return;
    }
}

// A container size from its content: the paddings around it, clamped to the limits that are set.
int contentSize(double paddings, double content, int minimum, int maximum)
{
    // A limit below 0 counts as unset. Paddings of 10 and content of 85.5 give 96 before the
    // limits.
    int size = std::max(0, roundLength(paddings + content));
    if (minimum >= 0)
        size = std::max(size, minimum);
    if (maximum >= 0)
        size = std::min(size, maximum);
    return size;
}

} // namespace

int UIFlexLayout::depth()
{
    return s_flexDepth;
}

void UIFlexLayout::rearmSizes(UIWidget& widget)
{
    rearm(widget.m_widthDimension);
    rearm(widget.m_heightDimension);
    // The walk covers the whole subtree, inner flex containers included, which is why nested
    // layout calls need not repeat it.
    for (const UIWidgetPtr& child : widget.m_children)
        rearmSizes(*child);
}

// Every call works out sizes and positions, but only a placing call writes them to the items. A
// nested measuring call stops short of that: its effect is the resized fit-content container,
// whose size the outer call then reads. Scripts may run while items are sized, so the widgets are
// held and the container is checked for destruction before it is used for follow-up work.
void UIFlexLayout::layout(UIWidget& container, bool placeOnly)
{
    // Must be read before the guard is created, which raises the depth and would make every call
    // look nested.
    const bool outermost = s_flexDepth == 0;
    const Size sizeBefore = container.getSize();
    const DepthGuard depth;
    const bool placing = outermost || placeOnly;

    // An absolute container with both opposite offsets set gets its size on that axis from them,
    // so the content must not resize it there.
    const bool absolute = container.m_positioning == kAbsolute;
    const bool pinnedHorizontally =
        absolute && container.m_offsetLeft.unit != Unit::Auto && container.m_offsetRight.unit != Unit::Auto;
    const bool pinnedVertically =
        absolute && container.m_offsetTop.unit != Unit::Auto && container.m_offsetBottom.unit != Unit::Auto;

    const FlexDirection direction = container.m_flexDirection;
    const bool row = direction == FlexDirection::Row || direction == FlexDirection::RowReverse;
    const bool reverse = direction == FlexDirection::RowReverse || direction == FlexDirection::ColumnReverse;
    const double mainGap = row ? container.m_columnGap : container.m_rowGap;
    const double crossGap = row ? container.m_rowGap : container.m_columnGap;
    // Paddings: top, right, bottom, left.
    const int* padding = container.m_padding;
    const int mainStartPadding = row ? padding[3] : padding[0];
    const int mainEndPadding = row ? padding[1] : padding[2];
    const int crossStartPadding = row ? padding[0] : padding[3];
    const int crossEndPadding = row ? padding[2] : padding[1];
    // Can be 0 or less when the paddings use up the container. Percent lengths then count as 0,
    // and the available space is clamped to 0 further down.
    const int innerMain =
        (row ? container.getWidth() : container.getHeight()) - mainStartPadding - mainEndPadding;
    const int innerCross =
        (row ? container.getHeight() : container.getWidth()) - crossStartPadding - crossEndPadding;
    const Dimension& containerMain = row ? container.m_widthDimension : container.m_heightDimension;
    const Dimension& containerCross = row ? container.m_heightDimension : container.m_widthDimension;
    const bool mainPinned = row ? pinnedHorizontally : pinnedVertically;
    const bool crossPinned = row ? pinnedVertically : pinnedHorizontally;

    // The children are held for the whole pass: sizing an item may run scripts that edit the tree.
    const std::vector<UIWidgetPtr> children = container.m_children;
    // Called at the end of the pass, after a fit-content container has been resized from its
    // items, so these children are sized after that change.
    const auto finishAbsoluteChildren = [&children](bool layOut) {
        for (const UIWidgetPtr& child : children) {
            if (!child || child->m_positioning != kAbsolute)
                continue;
            child->updateSize();
            if (layOut)
                child->layoutContent();
        }
    };

    std::vector<FlexItemData> items;
    items.reserve(children.size());
    for (const UIWidgetPtr& child : children) {
        if (!child || child->m_display == DisplayType::None || child->m_positioning == kAbsolute)
            continue;
        // Sizing has to come before the lengths below are read, since auto and fit-content items
        // use their current width and height. The re-arming is left to the outermost call because
        // it already reaches every descendant.
        if (!placeOnly) {
            if (outermost)
                rearmSizes(*child);
            child->updateSize();
        }
        UIWidget& item = *child;
        FlexItemData data;
        data.item = &item;
        data.index = static_cast<int>(items.size());
        data.order = item.m_flexOrder;
        data.grow = factor(item.m_flexGrow);
        data.shrink = factor(item.m_flexShrink);
        data.basis = item.m_flexBasis;
        data.alignSelf = item.m_alignSelf;

        const Dimension& mainDimension = row ? item.m_widthDimension : item.m_heightDimension;
        const Dimension& crossDimension = row ? item.m_heightDimension : item.m_widthDimension;
        const double preferredMain =
            preferredLength(mainDimension, innerMain, row ? item.getWidth() : item.getHeight());
        switch (data.basis.kind) {
        case FlexBasis::Kind::Px:
            data.flexBase = data.basis.value;
            break;
        case FlexBasis::Kind::Percent:
            // A basis of 25 percent in an inner size of 400 gives 100.
            data.flexBase = innerMain > 0 ? data.basis.value * static_cast<double>(innerMain) / 100.0 : 0.0;
            break;
        default:
            data.flexBase = preferredMain;
            break;
        }
        // One such base would spread through the line sums to every item of the line.
        if (!std::isfinite(data.flexBase))
            data.flexBase = 0.0;
        data.minMain = minimumOf(row ? item.getMinWidth() : item.getMinHeight());
        // For these items the size just measured becomes the minimum as well: an auto item
        // measured at 120 has a minimum of at least 120, so shrinkLine freezes it there and takes
        // the overflow from others.
        const bool measured = mainDimension.unit == Unit::Auto || mainDimension.unit == Unit::FitContent;
        const bool basisFromSize =
            data.basis.kind == FlexBasis::Kind::Auto || data.basis.kind == FlexBasis::Kind::Content;
        // Such items do not shrink below their measured size.
        if (measured && basisFromSize)
            data.minMain = std::max(data.minMain, preferredMain);
        data.maxMain = maximumOf(row ? item.getMaxWidth() : item.getMaxHeight());
        // The maximum is applied last and so wins over a larger minimum.
        data.mainSize = std::min(data.maxMain, std::max(data.minMain, data.flexBase));

        data.crossBase = preferredLength(crossDimension, innerCross, row ? item.getHeight() : item.getWidth());
        data.minCross = minimumOf(row ? item.getMinHeight() : item.getMinWidth());
        data.maxCross = maximumOf(row ? item.getMaxHeight() : item.getMaxWidth());
        data.crossSize = std::min(data.maxCross, std::max(data.minCross, data.crossBase));

        // Margins: top, right, bottom, left.
        const int* margin = item.m_margin;
        data.marginMainStart = row ? margin[3] : margin[0];
        data.marginMainEnd = row ? margin[1] : margin[2];
        data.marginCrossStart = row ? margin[0] : margin[3];
        data.marginCrossEnd = row ? margin[2] : margin[1];
        // Only left and right auto margins take part, so in a column both flags stay false.
        data.autoMainStart = row && item.m_marginLeftAuto;
        data.autoMainEnd = row && item.m_marginRightAuto;
        // The reverse branch of placeMain walks back from the main end and subtracts the start
        // margin first. After the swap that is the right or bottom margin, so each margin stays on
        // its own side of the item.
        if (reverse) {
            std::swap(data.marginMainStart, data.marginMainEnd);
            std::swap(data.autoMainStart, data.autoMainEnd);
        }
        items.push_back(data);
    }
    // Returning here also protects the code below, which uses items.size() - 1 and expects every
    // line to hold an item.
    if (items.empty()) {
        finishAbsoluteChildren(false);
        return;
    }

    // Items mostly come in order already, which a stable sort would still copy through its buffer.
    const auto byOrder = [](const FlexItemData& a, const FlexItemData& b) { return a.order < b.order; };
    // The sort has to be stable so that items of equal order keep their child order: orders 0, 1,
    // 0 give first, third, second.
    if (!std::is_sorted(items.begin(), items.end(), byOrder))
        std::stable_sort(items.begin(), items.end(), byOrder);

    const bool mainFromContent = !placeOnly && !mainPinned && containerMain.unit == Unit::FitContent;
    double availableMain = std::max(0, innerMain);
    // The container will take its size from the items, so the available space is exactly their
    // sum. Outer sizes of 50 and 70 with a gap of 10 give 130, which leaves nothing to grow,
    // shrink or wrap.
    if (mainFromContent) {
        availableMain = mainGap * static_cast<double>(items.size() - 1);
        for (const FlexItemData& data : items)
            availableMain += data.outerMain();
    }

    std::vector<FlexLine> lines(1);
    double running = 0.0;
    for (size_t index = 0; index < items.size(); ++index) {
        const double outer = items[index].outerMain();
        // A line takes its first item whatever its size, so an item larger than the container gets
        // a line of its own and no line is left empty. Without available space there is no
        // wrapping.
        if (container.m_flexWrap != FlexWrap::NoWrap && lines.back().end > lines.back().begin && availableMain > 0.0) {
            running += mainGap;
            // Half a pixel of tolerance keeps fractions from breaking a line: three items of 33.4
            // in 100 add up to 100.2 and still fit.
            if (running + outer - 0.5 > availableMain) {
                lines.push_back({index, index});
                running = 0.0;
            }
        }
        lines.back().end = index + 1;
        lines.back().crossSize = std::max(lines.back().crossSize, items[index].outerCross());
        running += outer;
    }

    double contentCross = crossGap * static_cast<double>(lines.size() - 1);
    for (const FlexLine& line : lines)
        contentCross += line.crossSize;
    const bool crossFromContent = !placeOnly && !crossPinned && containerCross.unit == Unit::FitContent;
    double crossSpace = contentCross;
    if (!crossFromContent) {
        crossSpace = std::max(0, innerCross);
        // An unwrapped line fills the container's cross space, so stretch, center and end
        // alignment work against the container and not against the tallest item.
        if (container.m_flexWrap == FlexWrap::NoWrap && lines.size() == 1)
            lines.front().crossSize = crossSpace;
    }

    for (FlexLine& line : lines) {
        const double free = availableMain - usedMainOf(items, line, mainGap);
        int autoMargins = 0;
        for (size_t index = line.begin; index < line.end; ++index)
            autoMargins += int(items[index].autoMainStart) + int(items[index].autoMainEnd);
        // Auto margins come before growing: when a line has any, they take all its free space and
        // grow factors are ignored. With 60 free and two auto margins, each becomes 30.
        if (autoMargins > 0 && free > 0.0) {
            const double share = free / autoMargins;
            for (size_t index = line.begin; index < line.end; ++index) {
                if (items[index].autoMainStart)
                    items[index].marginMainStart = share;
                if (items[index].autoMainEnd)
                    items[index].marginMainEnd = share;
            }
        } else if (free > 0.0) {
            growLine(items, line, free);
        }
        // Differences of 0.1 or less are left alone as rounding noise.
        if (free < -0.1)
            shrinkLine(items, line, free);
        placeMain(items, line, container.m_justifyContent, availableMain, mainGap, reverse);
    }

    placeLines(lines, container.m_alignContent, crossSpace, crossGap, container.m_flexWrap == FlexWrap::WrapReverse);
    // Needs the final line positions and sizes, so it runs after placeLines.
    for (const FlexLine& line : lines)
        for (size_t index = line.begin; index < line.end; ++index)
            placeCross(items[index], line, container.m_alignItems);

    if (placing) {
        // One pass of the container's layout for all the offsets that changed, not one per item.
        struct HeldLayout
        {
            // Owning the layout keeps it alive until the destructor enables it again, even if the
            // container drops it meanwhile. The destructor also covers an early exit, and a
            // container without a layout is allowed.
            const UILayoutPtr layout;
            explicit HeldLayout(UILayoutPtr held) : layout(std::move(held))
            {
                if (layout)
                    layout->disableUpdates();
            }
            ~HeldLayout()
            {
                if (layout)
                    layout->enableUpdates();
            }
        };
        bool offsetsChanged = false;
        bool rectsChanged = false;
        {
            // Lives until the end of this block, so updates are enabled again before updateLayout
            // is called below.
            const HeldLayout held(container.m_layout);
            for (const FlexItemData& data : items) {
                UIWidget& item = *data.item;
                // Size and position are rounded separately, so errors do not add up along the
                // line: three items of 33.33 start at 0, 33 and 67.
                const int mainSize = std::max(0, roundLength(data.mainSize));
                const int crossSize = std::max(0, roundLength(data.crossSize));
                const int mainPos = roundLength(data.mainPos);
                const int crossPos = roundLength(data.crossPos);
                const Rect& rect = item.getRect();
                // The top left corner stays as it is; the move comes from the flex offset. The |=
                // form calls setRect for every item, which a short-circuiting || would not.
                rectsChanged |=
                    item.setRect(Rect(rect.x1, rect.y1, row ? mainSize : crossSize, row ? crossSize : mainSize));
                // The position already contains the margin, so the item's own left and top margins
                // are taken out: a position of 50 with a left margin of 10 stores 40. A share
                // given to an auto margin remains in the offset, since m_margin is not changed.
                const Point offset((row ? mainPos : crossPos) - item.m_margin[3],
                                   (row ? crossPos : mainPos) - item.m_margin[0]);
                if (offset != item.m_flexOffset) {
                    item.m_flexOffset = offset;
                    offsetsChanged = true;
                }
            }
        }
        if (offsetsChanged && !container.isDestroyed())
            container.updateLayout();
        if (rectsChanged && container.m_layout)
            container.m_layout->updateLater();
    }

    // Reads the other axis at the time of the call, so the cross resize keeps a main size set just
    // before. An unchanged size causes no resize.
    const auto resizeAxis = [&container](bool horizontal, int size) {
        if (horizontal && size != container.getWidth())
            container.resize(size, container.getHeight());
        else if (!horizontal && size != container.getHeight())
            container.resize(container.getWidth(), size);
    };
    if (mainFromContent)
        resizeAxis(row, contentSize(mainStartPadding + mainEndPadding, availableMain,
                                    row ? container.getMinWidth() : container.getMinHeight(),
                                    row ? container.getMaxWidth() : container.getMaxHeight()));
    if (crossFromContent)
        resizeAxis(!row, contentSize(crossStartPadding + crossEndPadding, contentCross,
                                     row ? container.getMinHeight() : container.getMinWidth(),
                                     row ? container.getMaxHeight() : container.getMaxWidth()));

    // Comes after the container's own resize, so the items lay out their contents once their sizes
    // and the container's are set.
    if (placing) {
        for (const FlexItemData& data : items)
            data.item->layoutContent();
    }
    finishAbsoluteChildren(true);
    // The ancestors measured from their content measure the container's new size. This pass was
    // the container's own, so only a flex container above it is scheduled to lay it out again.
    if (outermost && container.getSize() != sizeBefore && !container.isDestroyed()) {
        if (container.m_parent)
            container.m_parent->scheduleFlexLayout();
        container.refreshMeasuredAncestors(false);
    }
}
