// Bodies of UIWidget members whose behaviour belongs to the services built on the widget core.
// Until a service brings its own body, each does nothing but hand the call to the hook installed in
// UIWidget::seams(), if any. A service taking a member over deletes its body here.
#include "engine/ui/UIWidget.h"

#include "engine/ui/UIWidgetSeams.h"

// Drawing.

void UIWidget::drawSelf(DrawPoolType) {}
void UIWidget::draw(const Rect&, DrawPoolType) {}
void UIWidget::drawChildren(const Rect&, DrawPoolType) {}
void UIWidget::setShader(std::string_view) {}

// Styles.

void UIWidget::onStyleApply(std::string_view, const QMMLNodePtr&) {}

void UIWidget::updateStyle()
{
    if (seams().updateStyle)
        seams().updateStyle(*this);
}

// Input and geometry notifications.

void UIWidget::onGeometryChange(const Rect&, const Rect&) {}
void UIWidget::onLayoutUpdate() {}
void UIWidget::onHoverChange(bool) {}
void UIWidget::onVisibilityChange(bool) {}
bool UIWidget::onDragEnter(const Point&)
{
    return false;
}
bool UIWidget::onDragLeave(UIWidgetPtr, const Point&)
{
    return false;
}
bool UIWidget::onDragMove(const Point&, const Point&)
{
    return false;
}
bool UIWidget::onDrop(UIWidgetPtr, const Point&)
{
    return false;
}
bool UIWidget::onKeyText(std::string_view)
{
    return false;
}
bool UIWidget::onKeyDown(uint8_t, int)
{
    return false;
}
bool UIWidget::onKeyPress(uint8_t, int, int)
{
    return false;
}
bool UIWidget::onKeyUp(uint8_t, int)
{
    return false;
}
bool UIWidget::onMousePress(const Point&, Fw::MouseButton)
{
    return false;
}
bool UIWidget::onMouseRelease(const Point&, Fw::MouseButton)
{
    return false;
}
bool UIWidget::onMouseMove(const Point&, const Point&)
{
    return false;
}
bool UIWidget::onMouseWheel(const Point&, Fw::MouseWheelDirection)
{
    return false;
}
bool UIWidget::onClick(const Point&)
{
    return false;
}
bool UIWidget::onDoubleClick(const Point&)
{
    return false;
}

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
