/*
 * Exercises how effects, widgets and particles are attached to a thing, and how they leave it by
 * hand, by timeout, by running out of loops or by the death of either side. Script handlers append
 * a line to a Lua table for what they receive, and the test thing records its internal hooks, so a
 * test can compare both the calls and their order. Effect attach events pass through the
 * dispatcher, so tests move the clock with at() and then call poll() before they look. Widgets are
 * also entered in a table of the global map, which the tests check together with the thing's own
 * list. The particle fixtures load a small generated effect file, and the last one inspects the
 * transforms of what was really drawn.
 */
#include "game/world/AttachableObject.h"
#include "game/world/Item.h"

#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ParticleEffect.h"
#include "engine/graphics/ParticleManager.h"
#include "engine/resources/ResourceManager.h"
#include "tests/game/assets/LegacyDrawFixture.h"
#include "tests/game/world/WorldFixture.h"
#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Attached effects and widgets on a test thing, with script handlers that write what they see into
// the global table "log".
class AttachableObjects : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        fill(ThingCategory::Item, 3);
        fill(ThingCategory::Effect, 3);
        // Effect type 1 gets four phases because the loop test works out its finishing time from
        // them.
        g_things.thingTypes(ThingCategory::Effect)[1]->setAnimationPhases(4);
        thing = makeThing();
        // The handlers compare their owner argument with this global, so a logged "true" means
        // that the event carried this very object. Another owner is logged as "false".
        setGlobal("thing", thing);
        run("log = {}");
    }
    void TearDown() override
    {
        // The fixture's own hold on the thing is dropped before the base takes the world down.
        thing.reset();
        WorldTest::TearDown();
    }

    // An effect with the id whose "onAttach" and "onDetach" log their name, the effect's name and
    // whether the argument is the test thing.
    AttachedEffectPtr effect(uint16_t id, const std::string& name)
    {
        auto effect = std::make_shared<AttachedEffect>();
        effect->setId(id);
        // The global is just a handle for installing the handlers. A later call points it at a new
        // effect, while the earlier effect keeps its own handlers, whose name was formatted into
        // their text.
        setGlobal("effect", effect);
        run(fmt::format("function effect.onAttach(e, owner) log[#log + 1] = 'attach {0} ' .. tostring(owner == thing) end\n"
                        "function effect.onDetach(e, owner) log[#log + 1] = 'detach {0} ' .. tostring(owner == thing) end",
                        name));
        return effect;
    }
    UIWidgetPtr widget(const std::string& id)
    {
        auto widget = std::make_shared<UIWidget>();
        widget->setId(id);
        setGlobal("widget", widget);
        run(fmt::format("function widget.onAttached(w, owner) log[#log + 1] = 'attached {0} ' .. tostring(owner == thing) end\n"
                        "function widget.onDetached(w, owner) log[#log + 1] = 'detached {0} ' .. tostring(owner == thing) end",
                        id));
        // The fixture holds the widget until the test object goes, so a test can still ask a
        // widget whether it was destroyed after the thing and the map have let go of it.
        m_widgets.push_back(widget);
        return widget;
    }
    // Joins the entries in the order they were raised; an empty string means that no handler has
    // logged since the table was last reset.
    std::string log() { return eval("table.concat(log, ', ')"); }

    std::shared_ptr<TestThing> thing;
    std::vector<UIWidgetPtr> m_widgets;
};

// Attachment data is made on demand. Lookups, failed removals, clears, null attachments and draws
// on a bare thing must all return without making it, or things that carry nothing would pay for
// it.
TEST_F(AttachableObjects, QueriesAndRemovalsOfNothingMakeNoDataRecord)
{
    EXPECT_TRUE(thing->getAttachedEffects().empty());
    EXPECT_TRUE(thing->getAttachedWidgets().empty());
    EXPECT_EQ(thing->getAttachedEffectById(1), nullptr);
    EXPECT_EQ(thing->getAttachedWidgetById("a"), nullptr);
    EXPECT_FALSE(thing->detachEffectById(1));
    // This effect is valid but was never attached, so the removal has to report false and raise no
    // "onDetach".
    EXPECT_FALSE(thing->detachEffect(effect(1, "a")));
    EXPECT_FALSE(thing->detachWidgetById("a"));
    EXPECT_FALSE(thing->detachWidget(widget("a")));
    EXPECT_FALSE(thing->detachParticleEffectByName("a"));
    thing->clearAttachedEffects();
    thing->clearAttachedWidgets();
    thing->clearAttachedParticlesEffect();
    thing->attachEffect(nullptr);
    thing->attachWidget(nullptr);
    thing->drawAttachedEffect(Point(10, 10), nullptr, AttachedLayer::Under);
    thing->drawAttachedParticlesEffect(Point(10, 10));
    EXPECT_FALSE(thing->hasAttachmentData());
    // An attach event would be deferred, so the log proves nothing about the null attachments
    // until the dispatcher has had a turn.
    poll();
    EXPECT_EQ(log(), "");
}

// "onAttach" waits for the next dispatcher turn; the duration's detach raises "onDetach" once, and
// a detach by hand before it leaves the scheduled one nothing to do.
TEST_F(AttachableObjects, ADurationDetachesTheEffectOnceWhenItRunsOut)
{
    at(1000);
    const AttachedEffectPtr timed = effect(7, "timed");
    timed->setDuration(500);
    thing->attachEffect(timed);
    // The thing's first hook runs inside attachEffect itself, and the effect is listed at once;
    // the second hook and the script event both wait for poll().
    EXPECT_EQ(thing->hooks, (Strings{"start attach 7"}));
    EXPECT_EQ(log(), "");
    ASSERT_EQ(thing->getAttachedEffects().size(), 1u);

    poll();
    EXPECT_EQ(log(), "attach timed true");
    EXPECT_EQ(thing->hooks, (Strings{"start attach 7", "dispatcher attach 7"}));
    // Attached at 1000 with a duration of 500, the effect is due at 1500, so one millisecond
    // earlier it must still be listed.
    at(1499);
    poll();
    EXPECT_EQ(thing->getAttachedEffects().size(), 1u);
    at(1500);
    poll();
    EXPECT_TRUE(thing->getAttachedEffects().empty());
    EXPECT_EQ(log(), "attach timed true, detach timed true");
    EXPECT_EQ(thing->hooks.back(), "start detach 7");
    at(3000);
    poll();
    EXPECT_EQ(log(), "attach timed true, detach timed true");

    run("log = {}");
    const AttachedEffectPtr early = effect(8, "early");
    early->setDuration(500);
    thing->attachEffect(early);
    poll();
    // This effect was attached at 3000 and is due at 3500. It is taken off at 3100, and the poll
    // at 3500 then runs past the due time to show that no second "onDetach" follows.
    at(3100);
    EXPECT_TRUE(thing->detachEffect(early));
    EXPECT_FALSE(thing->detachEffect(early));
    at(3500);
    poll();
    EXPECT_EQ(log(), "attach early true, detach early true");
}

// The count moves when an effect joins or leaves, depending on that effect's flag at that moment.
// Two flagged effects and a plain one give 2, and the owner stays hidden until the count is back
// to 0.
TEST_F(AttachableObjects, OnlyHideOwnerEffectsCountAndTheCountNeverWraps)
{
    const AttachedEffectPtr first = effect(1, "first");
    const AttachedEffectPtr second = effect(2, "second");
    const AttachedEffectPtr plain = effect(3, "plain");
    first->setHideOwner(true);
    second->setHideOwner(true);
    for (const AttachedEffectPtr& e : {first, second, plain})
        thing->attachEffect(e);
    EXPECT_EQ(thing->getOwnerHiddenCount(), 2);
    EXPECT_TRUE(thing->detachEffect(first));
    EXPECT_EQ(thing->getOwnerHiddenCount(), 1);
    EXPECT_TRUE(thing->isOwnerHidden());

    // Hidden after it joined: its leaving must not take the count below zero (to 255).
    plain->setHideOwner(true);
    EXPECT_TRUE(thing->detachEffect(second));
    // The count is already 0 here, since the first two effects took it from 2 to 1 and then to 0.
    // The plain effect now carries the flag without ever having been counted, so its removal must
    // leave the 0 as it is.
    EXPECT_TRUE(thing->detachEffect(plain));
    EXPECT_EQ(thing->getOwnerHiddenCount(), 0);
    EXPECT_FALSE(thing->isOwnerHidden());
}

TEST_F(AttachableObjects, DetachByIdTakesTheFirstOfTheSameIdAndClearingCanBeSilent)
{
    const AttachedEffectPtr first = effect(5, "first");
    const AttachedEffectPtr second = effect(5, "second");
    thing->attachEffect(first);
    thing->attachEffect(second);
    // The same effect twice is listed twice.
    thing->attachEffect(second);
    // Delivers the three pending attach events, so that the log reset after it leaves room for
    // detach events alone.
    poll();
    run("log = {}");

    EXPECT_TRUE(thing->detachEffectById(5));
    // One call removes one entry, the earliest with that id. Both entries of the second effect
    // stay, and the lookup by id now finds that one.
    EXPECT_EQ(thing->getAttachedEffects(), (std::vector<AttachedEffectPtr>{second, second}));
    EXPECT_EQ(thing->getAttachedEffectById(5), second);
    EXPECT_EQ(log(), "detach first true");

    second->setHideOwner(true);
    // Passing true keeps the script event back, but the thing's own hook still runs, as the last
    // hook entry shows.
    thing->clearAttachedEffects(true);
    EXPECT_TRUE(thing->getAttachedEffects().empty());
    EXPECT_EQ(log(), "detach first true");
    EXPECT_EQ(thing->hooks.back(), "start detach 5");

    // There is no poll between this attach and the clear, so no attach line appears in the log;
    // the clear with false adds its detach line immediately.
    thing->attachEffect(first);
    thing->clearAttachedEffects(false);
    EXPECT_EQ(log(), "detach first true, detach first true");
}

// Four phases of 75 ms each, two loops: the draw that ends the second loop leaves the effect in the
// list, and the next dispatcher turn takes it out.
TEST_F(AttachableObjects, AnEffectOutOfLoopsLeavesInTheTurnAfterTheDraw)
{
    at(1000);
    const AttachedEffectPtr looped = AttachedEffect::create(1, ThingCategory::Effect);
    ASSERT_TRUE(looped);
    setGlobal("effect", looped);
    run("function effect.onDetach(e, owner) log[#log + 1] = 'detach ' .. tostring(owner == thing) end");
    looped->setLoop(2);
    thing->attachEffect(looped);
    poll();

    // The clock moves in steps of 25 ms. A cycle takes 225 ms, three phases of 75, so the last
    // phase is reached at 1225 and again at 1450; the next step, 1475, sees the wrap that ends the
    // second loop. The bound of 3000 stops the test from hanging if the effect never finishes.
    int64_t now = 1000;
    while (!looped->isFinished() && now < 3000) {
        thing->drawAttachedEffect(Point(32, 32), nullptr, AttachedLayer::Under);
        // Leaves before the poll and before the clock moves, so that "now" is the time of the
        // finishing draw and the effect can still be seen in the list.
        if (looped->isFinished())
            break;
        poll();
        ASSERT_EQ(thing->getAttachedEffects().size(), 1u) << "at " << now;
        now += 25;
        at(now);
    }
    EXPECT_TRUE(looped->isFinished());
    // Two cycles of 0 to 3 (the timer restarts on 3 at 1225 and 1450), the second back on 0.
    EXPECT_EQ(now, 1475);
    EXPECT_EQ(thing->getAttachedEffects().size(), 1u);
    EXPECT_EQ(log(), "");
    poll();
    EXPECT_TRUE(thing->getAttachedEffects().empty());
    EXPECT_EQ(log(), "detach true");

    // The on-top pass does not draw an effect that stands below its owner, nor count its loops.
    const AttachedEffectPtr below = AttachedEffect::create(1, ThingCategory::Effect);
    below->setLoop(1);
    thing->attachEffect(below);
    // Twenty steps of 25 ms make 500 ms, more than twice the 225 ms of a cycle, so a pass that
    // counted loops would have finished this single-loop effect.
    for (int step = 0; step < 20; ++step) {
        at(now += 25);
        thing->drawAttachedEffect(Point(32, 32), nullptr, AttachedLayer::OnTop);
    }
    EXPECT_FALSE(below->isFinished());
}

// A dying owner counts its effects off without raising their events; one that no shared pointer
// owns cannot take an effect at all.
TEST_F(AttachableObjects, AnOwnerGoingAwayRaisesNoDetachEvents)
{
    auto owner = makeThing(2);
    const AttachedEffectPtr hiding = effect(1, "hiding");
    hiding->setHideOwner(true);
    owner->attachEffect(hiding);
    // The attach event hands the owner to the script, which gives Lua a reference to it. That is
    // why garbage has to be collected below before the owner can die.
    poll();
    run("log = {}");
    owner.reset();
    // The handler's argument was the script's last hold.
    run("collectgarbage(); collectgarbage()");
    // The one thing left is the fixture's own, so the second owner has really been destroyed and
    // the empty log is not just an event still to come.
    EXPECT_EQ(TestThing::s_alive, 1);
    EXPECT_EQ(log(), "");

    TestThing unowned;
    // Attaching needs a shared pointer to the owner, which an object on the stack cannot give. The
    // exception must come before anything changes: no data record, no hidden count although the
    // effect hides its owner, and no hook.
    EXPECT_THROW(unowned.attachEffect(hiding), std::bad_weak_ptr);
    EXPECT_FALSE(unowned.hasAttachmentData());
    EXPECT_EQ(unowned.getOwnerHiddenCount(), 0);
    EXPECT_TRUE(unowned.hooks.empty());
}

// Attaching moves a widget from its old parent to the game map widget, turns dragging off and
// enters the widget in the map's table with its owner. Unlike an effect's "onAttach", "onAttached"
// is logged without waiting for a poll.
TEST_F(AttachableObjects, WidgetsJoinTheGameMapWidgetAndOneObjectOnly)
{
    const auto gameMapWidget = std::make_shared<UIWidget>();
    g_map.setGameMap(gameMapWidget, nullptr);
    const auto oldParent = std::make_shared<UIWidget>();
    const UIWidgetPtr label = widget("label");
    oldParent->addChild(label);
    label->setProp(PropDraggable, true);

    thing->attachWidget(label);
    EXPECT_EQ(label->getParent(), gameMapWidget);
    EXPECT_FALSE(oldParent->hasChildren());
    EXPECT_FALSE(label->isDraggable());
    EXPECT_EQ(thing->getAttachedWidgets(), (std::vector<UIWidgetPtr>{label}));
    EXPECT_EQ(thing->getAttachedWidgetById("label"), label);
    ASSERT_TRUE(g_map.getAttachedObjectWidgetMap().contains(label));
    EXPECT_EQ(g_map.getAttachedObjectWidgetMap().at(label), thing);
    EXPECT_EQ(log(), "attached label true");

    // Already attached, here or elsewhere: refused without an event.
    const auto other = makeThing(2);
    // The first call tries another owner and the second the same owner again. Neither may change
    // the table entry, or the widget would be listed by one thing and registered to another.
    other->attachWidget(label);
    thing->attachWidget(label);
    EXPECT_TRUE(other->getAttachedWidgets().empty());
    EXPECT_EQ(thing->getAttachedWidgets().size(), 1u);
    EXPECT_EQ(g_map.getAttachedObjectWidgetMap().at(label), thing);
    EXPECT_EQ(log(), "attached label true");

    // Detached by hand: the map's table destroys it, the event comes once.
    EXPECT_TRUE(thing->detachWidgetById("label"));
    EXPECT_TRUE(label->isDestroyed());
    EXPECT_TRUE(thing->getAttachedWidgets().empty());
    EXPECT_TRUE(g_map.getAttachedObjectWidgetMap().empty());
    EXPECT_EQ(log(), "attached label true, detached label true");
    EXPECT_FALSE(thing->detachWidget(label));
    // A widget and its layout hold each other until the widget is destroyed.
    oldParent->destroy();
    // The map is given no game map widget before that widget is destroyed, so the global map does
    // not carry it into the next test.
    g_map.setGameMap(nullptr, nullptr);
    gameMapWidget->destroy();
}

TEST_F(AttachableObjects, AWidgetDestroyedElsewhereLeavesTheListAndFreesItsOwner)
{
    const UIWidgetPtr label = widget("label");
    const UIWidgetPtr badge = widget("badge");
    thing->attachWidget(label);
    thing->attachWidget(badge);

    // The widget is destroyed directly, not through the thing. Its destruction must still clear
    // the thing's list and the map's entry and raise "onDetached", while the other widget stays
    // attached.
    label->destroy();
    EXPECT_EQ(thing->getAttachedWidgets(), (std::vector<UIWidgetPtr>{badge}));
    EXPECT_FALSE(g_map.getAttachedObjectWidgetMap().contains(label));
    EXPECT_EQ(log(), "attached label true, attached badge true, detached label true");

    // The table held the owner; the widget's callback does not.
    badge->destroy();
    EXPECT_TRUE(g_map.getAttachedObjectWidgetMap().empty());
    // The thing is alive here through the fixture's pointer and the script's global. Once both are
    // dropped the count must reach 0; a hold left in the map's table or in a widget's callback
    // would keep it at 1.
    EXPECT_EQ(TestThing::s_alive, 1);
    thing.reset();
    run("thing = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(TestThing::s_alive, 0);
}

TEST_F(AttachableObjects, ClearingWidgetsDestroysThemWithOrWithoutTheEvent)
{
    const UIWidgetPtr label = widget("label");
    const UIWidgetPtr badge = widget("badge");
    thing->attachWidget(label);
    thing->attachWidget(badge);
    run("log = {}");

    // The flag works the opposite way from clearAttachedEffects: true raises the event here, where
    // it silences it there. The widgets are destroyed in either case.
    thing->clearAttachedWidgets(true);
    EXPECT_TRUE(label->isDestroyed());
    EXPECT_TRUE(badge->isDestroyed());
    EXPECT_TRUE(thing->getAttachedWidgets().empty());
    EXPECT_TRUE(g_map.getAttachedObjectWidgetMap().empty());
    EXPECT_EQ(log(), "detached label true, detached badge true");

    const UIWidgetPtr silent = widget("silent");
    thing->attachWidget(silent);
    run("log = {}");
    thing->clearAttachedWidgets(false);
    EXPECT_TRUE(silent->isDestroyed());
    EXPECT_EQ(log(), "");
}

// A clone lists its source's widgets; dropping the clone leaves them to the source.
TEST_F(AttachableObjects, AClonesWidgetsStayWithTheSourceWhenTheCloneGoes)
{
    // The owner is an Item this time, so its class is registered with Lua before the attach event
    // passes it to a handler. The item types are then filled up far enough for id 100 to exist.
    g_lua.registerClass<Item, Thing>();
    fill(ThingCategory::Item, 101);
    const ItemPtr source = Item::create(100);
    const UIWidgetPtr label = widget("label");
    source->attachWidget(label);

    ItemPtr copy = source->clone();
    EXPECT_EQ(copy->getAttachedWidgets(), (std::vector<UIWidgetPtr>{label}));
    // The clone's list names the same widget, but the map's table names the source as owner. The
    // clone's end must therefore neither destroy the widget nor remove that entry.
    copy.reset();
    EXPECT_FALSE(label->isDestroyed());
    EXPECT_EQ(source->getAttachedWidgets(), (std::vector<UIWidgetPtr>{label}));
    ASSERT_TRUE(g_map.getAttachedObjectWidgetMap().contains(label));
    EXPECT_EQ(g_map.getAttachedObjectWidgetMap().at(label), source);

    // The source's destroy callback is still in place.
    label->destroy();
    EXPECT_TRUE(source->getAttachedWidgets().empty());
    EXPECT_FALSE(g_map.getAttachedObjectWidgetMap().contains(label));
}

// Particle effects are made by name from a generated particle file.
class AttachedParticles : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        // PhysFS has to be running before a search path can be added, and the path has to be there
        // before the particle file can be imported by its virtual name.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
        m_dir.write("effects.qmps", "Particle\n  name: small\n  duration: 1000\n  size: 4 4\n  colors: red\n"
                                    "Effect\n  name: dot\n  System\n    Emitter\n      burst-count: 1\n"
                                    "      burst-rate: 0.001\n      particle-type: small\n");
        ASSERT_TRUE(g_particles.importParticle("/effects"));
    }
    void TearDown() override
    {
        // The particle manager is a global, so the types imported here are dropped before the next
        // test. The search path is removed while PhysFS is still running.
        g_particles.terminate();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        PHYSFS_deinit();
        WorldTest::TearDown();
    }

    // As a member it outlives TearDown, so the directory is still there when its search path is
    // removed.
    testing_support::TempDir m_dir;
};

TEST_F(AttachedParticles, AreAttachedByTypeNameAndDetachedByIt)
{
    const auto thing = makeThing();
    LogCapture log;
    // An unknown type name logs an error and attaches nothing, so the thing still reports no
    // particles.
    thing->attachParticleEffect("missing");
    EXPECT_EQ(log.take(), "ERROR: failed to create effect 'missing': effect type not found\n");
    EXPECT_FALSE(thing->hasAttachedParticles());
    thing->attachParticleEffect("dot");
    // The same name twice makes two separate attachments. Detaching by name takes one of them,
    // which is why the thing still has particles until the clear.
    thing->attachParticleEffect("dot");
    EXPECT_TRUE(thing->hasAttachedParticles());

    EXPECT_FALSE(thing->detachParticleEffectByName("missing"));
    EXPECT_TRUE(thing->detachParticleEffectByName("dot"));
    EXPECT_TRUE(thing->hasAttachedParticles());
    thing->clearAttachedParticlesEffect();
    EXPECT_FALSE(thing->hasAttachedParticles());
}

// The particles render into the real FOREGROUND_MAP pool under its transform moved to the owner's
// point; what is drawn after them has the transform as it was.
class X11AttachedParticles : public LegacyThingsDrawTest
{
protected:
    void SetUp() override
    {
        LegacyThingsDrawTest::SetUp();
        // This fixture does not build on WorldTest, so it registers the classes itself, from the
        // base down to TestThing, each naming a parent that is already known.
        g_lua.registerClass<AttachableObject>();
        g_lua.registerClass<Thing, AttachableObject>();
        g_lua.registerClass<TestThing, Thing>();
        m_dir.write("effects.qmps", "Particle\n  name: small\n  position-radius: 0\n  velocity: 0\n"
                                    "  acceleration: 0\n  duration: 1000\n  size: 4 4\n  colors: red\n"
                                    "Effect\n  name: dot\n  System\n    Emitter\n      position: 0 0\n"
                                    "      burst-count: 1\n      burst-rate: 0.001\n      particle-type: small\n");
        ASSERT_TRUE(g_particles.importParticle("/effects"));
    }
    void TearDown() override
    {
        g_particles.terminate();
        LegacyThingsDrawTest::TearDown();
    }
};

TEST_F(X11AttachedParticles, RenderUnderATransformMovedToTheOwnersPoint)
{
    const auto thing = std::make_shared<TestThing>();
    thing->attachParticleEffect("dot");
    setMillis(17);
    // The particle system is updated once before drawing, because the expected list below needs a
    // particle that has vertices to draw.
    g_particles.poll();

    g_drawPool.preDraw(
        DrawPoolType::ForegroundMap,
        [&] {
            thing->drawAttachedParticlesEffect(Point(20, 10));
            // This rectangle is a probe for what the particle draw leaves behind: if the moved
            // transform stayed in force, it would be recorded at (20, 10) instead of (0, 0).
            g_drawPool.addFilledRect(Rect(0, 0, 2, 2), Color::blue);
        },
        nullptr, Rect(0, 0, TargetWidth, TargetHeight), Rect(0, 0, TargetWidth, TargetHeight), Color::alpha, true);
    g_drawPool.draw();

    // Collects the translation of each drawn object that has vertices, read from the third row of
    // its transform. Objects without any are passed over, so the list should hold the particle
    // first and the rectangle second.
    std::vector<Point> translations;
    for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::ForegroundMap)->getDrawnObjects())
        if (object.coords && object.coords->getVertexCount() > 0)
            translations.emplace_back(int(object.state.transformMatrix(2, 0)), int(object.state.transformMatrix(2, 1)));
    EXPECT_EQ(translations, (std::vector<Point>{{20, 10}, {0, 0}}));
}

} // namespace
