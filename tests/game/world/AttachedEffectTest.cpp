/*
 * Checks how attached effects keep their settings, work out waves and animation phases, and are
 * copied from the templates of the global registry. Time comes from the global clock, which the
 * tests set by hand, so elapsed milliseconds are exact and an effect's timers count from the time
 * set before it was made. The first fixture fills the global thing catalogue with bare records,
 * which tests then change to give a type phases, animators or a shorter list. The second works on
 * image files in a directory of its fixture. Both empty the registry at the end, because templates
 * are global and an id left behind would be refused to the next test.
 */
#include "game/world/AttachedEffect.h"

#include "engine/core/Clock.h"
#include "game/assets/Animator.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/world/AttachedEffectManager.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/game/assets/CatalogueFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sets the clock to an absolute time in milliseconds, not a step forward. It may also go back, as
// TearDown does with 0.
void at(int64_t millis)
{
    g_clock.setMicros(millis * 1000);
}

// A catalogue of plain records: items 0..4, effects 0..2, the other lists just the null record.
class AttachedEffects : public testing::Test
{
protected:
    void SetUp() override
    {
        at(0);
        // Must come before fill(), which replaces the lists of the catalogue set up here.
        g_things.init();
        fill(ThingCategory::Item, 5);
        fill(ThingCategory::Effect, 3);
    }
    void TearDown() override
    {
        // Two tests register a template under id 1. Without this the later one would get the
        // already-registered error.
        g_attachedEffects.clear();
        g_things.terminate();
        at(0);
    }

    // Replaces a category's list with `count` records whose index equals their id, so a count of 5
    // makes 4 the last id in range. Tests call it again to add a list (creatures) or to shorten
    // one and so invalidate the ids beyond it.
    static void fill(ThingCategory category, uint16_t count)
    {
        // A reference to the catalogue's own list, so the changes are seen by the effects'
        // lookups.
        std::vector<ThingTypePtr>& list = g_things.thingTypes(category);
        list.clear();
        for (uint16_t id = 0; id < count; ++id) {
            auto type = std::make_shared<ThingType>();
            type->setId(id);
            type->setCategory(category);
            // Record 0 is marked as not null as well, so the refusal of item 0 by create() below
            // comes from its id and not from this flag.
            type->setNull(false);
            list.push_back(type);
        }
    }
};

// A wave of height 10 repeats after 20 steps, and one step lasts speed / 100 ms, so a larger speed
// makes a slower wave. At speed 200, 30 ms are 15 steps: 10 - |15 - 10| = 5. The minimum is added
// on top: with 4 the peak is 14.
TEST_F(AttachedEffects, BounceIsATriangleWaveOnTheRecordsTimer)
{
    struct Case
    {
        uint8_t minHeight;
        uint16_t speed;
        std::vector<int64_t> times;
        std::vector<int> values;
    };
    const Case cases[] = {
        {0, 100, {0, 5, 10, 15, 20}, {0, 5, 10, 5, 0}},
        {0, 200, {0, 10, 20, 30, 40}, {0, 5, 10, 5, 0}},
        {4, 100, {0, 5, 10, 15, 20}, {4, 9, 14, 9, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << int(c.minHeight) << " speed " << c.speed);
        // Set before setBounce(), which starts the wave's timer, so that each `t` below is the
        // time since the wave began.
        at(1000);
        AttachedEffect effect;
        effect.setBounce(c.minHeight, 10, c.speed);
        std::vector<int> values;
        for (int64_t t : c.times) {
            at(1000 + t);
            values.push_back(effect.getBounce(effect.getBounceRecord()));
        }
        EXPECT_EQ(values, c.values);
    }
}

// A wave without a whole step (p = 0) or without speed has no remainder to take: it rests at its
// minimum instead of dividing by zero.
TEST_F(AttachedEffects, BounceWithoutAStepRestsAtTheMinimum)
{
    struct Case
    {
        uint8_t minHeight, height;
        uint16_t speed;
        float scale;
        int value;
    };
    // The scale multiplies the minimum and the height, each cut to a whole number. In the second
    // row the height 1 x 0.25 gives p = 0 and the minimum 6 x 0.25 = 1.5 gives 1. The fourth has
    // no speed and rests at 5 x 2 = 10. The last is an ordinary wave for comparison: 5 ms into a
    // height of 20 gives 5.
    const Case cases[] = {
        {3, 0, 100, 1.0f, 3}, {6, 1, 100, 0.25f, 1}, {5, 10, 0, 1.0f, 5}, {5, 10, 0, 2.0f, 10}, {0, 10, 100, 2.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.minHeight) << " " << int(c.height) << " " << c.speed << " x"
                                        << c.scale);
        AttachedEffect::Bounce bounce;
        bounce.minHeight = c.minHeight;
        bounce.height = c.height;
        bounce.speed = c.speed;
        // The elapsed time, 5 ms, is passed in directly, so neither the clock nor the record's
        // timer plays a part.
        EXPECT_EQ(AttachedEffect::getBounce(bounce, 5, c.scale), c.value);
    }
}

// The percentages are kept in 8 bits: values beyond 2.55 stop there instead of wrapping round.
TEST_F(AttachedEffects, SpeedAndOpacityClampToTheirEightBits)
{
    struct Case
    {
        float set, read;
    };
    // 2.55 is the edge, 255 hundredths; were it cut to 254, it would read back as 2.54. Negative
    // values stop at 0.
    const Case cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {2.55f, 2.55f}, {3.0f, 2.55f}, {100.0f, 2.55f},
                          {0.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        AttachedEffect effect;
        effect.setSpeed(c.set);
        effect.setOpacity(c.set);
        EXPECT_FLOAT_EQ(effect.getSpeed(), c.read);
        EXPECT_FLOAT_EQ(effect.getOpacity(), c.read);
    }
}

// The two kinds of setter differ: setDirection() clamps to the last direction, while the setters
// of a single table entry log an error and change nothing.
TEST_F(AttachedEffects, DirectionsBeyondTheTableAreClampedOrRefused)
{
    AttachedEffect effect;
    effect.setDirection(Qmr::Direction(9));
    EXPECT_EQ(effect.getDirection(), Qmr::Direction::NorthWest);
    effect.setDirection(Qmr::Direction::East);
    EXPECT_EQ(effect.getDirection(), Qmr::Direction::East);

    // The setters without a direction write all eight entries. This gives a known base, against
    // which the loop below would show a stray write from the two refused calls.
    effect.setOnTop(false);
    effect.setOffset(3, 4);
    {
        LogCapture log;
        effect.setOnTopByDir(Qmr::Direction(8), true);
        effect.setDirOffset(Qmr::Direction(200), 7, 7, true);
        EXPECT_EQ(log.take(), "ERROR: AttachedEffect::setOnTopByDir(8): invalid direction.\n"
                              "ERROR: AttachedEffect::setDirOffset(200): invalid direction.\n");
    }
    for (int direction = 0; direction < 8; ++direction) {
        SCOPED_TRACE(direction);
        const AttachedEffect::DirControl& control = effect.getDirControl(Qmr::Direction(direction));
        EXPECT_FALSE(control.onTop);
        EXPECT_EQ(control.offset, Point(3, 4));
    }

    // East is still the current direction, and isOnTop() reads the entry of the current direction,
    // so it turns true while North's entry stays false.
    effect.setOnTopByDir(Qmr::Direction::East, true);
    effect.setDirOffset(Qmr::Direction::NorthWest, -2, 5, true);
    EXPECT_TRUE(effect.isOnTop());
    EXPECT_FALSE(effect.getDirControl(Qmr::Direction::North).onTop);
    EXPECT_EQ(effect.getDirControl(Qmr::Direction::NorthWest).offset, Point(-2, 5));
    EXPECT_TRUE(effect.getDirControl(Qmr::Direction::NorthWest).onTop);
}

TEST_F(AttachedEffects, CreateChecksTheThingAndItsCategory)
{
    struct Case
    {
        uint16_t id;
        ThingCategory category;
        std::string error;
    };
    // Items run from 0 to 4 and effects from 0 to 2, so 4 is the last item accepted and 5 and 3
    // are the first ids past the end. The numbers in the messages are the thing id and the
    // category's value, even for a category outside the enumeration such as 9.
    const Case cases[] = {
        {1, ThingCategory::Effect, ""},
        {4, ThingCategory::Item, ""},
        {0, ThingCategory::Item, "ERROR: AttachedEffectManager::getInstance(0, 0): invalid thing with id or category.\n"},
        {5, ThingCategory::Item, "ERROR: AttachedEffectManager::getInstance(5, 0): invalid thing with id or category.\n"},
        {3, ThingCategory::Effect,
         "ERROR: AttachedEffectManager::getInstance(3, 2): invalid thing with id or category.\n"},
        {1, ThingCategory::Invalid,
         "ERROR: AttachedEffectManager::getInstance(1, 4): invalid thing with id or category.\n"},
        {1, ThingCategory(9), "ERROR: AttachedEffectManager::getInstance(1, 9): invalid thing with id or category.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " in " << int(c.category));
        LogCapture log;
        const AttachedEffectPtr effect = AttachedEffect::create(c.id, c.category);
        EXPECT_EQ(log.take(), c.error);
        // The result is null exactly when an error was logged.
        EXPECT_EQ(effect == nullptr, !c.error.empty());
        if (effect) {
            EXPECT_EQ(effect->getThingId(), c.id);
            EXPECT_EQ(effect->getCategory(), c.category);
            // The type is the catalogue's own record, not a copy of it.
            EXPECT_EQ(effect->getThingType(), g_things.getThingTypes(c.category)[c.id].get());
        }
    }
}

TEST_F(AttachedEffects, ThingTypeIsNoneForAnImageAndAnErrorOutOfRange)
{
    AttachedEffect image;
    LogCapture log;
    // An effect without a thing has the category Invalid; that is an ordinary state, so the lookup
    // answers null without logging.
    EXPECT_EQ(image.getThingType(), nullptr);
    AttachedEffect stale;
    // setThing() accepts an id that is out of range without a message; the one error captured
    // comes from the lookup.
    stale.setThing(7, ThingCategory::Effect);
    EXPECT_EQ(stale.getThingType(), nullptr);
    EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 7 in category 2\n");
}

TEST_F(AttachedEffects, DefaultsAreThoseOfANewDecoration)
{
    AttachedEffect effect;
    // -1 means no loop limit. A limited effect counts down and is finished at 0.
    EXPECT_EQ(effect.getLoop(), -1);
    EXPECT_FALSE(effect.isFinished());
    EXPECT_FLOAT_EQ(effect.getSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(effect.getOpacity(), 1.0f);
    EXPECT_EQ(effect.getDrawOrder(), DrawOrder::Third);
    EXPECT_EQ(effect.getCategory(), ThingCategory::Invalid);
    // Stands for "no size set"; an image is then drawn at its texture's size.
    EXPECT_EQ(effect.getSize(), Size(-1, -1));
    EXPECT_EQ(effect.getDirection(), Qmr::Direction::North);
    // With intensity 0 the effect adds no light source, whatever the colour.
    EXPECT_EQ(effect.getLight(), Light(0, 215));
    EXPECT_TRUE(effect.canDrawOnUI());
    EXPECT_TRUE(effect.isSmooth());
    EXPECT_FALSE(effect.isPermanent());
    EXPECT_FALSE(effect.isHidedOwner());
    EXPECT_FALSE(effect.isTransform());
}

// Which clock picks the phase of a thing effect: the idle animator, else for always-animated types
// their animator or the effect or creature rule, else the effect rule for effects and 0 for the
// rest. The phase is read back as the last phase, which the loop count keeps.
TEST_F(AttachedEffects, ThePhaseRuleFollowsTheThingTypesAnimation)
{
    // Builds a new animator on each call because setAnimators() takes ownership. It has three
    // phases of 100 ms.
    const auto animator = [] {
        return std::make_unique<Animator>(std::vector<Animator::PhaseDuration>(3, {100, 100}), true, 0, 0);
    };
    // Gives a catalogue record four phases and hands it back for further changes. The list must
    // already hold the id: at() throws otherwise, which is why the creatures are filled in first.
    const auto type = [](ThingCategory category, uint16_t id, bool animateAlways) -> ThingType& {
        ThingType& record = *g_things.thingTypes(category).at(id);
        record.setAnimationPhases(4);
        record.setFlag(ThingFlag::AnimateAlways, animateAlways);
        return record;
    };
    fill(ThingCategory::Creature, 2);
    type(ThingCategory::Creature, 1, true);
    // The first argument is the type's normal animator and the second the idle one, so item 1
    // tests the always-animated path and item 2 the idle path.
    type(ThingCategory::Item, 1, true).setAnimators(animator(), nullptr);
    type(ThingCategory::Item, 2, false).setAnimators(nullptr, animator());
    type(ThingCategory::Item, 3, false);
    type(ThingCategory::Effect, 1, false);

    struct Case
    {
        const char* what;
        ThingCategory category;
        uint16_t id;
        float speed;
        int64_t elapsed;
        int phase;
    };
    // The creature rule uses the absolute clock: 1600 / 250 = 6, and 6 mod 4 = 2. At half speed a
    // phase lasts 500 ms, so 1600 / 500 = 3. The other rules count from the effect's start: 250 ms
    // are in the animator's phase 2, and 120 ms at double speed count as 240, also phase 2. For
    // the effect rule 160 / 75 gives 2, and 900 / 75 = 12 is held at 3.
    const Case cases[] = {
        // Creature rule: 1000 / 4 phases = 250 ms a phase on the clock (1000 + elapsed).
        {"creature", ThingCategory::Creature, 1, 1.0f, 600, 2},
        {"creature at half speed", ThingCategory::Creature, 1, 0.5f, 600, 3},
        {"creature at speed 0", ThingCategory::Creature, 1, 0.0f, 600, 0},
        {"always-animated item", ThingCategory::Item, 1, 1.0f, 250, 2},
        {"idle animator", ThingCategory::Item, 2, 2.0f, 120, 2},
        {"still item", ThingCategory::Item, 3, 1.0f, 250, 0},
        // Effect rule: 75 ms a phase, held on the last one.
        {"effect", ThingCategory::Effect, 1, 1.0f, 160, 2},
        {"effect past its end", ThingCategory::Effect, 1, 1.0f, 900, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before create(), so that the animation timer starts here and `elapsed` counts from
        // the effect's start.
        at(1000);
        const AttachedEffectPtr effect = AttachedEffect::create(c.id, c.category);
        ASSERT_TRUE(effect);
        effect->setSpeed(c.speed);
        // Far more loops than the single draw below can use up, so the effect cannot finish before
        // its phase is read.
        effect->setLoop(100);
        at(1000 + c.elapsed);
        effect->draw(Point(), AttachedLayer::Under, nullptr);
        EXPECT_EQ(effect->getLastPhase(), c.phase);
    }
}

TEST_F(AttachedEffects, MoveSpansWholeSquaresAndRestartsTheAnimation)
{
    AttachedEffect effect;
    // Lets 500 ms pass after the effect was made; without them a timer at 0 after move() would not
    // show a restart.
    at(500);
    effect.move(Position(100, 100, 7), Position(98, 101, 7));
    // Destination minus start, at 32 pixels a square: (98 - 100) x 32 = -64 and (101 - 100) x 32 =
    // 32.
    EXPECT_EQ(effect.getMoveOffset(), Point(-64, 32));
    EXPECT_EQ(effect.getAnimationTimer().ticksElapsed(), 0);
}

// A clone starts afresh in time but shares the children and keeps every setting.
TEST_F(AttachedEffects, CloneCopiesTheSettingsRestartsTheTimersAndSharesTheChildren)
{
    at(0);
    const AttachedEffectPtr child = AttachedEffect::create(2, ThingCategory::Effect);
    const AttachedEffectPtr tpl = g_attachedEffects.registerByThing(7, "ring", 1, ThingCategory::Effect);
    ASSERT_TRUE(tpl);
    // Where the defaults test above names a default, the value set here differs from it (loop 3
    // instead of -1, fifth draw order instead of third), so a setting lost in the copy shows up.
    tpl->setSpeed(0.5f);
    tpl->setOpacity(0.25f);
    tpl->setLoop(3);
    tpl->setDuration(900);
    tpl->setHideOwner(true);
    tpl->setPermanent(true);
    tpl->setCanDrawOnUI(false);
    tpl->setDirection(Qmr::Direction::South);
    tpl->setDirOffset(Qmr::Direction::South, 4, -3, true);
    tpl->setLight(Light(3, 40));
    tpl->setSize(Size(10, 12));
    tpl->setDrawOrder(DrawOrder::Fifth);
    tpl->setBounce(1, 2, 300);
    tpl->setPulse(3, 4, 500);
    tpl->setFade(5, 6, 700);
    tpl->attachEffect(child);

    // The gap between template and copy tells a restarted timer, at 0, from one copied along, at
    // 1000.
    at(1000);
    const AttachedEffectPtr copy = g_attachedEffects.getById(7);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, tpl);
    EXPECT_EQ(copy->getId(), 7);
    EXPECT_EQ(copy->getName(), "ring");
    EXPECT_EQ(copy->getThingId(), 1);
    EXPECT_EQ(copy->getCategory(), ThingCategory::Effect);
    EXPECT_FLOAT_EQ(copy->getSpeed(), 0.5f);
    EXPECT_FLOAT_EQ(copy->getOpacity(), 0.25f);
    EXPECT_EQ(copy->getLoop(), 3);
    EXPECT_EQ(copy->getDuration(), 900);
    EXPECT_TRUE(copy->isHidedOwner());
    EXPECT_TRUE(copy->isPermanent());
    EXPECT_FALSE(copy->canDrawOnUI());
    EXPECT_EQ(copy->getDirection(), Qmr::Direction::South);
    // Follows from the entry set for South, so it needs both the direction and the table to be
    // copied.
    EXPECT_TRUE(copy->isOnTop());
    EXPECT_EQ(copy->getDirControl(Qmr::Direction::South).offset, Point(4, -3));
    EXPECT_EQ(copy->getLight(), Light(3, 40));
    EXPECT_EQ(copy->getSize(), Size(10, 12));
    EXPECT_EQ(copy->getDrawOrder(), DrawOrder::Fifth);
    EXPECT_EQ(copy->getFadeRecord().speed, 700);
    EXPECT_EQ(copy->getPulseRecord().height, 4);
    EXPECT_EQ(copy->getBounceRecord().minHeight, 1);
    ASSERT_EQ(copy->getEffects().size(), 1u);
    // The same pointer, so a change to this child shows in the template and the copy alike.
    EXPECT_EQ(copy->getEffects()[0], child);

    // The template's timers ran since 0; the copy's begin at 1000.
    EXPECT_EQ(tpl->getAnimationTimer().ticksElapsed(), 1000);
    EXPECT_EQ(tpl->getBounceRecord().timer.ticksElapsed(), 1000);
    EXPECT_EQ(copy->getAnimationTimer().ticksElapsed(), 0);
    EXPECT_EQ(copy->getBounceRecord().timer.ticksElapsed(), 0);
    EXPECT_EQ(copy->getPulseRecord().timer.ticksElapsed(), 0);
    EXPECT_EQ(copy->getFadeRecord().timer.ticksElapsed(), 0);
    EXPECT_EQ(copy->getCurrentFrame(), 0u);

    // Settings of the copy stay its own.
    copy->setLoop(1);
    EXPECT_EQ(tpl->getLoop(), 3);
}

TEST_F(AttachedEffects, RegistryMessagesAreExact)
{
    LogCapture log;
    EXPECT_TRUE(g_attachedEffects.registerByThing(1, "spark", 2, ThingCategory::Effect));
    // The refused call names thing 1 and the first one thing 2; the last message below still
    // speaks of thing 2, so the first registration stands.
    EXPECT_FALSE(g_attachedEffects.registerByThing(1, "again", 1, ThingCategory::Effect));
    EXPECT_FALSE(g_attachedEffects.getById(2));
    // Thing ids are checked when a copy is asked for: the catalogue may have changed since.
    EXPECT_TRUE(g_attachedEffects.registerByThing(3, "far", 40, ThingCategory::Effect));
    EXPECT_FALSE(g_attachedEffects.getById(3));
    EXPECT_TRUE(g_attachedEffects.getById(1));
    // Leaves effects 0 and 1, so thing 2 of template 1 drops out of range although the same lookup
    // has just succeeded.
    fill(ThingCategory::Effect, 2);
    EXPECT_FALSE(g_attachedEffects.getById(1));
    // The number in brackets is the template's id, the one at the end the thing's id.
    EXPECT_EQ(log.take(), "ERROR: AttachedEffectManager::registerByThing(1, again): has already been registered.\n"
                          "ERROR: AttachedEffectManager::getById(2): not found.\n"
                          "ERROR: AttachedEffectManager::getById(3): invalid thing with id 40.\n"
                          "ERROR: AttachedEffectManager::getById(1): invalid thing with id 2.\n");
}

TEST_F(AttachedEffects, RemoveAndClearDropTemplatesButNotTheCopiesInUse)
{
    ASSERT_TRUE(g_attachedEffects.registerByThing(1, "a", 1, ThingCategory::Effect));
    ASSERT_TRUE(g_attachedEffects.registerByThing(2, "b", 2, ThingCategory::Effect));
    // Taken before the removal: the copy is an object of its own, held by this pointer, so it
    // outlives its template.
    const AttachedEffectPtr copy = g_attachedEffects.getById(1);
    g_attachedEffects.remove(1);
    // An id that was never registered is ignored, and the count below stays at 1.
    g_attachedEffects.remove(9);
    EXPECT_EQ(g_attachedEffects.size(), 1u);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getName(), "a");
    {
        LogCapture log;
        EXPECT_FALSE(g_attachedEffects.getById(1));
        EXPECT_EQ(log.take(), "ERROR: AttachedEffectManager::getById(1): not found.\n");
    }
    // The id is free again.
    EXPECT_TRUE(g_attachedEffects.registerByThing(1, "c", 1, ThingCategory::Effect));
    g_attachedEffects.clear();
    EXPECT_EQ(g_attachedEffects.size(), 0u);
}

// Image templates: the file is looked for with "png" added when the path has no extension; a
// missing file registers nothing.
class AttachedEffectImages : public CatalogueFixture
{
protected:
    void TearDown() override
    {
        // The registry is global and not part of the base fixture's directory, so the image
        // templates are dropped here.
        g_attachedEffects.clear();
        CatalogueFixture::TearDown();
    }
};

TEST_F(AttachedEffectImages, RegisterByImageLooksForThePngAndNamesWhatIsMissing)
{
    // The content is no valid image, yet registration succeeds: it only checks that the file
    // exists.
    m_dir.write("images/halo.png", "not read at registration");
    LogCapture log;
    const AttachedEffectPtr halo = g_attachedEffects.registerByImage(10, "halo", "/images/halo", false);
    ASSERT_TRUE(halo);
    // The path is kept as it was given, without the extension used in the search.
    EXPECT_EQ(halo->getTexturePath(), "/images/halo");
    EXPECT_FALSE(halo->isSmooth());
    // The template holds no texture at this point; it is loaded when a copy is asked for through
    // getById().
    EXPECT_EQ(halo->getTexture(), nullptr);
    EXPECT_TRUE(g_attachedEffects.registerByImage(11, "halo2", "/images/halo.png", true));
    EXPECT_FALSE(g_attachedEffects.registerByImage(12, "gone", "/images/gone", true));
    // The file exists this time, so it is the id in use that refuses the call.
    EXPECT_FALSE(g_attachedEffects.registerByImage(10, "again", "/images/halo", true));
    EXPECT_EQ(log.take(), "ERROR: AttachedEffectManager::registerByImage(12, gone): Texture(/images/gone) not found.\n"
                          "ERROR: AttachedEffectManager::registerByImage(10, again): has already been registered.\n");
    EXPECT_EQ(g_attachedEffects.size(), 2u);
}

} // namespace
