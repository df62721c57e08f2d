// Operations through which scripts search and edit the HTML document behind a widget, and the
// requests a widget makes of the CSS layout when its display or its place in the document changes.
// Matching and the building of widgets from markup belong to the HTML side; this side passes the
// widget's node, document id and insert position and maps the nodes found back to their widgets.
#include "engine/ui/UIWidget.h"

#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/SelectorQuery.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/HtmlManager.h"
#include "engine/ui/UICssLayout.h"

#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace {

// The last HTML id number handed out; ids are never reused within a run.
uint64_t LAST_UNIQUE_ID = 0;

} // namespace

void UIWidget::ensureUniqueId()
{
    if (!m_htmlNode)
        return;
    m_htmlId = "html_" + std::to_string(++LAST_UNIQUE_ID);

    const std::string id = m_htmlNode->getAttr("id");
    if (id.empty())
        return;
    if (!m_parent || !m_parent->m_htmlNode) {
        setId(id);
        return;
    }
    const HtmlNodePtr root = m_parent->m_htmlNode->documentRoot();
    const auto& index = std::as_const(*root).idIndex();
    const auto it = index.find(id);
    if (it != index.end() && it->second.lock() == m_htmlNode) {
        setId(id);
        return;
    }
    setId(m_htmlId);
    // A node outside the document's tree (a fragment's, before it joins) duplicates nothing.
    if (it != index.end()) {
        if (const DataRoot* document = g_html.getRoot(static_cast<uint32_t>(m_htmlDocumentId)))
            g_logger.warning(fmt::format(fmt::runtime(DuplicateHtmlId), document->moduleName, id, m_htmlId));
    }
}

void UIWidget::inheritHtmlText()
{
    if (!m_htmlNode)
        return;
    const HtmlNodePtr node = m_htmlNode;
    const std::string text = node->textContent();
    if (!node->children.empty() && node->children.front()->type == HtmlNode::Type::Text &&
        node->children.front()->isExpression) {
        if (const DataRoot* document = g_html.getRoot(static_cast<uint32_t>(m_htmlDocumentId)))
            callLuaField("__applyOrBindHtmlAttribute", std::string("*text"), text, false, document->moduleName,
                         node->toString(true));
    }
    setText(text, false);
    destroyChildren();
}

UIWidgetPtr UIWidget::querySelector(const std::string& selector)
{
    if (!m_htmlNode)
        return nullptr;
    const HtmlNodePtr node = m_htmlNode->querySelector(selector);
    return node ? node->widget : nullptr;
}

std::vector<UIWidgetPtr> UIWidget::querySelectorAll(const std::string& selector)
{
    std::vector<UIWidgetPtr> widgets;
    if (!m_htmlNode)
        return widgets;
    for (const HtmlNodePtr& node : ::querySelectorAll(m_htmlNode, selector)) {
        if (node->widget)
            widgets.push_back(node->widget);
    }
    return widgets;
}

UIWidgetPtr UIWidget::insert(int position, const std::string& html)
{
    if (!m_htmlNode)
        return nullptr;
    m_htmlInsertPosition = position;
    return g_html.createWidgetFromHTML(html, selfPointer(), static_cast<uint32_t>(m_htmlDocumentId));
}

UIWidgetPtr UIWidget::append(const std::string& html)
{
    return insert(-1, html);
}

UIWidgetPtr UIWidget::prepend(const std::string& html)
{
    return insert(1, html);
}

UIWidgetPtr UIWidget::html(const std::string& html)
{
    // The old content goes also from a plain widget, which then has nothing to build the new from.
    destroyChildren();
    return append(html);
}

int UIWidget::remove(const std::string& selector)
{
    const std::vector<UIWidgetPtr> matches = querySelectorAll(selector);
    for (const UIWidgetPtr& widget : matches) {
        // A match inside an earlier one went with it; destroying it again would only warn.
        if (!widget->isDestroyed())
            widget->destroy();
    }
    return static_cast<int>(matches.size());
}

void UIWidget::setPlacement(const std::string& keyword)
{
    const std::string word = stdext::ascii_tolower_copy(keyword);
    Fw::AlignmentFlag placement = Fw::AlignmentFlag::TopLeft;
    if (word.empty() || word == "auto")
        placement = Fw::AlignmentFlag::None;
    else if (word == "top-left")
        placement = Fw::AlignmentFlag::TopLeft;
    else if (word == "top-right")
        placement = Fw::AlignmentFlag::TopRight;
    else if (word == "bottom-left")
        placement = Fw::AlignmentFlag::BottomLeft;
    else if (word == "bottom-right")
        placement = Fw::AlignmentFlag::BottomRight;
    else if (word == "left-center" || word == "center-left")
        placement = Fw::AlignmentFlag::LeftCenter;
    else if (word == "right-center" || word == "center-right")
        placement = Fw::AlignmentFlag::RightCenter;
    else if (word == "top-center" || word == "center-top")
        placement = Fw::AlignmentFlag::TopCenter;
    else if (word == "bottom-center" || word == "center-bottom")
        placement = Fw::AlignmentFlag::BottomCenter;
    else if (word == "center" || word == "middle")
        placement = Fw::AlignmentFlag::Center;
    m_placement = static_cast<int32_t>(placement);
    scheduleHtmlTask(PropHtmlPlacementTask);
}

void UIWidget::scheduleHtmlTask(FlagProp kind)
{
    UICssLayout::schedule(*this, kind);
}

void UIWidget::setDisplay(DisplayType display)
{
    if (display == m_display)
        return;
    const DisplayType oldDisplay = m_display;
    m_display = display;
    if (display == DisplayType::None)
        setVisible(false);
    else if (oldDisplay == DisplayType::None)
        setVisible(true);
    scheduleHtmlTask(PropHtmlPlacementTask);
    for (const UIWidgetPtr& child : m_children)
        child->scheduleHtmlTask(PropHtmlPlacementTask);
    if (m_htmlNode) {
        // Whether the text children take this widget's width or their own depends on the display.
        queueTextSizes();
        // So does what an auto width means: the container's width for a block, the content's for
        // most others. An auto width applied under the old display is applied again.
        const auto& styles = std::as_const(*m_htmlNode).styles();
        if (const auto group = styles.find("styles"); group != styles.end()) {
            const auto width = group->second.find("width");
            if (width != group->second.end() && width->second.value == "auto")
                applyDimension(true, Unit::Auto, 0);
        }
    }
    scheduleFlexLayout();
}

void UIWidget::refreshHtml(bool withSiblings)
{
    if (!m_htmlNode || !m_parent)
        return;
    scheduleFlexLayout();
    refreshMeasuredAncestors(withSiblings);
}

void UIWidget::refreshMeasuredAncestors(bool withSiblings)
{
    if (!m_htmlNode || !m_parent)
        return;
    UIWidget* fitWidth = nullptr;
    UIWidget* fitHeight = nullptr;
    // The highest of the two, the last measured ancestor met on the way up.
    UIWidget* outermost = nullptr;
    for (UIWidget* ancestor = m_parent.get(); ancestor && ancestor->m_htmlNode; ancestor = ancestor->m_parent.get()) {
        if (ancestor->m_widthDimension.unit == Unit::FitContent)
            fitWidth = outermost = ancestor;
        if (ancestor->m_heightDimension.unit == Unit::FitContent)
            fitHeight = outermost = ancestor;
    }
    // The outermost measurement keeps the size of every child that is neither unresolved nor
    // pending: each measured ancestor below it measures again, and each auto width on the way is
    // resolved from its container again before it is measured, as when the page was laid out.
    for (UIWidget* ancestor = outermost ? m_parent.get() : nullptr; ancestor; ancestor = ancestor->m_parent.get()) {
        // An ancestor being sized measures what changed below it as it goes on.
        if (ancestor->hasProp(PropHtmlSizing))
            break;
        Dimension& width = ancestor->m_widthDimension;
        if (width.unit == Unit::FitContent || width.unit == Unit::Auto)
            width.rearm();
        if (ancestor->m_heightDimension.unit == Unit::FitContent)
            ancestor->m_heightDimension.rearm();
        if (ancestor == outermost)
            break;
    }
    // Keep both alive: re-applying a dimension may run scripts through the refreshes it asks for.
    const UIWidgetPtr keepWidth = fitWidth ? fitWidth->selfPointer() : nullptr;
    const UIWidgetPtr keepHeight = fitHeight ? fitHeight->selfPointer() : nullptr;
    if (keepWidth)
        keepWidth->applyDimension(true, keepWidth->m_widthDimension.unit, keepWidth->m_widthDimension.value);
    if (keepHeight)
        keepHeight->applyDimension(false, keepHeight->m_heightDimension.unit, keepHeight->m_heightDimension.value);
    if (withSiblings && m_parent) {
        for (const UIWidgetPtr& sibling : m_parent->m_children)
            sibling->scheduleHtmlTask(PropHtmlPlacementTask);
    }
}
