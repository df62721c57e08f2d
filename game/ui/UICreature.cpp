#include "game/ui/UICreature.h"

#include "engine/core/Clock.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/ui/LiveWidgets.h"
#include "game/world/Creature.h"

#include <algorithm>

namespace {

// The live creature widgets, for the logic thread's update before the pool jobs start.
LiveWidgets<UICreature> g_widgets;

} // namespace

UICreature::UICreature()
{
    g_widgets.add(this, &UICreature::syncCreatures);
}

UICreature::~UICreature()
{
    g_widgets.remove(this);
}

void UICreature::syncCreatures()
{
    g_widgets.forEach([](UICreature& widget) {
        if (widget.isShown())
            widget.syncCreature();
    });
}

bool UICreature::isShown() const
{
    if (isDestroyed())
        return false;
    const UIWidget* widget = this;
    UIWidgetPtr parent;
    for (;;) {
        if (!widget->isVisible())
            return false;
        UIWidgetPtr next = widget->getParent();
        if (!next)
            break;
        parent = std::move(next);
        widget = parent.get();
    }
    return widget == g_ui.getRootWidget().get();
}

void UICreature::syncCreature()
{
    m_overlay.reset();
    if (!m_creature)
        return;
    if (outfitNeedsApplying())
        applyOutfit(false);
    // The image colour marks the creature; white leaves it unmarked.
    const Color imageColor = getImageColor();
    if (imageColor.rgba() != m_creature->getMarkedColor().rgba())
        m_creature->setMarkedColor(imageColor);
    if (!hasLook() || !m_creature->canDraw(Color::white))
        return;
    // The new alpha stays in the creature's colour, where the map's drawing sees it too.
    if (const Color* pulse = m_creature->pulseMark(g_clock.millis()))
        m_overlay = *pulse;
}

bool UICreature::outfitNeedsApplying() const
{
    // The outfit compares over the look's fields: category, types, extras, colours, addons, shader.
    const Outfit& current = m_creature->getOutfit();
    if (current == m_outfit)
        return false;
    return !m_applied || m_applied->given != m_outfit || m_applied->taken != current ||
           m_applied->catalogueRevision != g_things.getListsRevision();
}

bool UICreature::hasLook() const
{
    // A creature that refused every look it was given names no category: it draws nothing, and
    // asking for its type would log the failed look-up again at every frame.
    return m_creature->getOutfit().getCategory() != ThingCategory::Invalid;
}

void UICreature::applyOutfit(bool raiseEvent)
{
    m_creature->setOutfit(m_outfit, raiseEvent);
    m_applied = AppliedOutfit{m_outfit, m_creature->getOutfit(), g_things.getListsRevision()};
}

void UICreature::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "creature-center") {
            setCenter(node->value<bool>());
        } else if (tag == "creature-size") {
            setCreatureSize(node->value<int>());
        } else if (tag == "outfit-id") {
            const int type = node->value<int>();
            Outfit outfit = getOutfit();
            outfit.setCategory(ThingCategory::Creature);
            outfit.setType(uint16_t(type));
            setOutfit(outfit);
        } else if (tag == "outfit-head" || tag == "outfit-body" || tag == "outfit-legs" || tag == "outfit-feet") {
            const auto index = uint8_t(node->value<int>());
            Outfit outfit = getOutfit();
            if (tag == "outfit-head")
                outfit.setHead(index);
            else if (tag == "outfit-body")
                outfit.setBody(index);
            else if (tag == "outfit-legs")
                outfit.setLegs(index);
            else
                outfit.setFeet(index);
            setOutfit(outfit);
        } else if (tag == "outfit-direction") {
            // Stored only: a held creature turns at the next outfit change.
            m_direction = Qmr::Direction(uint8_t(node->value<int>()));
        }
    });
    UIWidget::onStyleApply(styleName, styleNode);
}

void UICreature::setCreature(const CreaturePtr& creature)
{
    m_creature = creature;
    m_applied.reset();
    if (m_creature) {
        m_direction = m_creature->getDirection();
        m_outfit = m_creature->getOutfit();
    } else {
        m_outfit = Outfit();
    }
}

void UICreature::setOutfit(const Outfit& outfit)
{
    m_outfit = outfit;
    if (!m_creature)
        m_creature = std::make_shared<Creature>();
    if (m_direction != Qmr::Direction::Invalid)
        m_creature->setDirection(m_direction);
    applyOutfit(true);
    // The new look may have replaced the creature's shader.
    m_creature->setShader(m_shaderName);
}

Outfit UICreature::getOutfit()
{
    if (!m_creature)
        setOutfit(Outfit());
    return m_creature->getOutfit();
}

void UICreature::setCreatureSize(int size)
{
    m_creatureSize = uint8_t(size);
    setRect(Rect(m_rect.topLeft(), Size(m_creatureSize, m_creatureSize)));
}

void UICreature::setDirection(Qmr::Direction direction)
{
    m_direction = direction;
    if (m_creature && direction != Qmr::Direction::Invalid)
        m_creature->setDirection(direction);
}

Qmr::Direction UICreature::getDirection() const
{
    return m_creature ? m_creature->getDirection() : Qmr::Direction::Invalid;
}

void UICreature::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_creature)
        m_creature->setShader(m_shaderName);
}

bool UICreature::hasShader() const
{
    return m_creature && m_creature->hasShader();
}

void UICreature::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    UIWidget::drawSelf(drawPane);
    if (!m_creature)
        return;
    // While a game is online this runs in the interface job beside the map's preparation: the
    // creature was brought up to date on the logic thread before the jobs started.
    if (onLogicThread())
        syncCreature();
    if (!hasLook() || !m_creature->canDraw(Color::white))
        return;

    int size = m_creature->getExactSize();
    if (!g_gameConfig.isUseCropSizeForUIDraw()) {
        const ThingType* type = m_creature->getThingType();
        size = std::max<int>(size, type ? type->getRealSize() : 0);
    }
    const int spriteSize = g_gameConfig.getSpriteSize();
    g_drawPool.bindFrameBuffer(Size(2 * spriteSize, 2 * spriteSize));

    Point dest = m_creature->getDisplacement();
    if (m_centered) {
        const int offset = (2 * spriteSize - size) / 2 + size - spriteSize;
        dest += Point(offset, offset);
    } else {
        dest += Point(spriteSize, spriteSize);
    }
    m_creature->internalDraw(dest, Color::white);
    if (m_overlay)
        m_creature->internalDraw(dest, *m_overlay);

    Rect frame = getPaddingRect();
    if (m_creatureSize != 0)
        frame = Rect(frame.topLeft(), Size(m_creatureSize, m_creatureSize));
    g_drawPool.releaseFrameBuffer(frame);
}
