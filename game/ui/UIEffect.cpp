/*
 * Draws one effect, scaled through an offscreen frame into the widget's padding rectangle. The
 * constructor enters the widget in a shared registry whose update, syncEffects, stores the current
 * phase on the logic thread; drawSelf uses that stored phase when it runs on another thread and
 * lets the effect animate itself otherwise.
 */
#include "game/ui/UIEffect.h"

#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/ui/LiveWidgets.h"
#include "game/ui/ThingFrame.h"
#include "game/world/Effect.h"

namespace {

// The live effect widgets, for the logic thread's update before the pool jobs start.
LiveWidgets<UIEffect> g_widgets;

} // namespace

UIEffect::UIEffect()
{
    setDraggable(true);
    g_widgets.add(this, &UIEffect::syncEffects);
}

// Leaving takes the registry's lock, so an update pass in progress ends before the members are
// destroyed.
UIEffect::~UIEffect()
{
    g_widgets.remove(this);
}

void UIEffect::syncEffects()
{
    // A phase of -1 stands for a hidden effect or none at all.
    g_widgets.forEach([](UIEffect& widget) {
        widget.m_phase = widget.m_effectVisible && widget.m_effect ? widget.m_effect->drawnPhase() : -1;
    });
}

void UIEffect::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "effect-id")
            setEffectId(node->value<int>());
        else if (tag == "effect-visible")
            setEffectVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
    });
    UIWidget::onStyleApply(styleName, styleNode);
}

void UIEffect::setEffectId(int id)
{
    // Only this widget's reference goes; other holders of the effect keep it.
    if (id == 0) {
        m_effect = nullptr;
        return;
    }
    if (!m_effect)
        m_effect = std::make_shared<Effect>();
    m_effect->setId(uint32_t(id));
    // A shader named before the effect existed was only stored, so it is handed over here.
    m_effect->setShader(m_shaderName);
}

int UIEffect::getEffectId() const
{
    return m_effect ? int(m_effect->getId()) : 0;
}

void UIEffect::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_effect)
        m_effect->setShader(m_shaderName);
}

bool UIEffect::hasShader() const
{
    return m_effect && m_effect->hasShader();
}

void UIEffect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);

    if (m_effectVisible && m_effect) {
        const ThingFrame frame = ThingFrame::of(*m_effect);
        // Bind and release must stay paired: what is drawn between them lands in the frame, which
        // the release places in the padding rectangle.
        g_drawPool.bindFrameBuffer(Size(frame.size, frame.size));
        // In the interface job beside the map's preparation the effect's timer is left alone: the
        // phase was taken on the logic thread before the jobs started.
        if (onLogicThread())
            m_effect->draw(frame.point, DrawContent::Sprites, nullptr);
        else
            m_effect->drawPhase(frame.point, m_phase, DrawContent::Sprites, nullptr);
        g_drawPool.releaseFrameBuffer(getPaddingRect());
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
