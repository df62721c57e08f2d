#pragma once

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/graphics/Graphics.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UiLuaBindings.h"
#include "engine/ui/UIWidget.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/MapTables.h"
#include "tests/game/base/TestProfile.h"
#include "game/world/AttachedEffect.h"
#include "game/world/Thing.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A thing of a kind the test chooses, its type looked up in a category the test chooses; records
// the hooks the base calls and counts its live objects.
class TestThing : public Thing
{
public:
    enum class Kind
    {
        Item,
        Creature,
        Effect,
    };

    explicit TestThing(Kind kind = Kind::Item, ThingCategory category = ThingCategory::Item)
        : m_kind(kind), m_category(category)
    {
        ++s_alive;
    }
    ~TestThing() override { --s_alive; }

    ThingType* getThingType() override { return g_things.getRawThingType(m_id, m_category); }
    void setId(uint32_t id) override { m_id = uint16_t(id); }
    bool isItem() override { return m_kind == Kind::Item; }
    bool isCreature() override { return m_kind == Kind::Creature; }
    bool isEffect() override { return m_kind == Kind::Effect; }

    void onPositionChange(const Position& newPosition, const Position& oldPosition) override
    {
        hooks.push_back("position " + newPosition.toString() + " from " + oldPosition.toString());
    }
    void onStartAttachEffect(const AttachedEffectPtr& effect) override
    {
        hooks.push_back("start attach " + std::to_string(effect->getId()));
    }
    void onDispatcherAttachEffect(const AttachedEffectPtr& effect) override
    {
        hooks.push_back("dispatcher attach " + std::to_string(effect->getId()));
    }
    void onStartDetachEffect(const AttachedEffectPtr& effect) override
    {
        hooks.push_back("start detach " + std::to_string(effect->getId()));
    }

    std::vector<std::string> hooks;
    static inline int s_alive = 0;

private:
    Kind m_kind;
    ThingCategory m_category;
};

// What the world objects read of the session, set by the test: the protocol profile (client
// version 1098).
struct TestSession
{
    TestProfile profile{1098};
};

// A fresh script state with the world classes and the widget classes, a driven clock, a dispatcher
// the test polls, the test session's profile and a catalogue of plain records.
class WorldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        at(0);
        // Textures take their image's size only within the largest side the graphics allow.
        g_graphics.setMaxTextureSize(4096);
        g_lua.init();
        uibindings::registerWidgetClasses();
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<TestThing, Thing>();
        g_lua.registerClass<AttachedEffect>();
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        g_things.init();
        TestThing::s_alive = 0;
    }
    void TearDown() override
    {
        // Everything the test left scheduled runs now, while the state is still open.
        at(1'000'000);
        g_dispatcher.poll();
        g_dispatcher.poll();
        g_map.attachedObjectWidgetMap().clear();
        g_map.setGameMap(nullptr, nullptr);
        g_things.terminate();
        g_lua.closeState();
        g_graphics.setMaxTextureSize(-1);
        at(0);
    }

    static void at(int64_t millis) { g_clock.setMicros(millis * 1000); }
    static void poll() { g_dispatcher.poll(); }

    // `count` records of the category from id 0, not null, each with the flags given for its id.
    static void fill(ThingCategory category, uint16_t count, const std::vector<std::pair<uint16_t, ThingFlag>>& flags = {})
    {
        std::vector<ThingTypePtr>& list = g_things.thingTypes(category);
        list.clear();
        for (uint16_t id = 0; id < count; ++id) {
            auto type = std::make_shared<ThingType>();
            type->setId(id);
            type->setCategory(category);
            type->setNull(false);
            for (const auto& [flagId, flag] : flags)
                if (flagId == id)
                    type->setFlag(flag);
            list.push_back(type);
        }
    }

    static std::shared_ptr<TestThing> makeThing(uint16_t id = 1, TestThing::Kind kind = TestThing::Kind::Item,
                                                ThingCategory category = ThingCategory::Item)
    {
        auto thing = std::make_shared<TestThing>(kind, category);
        thing->setId(id);
        return thing;
    }

    static void setGlobal(const char* name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }
    static int run(const std::string& code)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        return g_lua.safeCall(0, 0);
    }
    static std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }

    TestSession session;
};
