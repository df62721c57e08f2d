/*
 * Ties particle effects to the life of a widget and draws them above its own layers. Effects enter
 * m_effects and the particle manager together through addEffect, and clearEffects takes them out
 * of both, whether a script, the destroy callback or the destructor asks for it. Drawing just
 * renders the list, under a clip and a translation that are undone afterwards.
 */
#include "engine/ui/UIParticles.h"

#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ParticleEffect.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"

UIParticles::UIParticles()
{
    // Destroying the widget stops its effects at once; scripts may hold it for longer.
    addOnDestroyCallback("particles.effects", [this] { clearEffects(); });
}

UIParticles::~UIParticles()
{
    // Looping effects would otherwise run unseen until the program ends.
    clearEffects();
}

void UIParticles::addEffect(const std::string& name)
{
    if (const ParticleEffectPtr effect = g_particles.createEffect(name))
        m_effects.push_back(effect);
}

void UIParticles::setEffect(const std::string& name)
{
    clearEffects();
    addEffect(name);
}

void UIParticles::clearEffects()
{
    for (const ParticleEffectPtr& effect : m_effects)
        g_particles.removeEffect(effect);
    m_effects.clear();
}

void UIParticles::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // Effect keys add up: a style with two of them starts both.
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        if (node->tag() == "effect")
            addEffect(node->value<std::string>());
        else if (node->tag() == "reference-pos")
            m_referencePos = node->value<PointF>();
    });
}

void UIParticles::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    // The widget's own layers first (shaded when it has a shader); the effects never are.
    UIWidget::drawSelf(drawPane);

    const Rect oldClipRect = g_drawPool.getClipRect();
    g_drawPool.setClipRect(getPaddingRect());
    g_drawPool.pushTransformMatrix();
    if (m_referencePos.x < 0 && m_referencePos.y < 0) {
        g_drawPool.translate(float((m_rect.x1 + m_rect.x2) / 2), float((m_rect.y1 + m_rect.y2) / 2));
    } else {
        // The rectangle's far edges are inclusive, hence the + 1. With x1 = 10, x2 = 109 and a
        // reference x of 0.25, the width is 100 and the origin lies at 35.
        const float width = float(m_rect.x2 - m_rect.x1 + 1);
        const float height = float(m_rect.y2 - m_rect.y1 + 1);
        g_drawPool.translate(float(m_rect.x1) + width * m_referencePos.x, float(m_rect.y1) + height * m_referencePos.y);
    }
    for (const ParticleEffectPtr& effect : m_effects)
        effect->render();
    g_drawPool.popTransformMatrix();
    g_drawPool.setClipRect(oldClipRect);
}
