// Drawing of UIWidget into the calling thread's current draw pool: the subtree with its clipping
// and rotation, the visible children, and the widget's own background and border. Runs on the
// thread that prepares the pool; it changes no widget and allocates nothing of its own.
#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/ui/UIManager.h"

#include <unordered_set>

namespace {

// Opacities and alphas at or below this count as invisible.
constexpr float InvisibleAlpha = 0.003f;
constexpr float RadiansPerDegree = 0.017453292f;

} // namespace

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    const bool clipping = isClipping();
    Rect oldClipRect;
    if (clipping) {
        oldClipRect = g_drawPool.getClipRect();
        g_drawPool.setClipRect(visibleRect);
    }

    const bool rotated = m_rotation != 0.0f;
    if (rotated) {
        const float centerX = float((m_rect.x1 + m_rect.x2) / 2);
        const float centerY = float((m_rect.y1 + m_rect.y2) / 2);
        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(-centerX, -centerY);
        g_drawPool.rotate(m_rotation * RadiansPerDegree);
        g_drawPool.translate(centerX, centerY);
    }

    drawSelf(drawPane);

    if (!m_children.empty()) {
        if (!clipping) {
            drawChildren(visibleRect, drawPane);
        } else {
            // The pool reads an invalid clip rectangle as no clipping at all, so children whose
            // clip area lies wholly outside the visible area are not drawn.
            const Rect childrenClip = getPaddingRect().intersection(visibleRect);
            if (childrenClip.isValid()) {
                g_drawPool.setClipRect(childrenClip);
                drawChildren(visibleRect, drawPane);
            }
        }
    }

    if (rotated)
        g_drawPool.popTransformMatrix();
    if (clipping)
        g_drawPool.setClipRect(oldClipRect);
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    // The levels of the draw in progress on this thread, and the widgets it has cut off already
    // (only compared, never followed: drawing changes no widget).
    static thread_local int t_depth = 0;
    static thread_local std::unordered_set<const UIWidget*> t_reported;
    if (t_depth >= MaxDrawDepth) {
        if (t_reported.size() >= MaxDrawDepth)
            t_reported.clear();
        if (t_reported.insert(this).second)
            g_logger.error(fmt::runtime(DrawTooDeep), m_id, t_depth);
        return;
    }
    struct Nesting
    {
        Nesting() { ++t_depth; }
        ~Nesting() { --t_depth; }
    } nesting;

    const bool debugBoxes =
        drawPane == DrawPoolType::Foreground && g_ui.isDrawingDebugBoxes();
    for (const UIWidgetPtr& child : m_children) {
        if (!child || !child->isExplicitlyVisible() || child->m_opacity <= InvisibleAlpha ||
            child->m_display == DisplayType::None)
            continue;
        const Rect& childRect = child->m_rect;
        if (!child->isOnHtml() && !childRect.isValid())
            continue;

        Rect childVisibleRect = childRect.intersection(visibleRect);
        if (!childVisibleRect.isValid()) {
            if (m_overflow != OverflowType::Visible)
                continue;
            childVisibleRect = visibleRect;
        }

        // The child draws at the smaller of the two opacities, not at their product.
        const float oldOpacity = g_drawPool.getOpacity();
        if (oldOpacity > child->m_opacity)
            g_drawPool.setOpacity(child->m_opacity);

        child->draw(childVisibleRect, drawPane);

        if (debugBoxes)
            g_drawPool.addBoundingRect(childRect, child->isFocused() ? Color::yellow : Color::green);
        g_drawPool.setOpacity(oldOpacity);
    }
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    const bool shaded = hasShader();
    if (shaded)
        g_drawPool.setShaderProgram(m_shader, false);

    if (m_backgroundColor.aF() > InvisibleAlpha)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);

    if (shaded)
        g_drawPool.resetShaderProgram();
}

void UIWidget::drawBackground(const Rect& screenCoords) const
{
    if (m_backgroundColor.aF() <= 0.0f)
        return;

    const Rect& offset = m_backgroundRect;
    Rect drawRect;
    if (offset.isValid())
        drawRect = Rect(Point(screenCoords.x1 + offset.x1, screenCoords.y1 + offset.y1),
                        Point(screenCoords.x1 + offset.x2, screenCoords.y1 + offset.y2));
    else
        drawRect = Rect(Point(screenCoords.x1 + offset.x1, screenCoords.y1 + offset.y1),
                        Point(screenCoords.x2 + offset.x1, screenCoords.y2 + offset.y1));

    g_drawPool.setDrawOrder(DrawOrder(m_backgroundDrawOrder));
    g_drawPool.addFilledRect(drawRect, m_backgroundColor);
    g_drawPool.setDrawOrder(DrawOrder::First);
}

void UIWidget::drawBorder(const Rect& screenCoords) const
{
    if (m_borderWidth[0] <= 0 && m_borderWidth[1] <= 0 && m_borderWidth[2] <= 0 && m_borderWidth[3] <= 0) {
        g_drawPool.setDrawOrder(DrawOrder::First);
        return;
    }
    g_drawPool.setDrawOrder(DrawOrder(m_borderDrawOrder));
    const int x1 = screenCoords.x1, y1 = screenCoords.y1, x2 = screenCoords.x2, y2 = screenCoords.y2;
    if (const int width = m_borderWidth[0]; width > 0)
        g_drawPool.addFilledRect(Rect(Point(x1, y1), Point(x2, y1 + width - 1)), m_borderColor[0]);
    if (const int width = m_borderWidth[1]; width > 0)
        g_drawPool.addFilledRect(Rect(Point(x2 - width + 1, y1), Point(x2, y2)), m_borderColor[1]);
    if (const int width = m_borderWidth[2]; width > 0)
        g_drawPool.addFilledRect(Rect(Point(x1, y2 - width + 1), Point(x2, y2)), m_borderColor[2]);
    if (const int width = m_borderWidth[3]; width > 0)
        g_drawPool.addFilledRect(Rect(Point(x1, y1), Point(x1 + width - 1, y2)), m_borderColor[3]);
    g_drawPool.setDrawOrder(DrawOrder::First);
}

void UIWidget::setShader(std::string_view name)
{
    if (name.empty()) {
        m_shader = nullptr;
        repaint();
        return;
    }
    // Programs are registered on the main thread; the lookup waits for the next poll.
    g_dispatcher.addEvent([self = selfPointer(), name = std::string(name)] {
        self->m_shader = g_shaders.getShader(name);
        self->repaint();
    });
}
