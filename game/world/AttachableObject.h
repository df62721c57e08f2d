#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/graphics/declarations.h"
#include "engine/ui/declarations.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The common base of map things and tiles: the attached effects, running particle effects and
// widgets that follow the object on the game map, with the count of attached effects that hide
// their owner. The lists live in a record made on the first attachment. Changed on the logic thread;
// the draws may run in a draw-pool job and only post their removals. Always held by shared pointers.
class AttachableObject : public LuaObject
{
public:
    // The name of the destroy callback that takes a widget destroyed elsewhere out of the list.
    static constexpr std::string_view WidgetDestroyCallback = "attached-widget-destroy";

    AttachableObject() = default;
    ~AttachableObject() override;

    // The object itself as a script object (shared from this).
    virtual LuaObjectPtr attachedObjectToLuaObject() = 0;
    virtual bool isTile() { return false; }
    virtual bool isThing() { return false; }
    // Hooks of the owner: before an effect joins, in the dispatcher turn after it joined, and when
    // it leaves.
    virtual void onStartAttachEffect(const AttachedEffectPtr& effect) {}
    virtual void onDispatcherAttachEffect(const AttachedEffectPtr& effect) {}
    virtual void onStartDetachEffect(const AttachedEffectPtr& effect) {}

    // Attached effects. A duration schedules the effect's detach; "onAttach" is raised on the effect
    // in the next dispatcher turn, "onDetach" when it leaves.
    void attachEffect(const AttachedEffectPtr& effect);
    bool detachEffect(const AttachedEffectPtr& effect);
    // The first effect with the id only.
    bool detachEffectById(uint16_t id);
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const;
    AttachedEffectPtr getAttachedEffectById(uint16_t id) const;
    // Draws the effects of that layer, in attach order; an effect whose loops ran out is detached
    // by a posted call, never during the draw.
    void drawAttachedEffect(const Point& dest, LightView* lightView, AttachedLayer layer);

    // Particle effects, created by name from the particle manager.
    void attachParticleEffect(const std::string& name);
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();
    // Renders the particle effects with the current pool's transform moved to `dest`.
    void drawAttachedParticlesEffect(const Point& dest);

    // Widgets, made children of the game map widget and entered in the map's attached-widget table.
    void attachWidget(const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    UIWidgetPtr getAttachedWidgetById(const std::string& id) const;
    const std::vector<UIWidgetPtr>& getAttachedWidgets() const;
    // Takes every widget out of the list and destroys it through the map's table.
    void clearAttachedWidgets(bool callEvent = true);

    bool hasAttachedEffects() const { return m_data && !m_data->attachedEffects.empty(); }
    bool hasAttachedParticles() const { return m_data && !m_data->attachedParticles.empty(); }
    bool hasAttachedWidgets() const { return m_data && !m_data->attachedWidgets.empty(); }
    // Whether the data record exists (it is made by the first attachment of any kind).
    bool hasAttachmentData() const { return m_data != nullptr; }

    uint8_t getOwnerHiddenCount() const { return m_ownerHiddenCount; }
    bool isOwnerHidden() const { return m_ownerHiddenCount > 0; }

protected:
    struct Data
    {
        std::vector<AttachedEffectPtr> attachedEffects;
        std::vector<ParticleEffectPtr> attachedParticles;
        std::vector<UIWidgetPtr> attachedWidgets;
    };

    // The detach end every removal of an effect goes through.
    void onDetachEffect(const AttachedEffectPtr& effect, bool callEvent = true);
    // A record of this object's own listing the source's attached effects and widgets (the same
    // objects) and no particle effects, with the source's hidden-owner count; for clones.
    void copyAttachmentsFrom(const AttachableObject& source);

    // The record, made on first use.
    Data& data();

    static const std::vector<AttachedEffectPtr> EMPTY_ATTACHED_EFFECTS;
    static const std::vector<UIWidgetPtr> EMPTY_ATTACHED_WIDGETS;

    std::shared_ptr<Data> m_data;
    uint8_t m_ownerHiddenCount = 0;

private:
    AttachableObjectPtr selfPtr();
};
