// The style keys named after CSS properties: offsets, display, flex, overflow, position, float and
// line height. They join the ordinary keys of the base style pass.
#include "engine/ui/UIWidget.h"

#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/FlexParsers.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIStyleKeyTable.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace {

// Display keywords, indexed by their DisplayType value.
constexpr std::array<std::string_view, 22> DisplayKeywords = {
    "none",
    "block",
    "inline",
    "inline-block",
    "flex",
    "inline-flex",
    "grid",
    "inline-grid",
    "table",
    "table-row-group",
    "table-header-group",
    "table-footer-group",
    "table-row",
    "table-cell",
    "table-column-group",
    "table-column",
    "table-caption",
    "list-item",
    "run-in",
    "contents",
    "initial",
    "inherit",
};

std::string lowerValue(const QMMLNodePtr& node)
{
    return stdext::ascii_tolower_copy(node->value<std::string>());
}

OverflowType overflowOf(std::string_view word)
{
    if (word == "hidden")
        return OverflowType::Hidden;
    if (word == "scroll")
        return OverflowType::Scroll;
    if (word == "auto")
        return OverflowType::Auto;
    if (word == "clip")
        return OverflowType::Clip;
    return OverflowType::Visible;
}

// The whole text as a base-10 integer with an optional sign; false when there are no digits, when
// anything follows them or when the number does not fit.
bool wholeInteger(std::string_view text, int& out)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end;
}

// A factor as "flex-grow" and "flex-shrink" write it; a text that is not one number falls back to
// the node's own conversion, which raises the markup error.
float factorValue(const QMMLNodePtr& node)
{
    float value = 0.0f;
    if (parseFloat(node->value<std::string>(), value))
        return value;
    return node->value<float>();
}

} // namespace

void UIWidget::addCssLayoutStyleKeys(UIStyleKeyTable& keys)
{
    const auto setOffset = [](UIWidget& w, const QMMLNodePtr& n) {
        std::string value = n->value<std::string>();
        stdext::trim(value);
        stdext::tolower(value);
        return w.setPositions(n->tag(), value), true;
    };
    for (std::string_view side : {"top", "right", "bottom", "left"})
        keys.add(side, setOffset);

    keys.add("display", [](UIWidget& w, const QMMLNodePtr& n) {
        const std::string word = lowerValue(n);
        for (size_t value = 0; value < DisplayKeywords.size(); ++value) {
            if (DisplayKeywords[value] == word)
                return w.setDisplay(static_cast<DisplayType>(value)), true;
        }
        throw QMMLException(n, fmt::format("Invalid display value '{}'", word));
    });

    keys.add("flex-direction", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setFlexDirection(parseFlexDirection(n->value<std::string>())), true;
    });
    keys.add("flex-wrap", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setFlexWrap(parseFlexWrap(n->value<std::string>())), true;
    });
    keys.add("flex-flow", [](UIWidget& w, const QMMLNodePtr& n) {
        for (std::string word : stdext::split(n->value<std::string>(), " ")) {
            stdext::trim(word);
            stdext::tolower(word);
            if (word == "row" || word == "row-reverse" || word == "column" || word == "column-reverse")
                w.setFlexDirection(parseFlexDirection(word));
            else if (word == "wrap" || word == "nowrap" || word == "wrap-reverse")
                w.setFlexWrap(parseFlexWrap(word));
        }
        return true;
    });
    keys.add("justify-content", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setJustifyContent(parseJustifyContent(n->value<std::string>())), true;
    });
    keys.add("align-items", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setAlignItems(parseAlignItems(n->value<std::string>())), true;
    });
    keys.add("align-content", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setAlignContent(parseAlignContent(n->value<std::string>())), true;
    });
    keys.add("align-self", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setAlignSelf(parseAlignSelf(n->value<std::string>())), true;
    });
    keys.add("gap", [](UIWidget& w, const QMMLNodePtr& n) {
        const int gap = parseGapLength(n->value<std::string>());
        return w.setGap(gap, gap), true;
    });
    keys.add("row-gap", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setRowGap(parseGapLength(n->value<std::string>())), true;
    });
    keys.add("column-gap", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setColumnGap(parseGapLength(n->value<std::string>())), true;
    });
    keys.add("flex",
             [](UIWidget& w, const QMMLNodePtr& n) { return applyFlexShorthand(w, n->value<std::string>()), true; });
    keys.add("flex-grow", [](UIWidget& w, const QMMLNodePtr& n) { return w.setFlexGrow(factorValue(n)), true; });
    keys.add("flex-shrink", [](UIWidget& w, const QMMLNodePtr& n) { return w.setFlexShrink(factorValue(n)), true; });
    keys.add("flex-basis", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setFlexBasis(parseFlexBasis(n->value<std::string>())), true;
    });
    keys.add("order", [](UIWidget& w, const QMMLNodePtr& n) {
        int order = 0;
        if (!wholeInteger(n->value<std::string>(), order))
            order = n->value<int>();
        return w.setFlexOrder(order), true;
    });

    keys.add("overflow", [](UIWidget& w, const QMMLNodePtr& n) {
        const OverflowType overflow = overflowOf(lowerValue(n));
        w.setOverflow(overflow);
        w.setClipping(overflow == OverflowType::Hidden || overflow == OverflowType::Scroll ||
                      overflow == OverflowType::Clip);
        return true;
    });
    keys.add("position", [](UIWidget& w, const QMMLNodePtr& n) {
        const std::string word = lowerValue(n);
        if (word == "absolute") {
            w.m_positioning = 1;
            // The stored sizes are resolved again against the new containing block.
            w.applyDimension(true, w.m_widthDimension.unit, w.m_widthDimension.value);
            w.applyDimension(false, w.m_heightDimension.unit, w.m_heightDimension.value);
            // Its offsets become margins in the size task, which a fixed size would not queue.
            w.scheduleHtmlTask(PropHtmlSizeTask);
        } else {
            w.m_positioning = word == "relative" ? 2 : 0;
        }
        if (w.m_htmlNode && w.m_parent)
            w.refreshHtml(false);
        return true;
    });
    keys.add("float", [](UIWidget& w, const QMMLNodePtr& n) {
        const std::string word = lowerValue(n);
        const uint8_t side = word == "left"           ? 1
                             : word == "right"        ? 2
                             : word == "inline-start" ? 3
                             : word == "inline-end"   ? 4
                                                      : 0;
        const bool changed = side != w.m_floatSide;
        w.m_floatSide = side;
        w.scheduleHtmlTask(PropHtmlPlacementTask);
        // The siblings after the widget are placed beside or below its float, and a float counts
        // for nothing in a fit-content parent: they all follow a change of side.
        if (changed)
            w.refreshHtml(true);
        return true;
    });
    // Read so that the key is known; the layout has no use for it.
    keys.add("clear", [](UIWidget&, const QMMLNodePtr&) { return true; });
    keys.add("justify-items", [](UIWidget& w, const QMMLNodePtr& n) {
        // Compared as written: only lower-case keywords count.
        const std::string word = n->value<std::string>();
        if (word == "center")
            w.m_justifyItems = 1;
        else if (word == "left" || word == "flex-start" || word == "start" || word == "inline-start")
            w.m_justifyItems = 2;
        else if (word == "right" || word == "flex-end" || word == "end" || word == "inline-end")
            w.m_justifyItems = 3;
        else
            w.m_justifyItems = 0;
        return w.scheduleHtmlTask(PropHtmlPlacementTask), true;
    });
    keys.add("line-height",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setLineHeight(n->value<std::string>()), true; });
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
