// Bodies of UIWidget members whose behaviour belongs to the services built on the widget core.
// Until a service brings its own body, each does nothing but hand the call to the hook installed in
// UIWidget::seams(), if any. A service taking a member over deletes its body here.
#include "engine/ui/UIWidget.h"

#include "engine/ui/UIWidgetSeams.h"

// Text.

void UIWidget::updateText()
{
    if (seams().updateText)
        seams().updateText(*this);
}

void UIWidget::onTextChange(std::string_view, std::string_view) {}
void UIWidget::onFontChange(std::string_view) {}

// Dimensions and HTML layout.

void UIWidget::applyDimension(bool isWidth, std::string_view value)
{
    if (seams().applyDimension)
        seams().applyDimension(*this, isWidth, value);
}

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
