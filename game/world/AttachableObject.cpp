/*
 * Keeps the effects, particles and widgets attached to a map object, with the bookkeeping each
 * kind needs. Effects enter through attachEffect and leave through onDetachEffect, which keeps the
 * hidden-owner count in step; widgets are also entered in the map's table, which names their
 * owner. Script handlers may change the lists while they run, so single removals search again
 * after the event and the clears move the list out first. Methods that call selfPtr need an object
 * already owned by a shared pointer.
 */
#include "game/world/AttachableObject.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Globals.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ParticleEffect.h"
#include "engine/graphics/ParticleEffectType.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/UIWidget.h"
#include "game/map/Map.h"
#include "game/map/MapTables.h"
#include "game/world/AttachedEffect.h"

#include <algorithm>

// Returned by reference when there is no record, so the getters neither allocate one nor hand out
// null.
const std::vector<AttachedEffectPtr> AttachableObject::EMPTY_ATTACHED_EFFECTS;
const std::vector<UIWidgetPtr> AttachableObject::EMPTY_ATTACHED_WIDGETS;

// Runs without script events: attachedObjectToLuaObject is pure virtual at this point, and
// shared_from_this can no longer give out an owner.
AttachableObject::~AttachableObject()
{
    if (!m_data)
        return;
    // The owner's overrides are gone by now; only the counting part of the detach end runs.
    for (const AttachedEffectPtr& effect : m_data->attachedEffects)
        onDetachEffect(effect, false);
    m_data->attachedEffects.clear();
    m_data->attachedParticles.clear();
    clearAttachedWidgets(false);
}

AttachableObject::Data& AttachableObject::data()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    return *m_data;
}

// shared_from_this throws std::bad_weak_ptr when no shared pointer owns the object, as during
// construction.
AttachableObjectPtr AttachableObject::selfPtr()
{
    return std::static_pointer_cast<AttachableObject>(shared_from_this());
}

void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect)
        return;
    // Taken first: an object that no shared pointer owns throws before anything changed.
    const AttachableObjectPtr self = selfPtr();

    onStartAttachEffect(effect);
    // A count rather than a flag: with two hiding effects it goes 2, 1, 0 as they leave, and the
    // owner shows again only after both are gone.
    if (effect->isHidedOwner())
        ++m_ownerHiddenCount;

    // The event holds the object and the effect until it fires. If the effect has left the list by
    // then, detachEffect does not find it and returns false. A duration of 0 sets no timer.
    if (effect->getDuration() > 0)
        g_dispatcher.scheduleEvent([self, effect] { self->detachEffect(effect); }, effect->getDuration());

    data().attachedEffects.push_back(effect);

    // Runs after attachEffect has returned, so the hook and the handler find the effect in the
    // list unless something detached it meanwhile.
    g_dispatcher.addEvent([self, effect] {
        self->onDispatcherAttachEffect(effect);
        effect->callLuaField("onAttach", self->attachedObjectToLuaObject());
    });
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    if (!m_data || !effect)
        return false;
    auto& effects = m_data->attachedEffects;
    if (std::find(effects.begin(), effects.end(), effect) == effects.end())
        return false;

    // Held here: the event's handler may drop every other reference, or change the list.
    const AttachedEffectPtr keep = effect;
    // The effect is still listed while its event runs, so a handler that looks it up by id can
    // find it.
    onDetachEffect(keep, true);
    // The first search result cannot be reused: an attach made by the handler may have moved the
    // vector's storage.
    const auto found = std::find(effects.begin(), effects.end(), keep);
    if (found != effects.end())
        effects.erase(found);
    return true;
}

bool AttachableObject::detachEffectById(uint16_t id)
{
    const AttachedEffectPtr effect = getAttachedEffectById(id);
    return effect && detachEffect(effect);
}

void AttachableObject::onDetachEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    // The flag may have been set after the effect was attached; the count never wraps below 0.
    if (effect->isHidedOwner() && m_ownerHiddenCount > 0)
        --m_ownerHiddenCount;

    // The owner's hook comes after the count and before the script event, so the handler sees the
    // owner with both already done.
    onStartDetachEffect(effect);

    if (callEvent)
        effect->callLuaField("onDetach", attachedObjectToLuaObject());
}

void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data)
        return;
    // Taken out first, so that effects the handlers attach meanwhile stay.
    const std::vector<AttachedEffectPtr> effects = std::move(m_data->attachedEffects);
    m_data->attachedEffects.clear();
    // Here the effects have left the list before their hooks and events run, unlike in
    // detachEffect.
    for (const AttachedEffectPtr& effect : effects)
        onDetachEffect(effect, !ignoreLuaEvent);
}

const std::vector<AttachedEffectPtr>& AttachableObject::getAttachedEffects() const
{
    return m_data ? m_data->attachedEffects : EMPTY_ATTACHED_EFFECTS;
}

AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id) const
{
    for (const AttachedEffectPtr& effect : getAttachedEffects())
        if (effect->getId() == id)
            return effect;
    return nullptr;
}

void AttachableObject::drawAttachedEffect(const Point& dest, LightView* lightView, AttachedLayer layer)
{
    if (!m_data)
        return;
    for (const AttachedEffectPtr& effect : m_data->attachedEffects) {
        // An effect of the other layer passes itself over inside draw, so both layers can share
        // one list. A finished effect may be posted for removal by several draws before the first
        // post runs; the later ones find nothing to detach.
        effect->draw(dest, layer, lightView);
        // The list belongs to the logic thread; the draw may run in a pool job.
        if (effect->isFinished())
            g_dispatcher.addEvent([self = selfPtr(), effect] { self->detachEffect(effect); });
    }
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    // A null effect from the manager attaches nothing and makes no record.
    if (ParticleEffectPtr effect = g_particles.createEffect(name))
        data().attachedParticles.push_back(std::move(effect));
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data)
        return false;
    auto& particles = m_data->attachedParticles;
    // An effect without a type matches no name, and only the first match is removed.
    const auto found = std::find_if(particles.begin(), particles.end(), [&](const ParticleEffectPtr& effect) {
        return effect->getEffectType() && effect->getEffectType()->getName() == name;
    });
    if (found == particles.end())
        return false;
    particles.erase(found);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    if (m_data)
        m_data->attachedParticles.clear();
}

void AttachableObject::drawAttachedParticlesEffect(const Point& dest)
{
    if (!m_data || m_data->attachedParticles.empty())
        return;
    // The matrix is saved around the loop, so that the move to dest does not reach what the pool
    // draws next.
    g_drawPool.pushTransformMatrix();
    g_drawPool.translate(dest);
    for (const ParticleEffectPtr& effect : m_data->attachedParticles)
        effect->render();
    g_drawPool.popTransformMatrix();
}

void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget)
        return;
    // A widget follows one object at a time: one that the map's table already lists is refused,
    // even if it is not in this object's own list.
    const auto& widgets = getAttachedWidgets();
    if (std::find(widgets.begin(), widgets.end(), widget) != widgets.end() ||
        g_map.getAttachedObjectWidgetMap().contains(widget))
        return;

    const AttachableObjectPtr self = selfPtr();
    widget->setProp(PropDraggable, false);
    widget->setParent(g_map.getGameMapWidget());
    data().attachedWidgets.push_back(widget);
    g_map.attachedObjectWidgetMap().emplace(widget, self);
    widget->callLuaField("onAttached", attachedObjectToLuaObject());

    // Weak both ways: the widget must not keep its owner alive, nor itself.
    widget->addOnDestroyCallback(std::string(WidgetDestroyCallback),
                                 [weakSelf = std::weak_ptr<AttachableObject>(self),
                                  weakWidget = std::weak_ptr<UIWidget>(widget)] {
                                     // Either lock fails once its object is gone, and the callback
                                     // then does nothing.
                                     const AttachableObjectPtr owner = weakSelf.lock();
                                     const UIWidgetPtr destroyed = weakWidget.lock();
                                     if (owner && destroyed)
                                         owner->detachWidget(destroyed);
                                 });
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    if (!m_data || !widget)
        return false;
    auto& widgets = m_data->attachedWidgets;
    if (std::find(widgets.begin(), widgets.end(), widget) == widgets.end())
        return false;

    // The map's table may hold the last reference to this object and to the widget.
    const auto self = weak_from_this().lock();
    const UIWidgetPtr keep = widget;
    // Taken off before the map destroys the widget, since the callback would otherwise enter this
    // method again. When the callback itself led here, the widget is already destroyed and this
    // step is skipped.
    if (!keep->isDestroyed())
        keep->removeOnDestroyCallback(std::string(WidgetDestroyCallback));
    keep->callLuaField("onDetached", attachedObjectToLuaObject());
    g_map.removeAttachedWidgetFromObject(keep);
    // The handler may already have taken the widget out, so its place is looked up again before
    // the erase.
    const auto found = std::find(widgets.begin(), widgets.end(), keep);
    if (found != widgets.end())
        widgets.erase(found);
    return true;
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    const UIWidgetPtr widget = getAttachedWidgetById(id);
    return widget && detachWidget(widget);
}

UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id) const
{
    for (const UIWidgetPtr& widget : getAttachedWidgets())
        if (widget->getId() == id)
            return widget;
    return nullptr;
}

const std::vector<UIWidgetPtr>& AttachableObject::getAttachedWidgets() const
{
    return m_data ? m_data->attachedWidgets : EMPTY_ATTACHED_WIDGETS;
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    if (!m_data || m_data->attachedWidgets.empty())
        return;
    // With the list moved out, handlers can attach or detach without disturbing the loop;
    // detachWidget on one of these widgets then returns false.
    const std::vector<UIWidgetPtr> widgets = std::move(m_data->attachedWidgets);
    m_data->attachedWidgets.clear();
    // The event comes before the destroy, as in detachWidget: a destroyed widget has no script
    // fields left to handle it.
    for (const UIWidgetPtr& widget : widgets) {
        // A clone lists its source's widgets; they stay with the object the map's table names,
        // together with that object's destroy callback.
        const auto& owners = g_map.getAttachedObjectWidgetMap();
        // Looked up afresh for each widget, because the handler or the removal of an earlier one
        // may have changed the table.
        const auto owner = owners.find(widget);
        // A widget with no entry in the table counts as this object's own and is processed.
        if (owner != owners.end() && owner->second.get() != this)
            continue;
        if (!widget->isDestroyed())
            widget->removeOnDestroyCallback(std::string(WidgetDestroyCallback));
        if (callEvent)
            widget->callLuaField("onDetached", attachedObjectToLuaObject());
        g_map.removeAttachedWidgetFromObject(widget);
    }
}

void AttachableObject::copyAttachmentsFrom(const AttachableObject& source)
{
    if (!source.m_data) {
        // An empty source also empties this object, so nothing attached earlier mixes with the
        // copy.
        m_data = nullptr;
        m_ownerHiddenCount = 0;
        return;
    }
    // With a separate record, attaching to or detaching from one object leaves the other's lists
    // alone.
    m_data = std::make_shared<Data>();
    m_data->attachedEffects = source.m_data->attachedEffects;
    m_data->attachedWidgets = source.m_data->attachedWidgets;
    // The count must go with the effects: a copy that lists one hiding effect starts at 1, so that
    // detaching it brings the count to 0.
    m_ownerHiddenCount = source.m_ownerHiddenCount;
}
