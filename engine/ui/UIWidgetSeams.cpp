// Bodies of UIWidget members whose behaviour belongs to the services built on the widget core.
// Until a service brings its own body, each does nothing but hand the call to the hook installed in
// UIWidget::seams(), if any. A service taking a member over deletes its body here.
#include "engine/ui/UIWidget.h"

#include "engine/ui/FlexParsers.h"
#include "engine/ui/UIWidgetSeams.h"

// Dimensions and HTML layout.

void UIWidget::refreshHtml(bool withSiblings)
{
    if (!m_htmlNode || !m_parent)
        return;
    if (seams().refreshHtml)
        seams().refreshHtml(*this, withSiblings);
}

void UIWidget::scheduleHtmlTask(FlagProp kind)
{
    if (!m_htmlNode)
        return;
    if (seams().scheduleHtmlTask)
        seams().scheduleHtmlTask(*this, kind);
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
    if (seams().onDisplayChange)
        seams().onDisplayChange(*this, oldDisplay);
}

// CSS layout values read from styles.

void UIWidget::setPositions(std::string_view edge, std::string_view value)
{
    if (seams().setPositions)
        seams().setPositions(*this, edge, value);
}

void UIWidget::setOverflow(OverflowType overflow)
{
    m_overflow = overflow;
    if (seams().onOverflowChange)
        seams().onOverflowChange(*this, overflow);
}

int parseGapLength(std::string_view text)
{
    return UIWidget::seams().parseGapLength ? UIWidget::seams().parseGapLength(text) : 0;
}

void applyFlexShorthand(UIWidget& widget, std::string_view text)
{
    if (UIWidget::seams().applyFlexShorthand)
        UIWidget::seams().applyFlexShorthand(widget, text);
}
