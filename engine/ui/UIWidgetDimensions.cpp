// CSS lengths of UIWidget: the unit of a length text, the width and height dimensions with what a
// change applies at once, and the line height. Runs on the thread that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"

#include <string>

namespace {

// A length text trimmed and in lower case, with its unit and its number cut to 16 bits.
struct Length
{
    std::string text;
    Unit unit = Unit::Px;
    int16_t number = 0;
};

Length readLength(std::string_view value)
{
    Length length;
    length.text = std::string(stdext::trimmed(value));
    stdext::tolower(length.text);
    length.unit = UIWidget::detectUnit(length.text);
    std::string_view digits = length.text;
    if (digits.ends_with("px") || digits.ends_with("em"))
        digits.remove_suffix(2);
    else if (digits.ends_with('%'))
        digits.remove_suffix(1);
    length.number = static_cast<int16_t>(stdext::to_number(digits));
    return length;
}

bool isFlexContainer(const UIWidget& widget)
{
    return widget.getDisplay() == DisplayType::Flex || widget.getDisplay() == DisplayType::InlineFlex;
}

} // namespace

Unit UIWidget::detectUnit(std::string_view text)
{
    if (text == "auto")
        return Unit::Auto;
    if (text == "fit-content")
        return Unit::FitContent;
    if (text.size() >= 2) {
        if (text.ends_with("px"))
            return Unit::Px;
        if (text.ends_with("em"))
            return Unit::Em;
    }
    if (text.ends_with('%'))
        return Unit::Percent;
    return Unit::Px;
}

void UIWidget::setPositions(std::string_view side, std::string_view value)
{
    Dimension* offset = side == "top"      ? &m_offsetTop
                        : side == "right"  ? &m_offsetRight
                        : side == "bottom" ? &m_offsetBottom
                        : side == "left"   ? &m_offsetLeft
                                           : nullptr;
    if (!offset)
        return;
    const Length length = readLength(value);
    offset->unit = length.unit;
    offset->value = length.number;
    // The size task turns the offsets of an absolute widget into its margins; nothing else would
    // run it for one of fixed size.
    scheduleHtmlTask(PropHtmlSizeTask);
}

void UIWidget::applyDimension(bool isWidth, std::string_view value)
{
    const Length length = readLength(value);
    applyDimension(isWidth, length.unit, length.number);
    if (m_htmlNode)
        m_htmlNode->styles()["styles"][isWidth ? "width" : "height"] = StyleValue{length.text, {}, false};
}

void UIWidget::applyDimension(bool isWidth, Unit unit, int16_t number)
{
    Dimension& dimension = isWidth ? m_widthDimension : m_heightDimension;
    // Unresolved until the size task measures it.
    const auto pending = [&](Unit storedUnit, bool dirty) {
        dimension = Dimension{storedUnit, number, -1, 0, dirty};
        return dirty;
    };

    bool scheduleSize = false;
    if (unit == Unit::Auto && m_positioning == 1) {
        scheduleSize = pending(Unit::FitContent, true);
    } else if (unit == Unit::FitContent) {
        scheduleSize = pending(Unit::FitContent, true);
    } else if (unit == Unit::Percent) {
        // An inline widget keeps its percentage without ever resolving it.
        scheduleSize = pending(Unit::Percent, m_display != DisplayType::Inline);
    } else if (unit != Unit::Auto) {
        // The widget's width and height include its paddings on an HTML document.
        const int paddings = !m_htmlNode ? 0 : isWidth ? m_padding[3] + m_padding[1] : m_padding[0] + m_padding[2];
        const int outer = number + paddings;
        dimension = Dimension{unit, static_cast<int16_t>(outer), number, 0, false};
        setRect(Rect(m_rect.x1, m_rect.y1, isWidth ? outer : m_rect.width(), isWidth ? m_rect.height() : outer));
    } else if (m_parent && isFlexContainer(*m_parent)) {
        scheduleSize = pending(Unit::FitContent, true);
    } else if (isWidth && (m_display == DisplayType::Block || m_display == DisplayType::Flex ||
                           m_display == DisplayType::Grid || m_display == DisplayType::ListItem)) {
        scheduleSize = pending(Unit::Auto, m_parent != nullptr);
    } else {
        scheduleSize = pending(Unit::FitContent, true);
    }

    if (!m_htmlNode)
        return;
    if (scheduleSize)
        scheduleHtmlTask(PropHtmlSizeTask);
    // The column pass reads the table's width and the cells' own widths: the table sizes its parts
    // again, as it does when it is loaded with them.
    if (isWidth && (m_display == DisplayType::Table || m_display == DisplayType::TableCell))
        scheduleEnclosingTable();
    // The text children take this width, or their measured one under a fit-content width, even
    // when the rectangle did not change.
    if (isWidth)
        queueTextSizes();
    if (m_parent)
        refreshHtml(true);
}

void UIWidget::setLineHeight(std::string_view value)
{
    const Length length = readLength(value);
    m_lineHeightDimension = Dimension{length.unit, length.number, length.number, 0, true};
}
