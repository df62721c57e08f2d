/*
 * Checks the widgets that show a single effect or a single missile: what ids, directions, style
 * keys and shader names do to the thing they hold. The fixture makes one widget of each kind and
 * also hands both to the scripts as the globals e and m, so a test can change a widget from a
 * script and read the result in C++, or the other way round. The thing is made when an id is set,
 * so calls that need a held effect or missile come after that step. The last test loads its own
 * widgets from UI text and leaves the fixture's two alone.
 */
#include "game/ui/UIEffect.h"

#include "game/ui/UIMissile.h"
#include "game/world/Effect.h"
#include "game/world/Missile.h"
#include "tests/game/ui/ThingWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class UIEffectWidgets : public ThingWidgets<TextureFilesTest>
{
protected:
    void SetUp() override
    {
        ThingWidgets<TextureFilesTest>::SetUp();
        loadThings();
        effect = make<UIEffect>();
        missile = make<UIMissile>();
        // The globals name the same objects as the C++ members, so both sides see the same state.
        setGlobal("e", effect);
        setGlobal("m", missile);
    }

    // The missile's direction and pattern as "direction x,y".
    std::string aim() const
    {
        // The missile is dereferenced without a check, so a test must set a missile id before it
        // calls aim().
        const MissilePtr& held = missile->getMissile();
        return fmt::format("{} {},{}", int(held->getDirection()), held->getXPattern(), held->getYPattern());
    }

    std::shared_ptr<UIEffect> effect;
    std::shared_ptr<UIMissile> missile;
};

} // namespace

TEST_F(UIEffectWidgets, NewWidgetsAreDraggableAndEmpty)
{
    EXPECT_TRUE(effect->isDraggable());
    EXPECT_TRUE(missile->isDraggable());
    // The answers are joined into one string: id 0, no effect, not virtual, visible.
    EXPECT_EQ(eval("e:getEffectId()") + eval("e:getEffect()") + eval("e:isVirtual()") + eval("e:isEffectVisible()"),
              "0nilfalsetrue");
    // The trailing 8 is Direction::Invalid, which is what a widget without a missile reports.
    EXPECT_EQ(eval("m:getMissileId()") + eval("m:getMissile()") + eval("m:isVirtual()") +
                  eval("m:isMissileVisible()") + eval("m:getDirection()"),
              "0nilfalsetrue8");
    // Turning without a missile does nothing.
    run("m:setDirection(1)");
    EXPECT_EQ(eval("m:getDirection()"), "8");
}

// A bad effect id keeps the effect's previous id (0 for a new one); 0 releases the effect.
TEST_F(UIEffectWidgets, EffectIds)
{
    // Even a refused id makes the effect object on a new widget; only the id stays 0.
    run("e:setEffectId(5)");
    ASSERT_NE(effect->getEffect(), nullptr);
    EXPECT_EQ(eval("e:getEffectId()"), "0");
    run("e:setEffectId(2)");
    const EffectPtr held = effect->getEffect();
    // 65536 + 1 would become the valid id 1 if it were cut to 16 bits, and -1 would become 65535,
    // so the range has to be checked before any narrowing.
    for (const int bad : {3, -1, 65536 + 1}) {
        SCOPED_TRACE(bad);
        effect->setEffectId(bad);
        EXPECT_EQ(effect->getEffect(), held);
        EXPECT_EQ(effect->getEffectId(), 2);
    }
    run("e:setEffectId(0)");
    EXPECT_EQ(eval("e:getEffect()"), "nil");

    // An effect made by a script brings its own id, which the widget then reports. The two flags
    // belong to the widget and are set separately.
    run("local fx = Effect.create() fx:setId(1) e:setEffect(fx) e:setVirtual(true) e:setEffectVisible(false)");
    EXPECT_EQ(eval("e:getEffectId()") + eval("e:isVirtual()") + eval("e:isEffectVisible()"), "1truefalse");
    EXPECT_EQ(eval("e:getEffect():getId()"), "1");
    run("e:clearEffect()");
    EXPECT_EQ(eval("e:getEffectId()"), "0");
}

// A bad missile id gives 0; every id turns the missile South again.
TEST_F(UIEffectWidgets, MissileIdsTurnSouth)
{
    run("m:setMissileId(1)");
    // Direction 2 is South, which takes column 1 of row 2 in the pattern grid.
    EXPECT_EQ(aim(), "2 1,2");
    run("m:setDirection(3)");
    EXPECT_EQ(aim(), "3 0,1");
    EXPECT_EQ(eval("m:getDirection()"), "3");
    const MissilePtr held = missile->getMissile();
    // Unlike an effect, a missile loses its valid id here: the object stays the same, but its id
    // drops from 1 to 0 and its direction goes from West back to South.
    run("m:setMissileId(7)");
    EXPECT_EQ(missile->getMissile(), held);
    EXPECT_EQ(eval("m:getMissileId()"), "0");
    EXPECT_EQ(aim(), "2 1,2");
    run("m:setMissileId(0)");
    EXPECT_EQ(eval("m:getMissile()"), "nil");

    run("local shot = Missile.create() shot:setId(1) m:setMissile(shot) m:setVirtual(true) m:setMissileVisible(false)");
    EXPECT_EQ(eval("m:getMissileId()") + eval("m:isVirtual()") + eval("m:isMissileVisible()"), "1truefalse");
    run("m:clearMissile()");
    // "08" is the id 0 followed by the direction 8, as no missile is left to turn.
    EXPECT_EQ(eval("m:getMissileId()") + eval("m:getDirection()"), "08");
}

// The direction table: the eight directions point the grid their way, every other value of the
// byte takes the centre.
TEST_F(UIEffectWidgets, MissilePatternTable)
{
    // Patterns are column,row in a 3 by 3 grid with 0,0 at the top left. East (1) gives 2,1, the
    // right column of the middle row, and NorthWest (7) gives 0,0.
    const std::vector<std::pair<int, std::string>> table = {
        {0, "1,0"}, {1, "2,1"}, {2, "1,2"}, {3, "0,1"}, {4, "2,0"}, {5, "2,2"},
        {6, "0,2"}, {7, "0,0"}, {8, "1,1"}, {9, "1,1"}, {200, "1,1"}, {255, "1,1"}};
    // Turning does nothing without a missile, so one has to be held before the loop.
    run("m:setMissileId(1)");
    for (const auto& [direction, pattern] : table) {
        SCOPED_TRACE(direction);
        const auto [x, y] = UIMissile::patternOf(uint8_t(direction));
        EXPECT_EQ(fmt::format("{},{}", x, y), pattern);
        run(fmt::format("m:setDirection({})", direction));
        // The direction itself is kept as given even when the pattern falls back to the centre:
        // 200 reads back as "200 1,1".
        EXPECT_EQ(aim(), fmt::format("{} {}", direction, pattern));
    }
}

TEST_F(UIEffectWidgets, ShaderNamesReachTheHeldThing)
{
    // No shader program of that name exists: the thing's shader stays cleared.
    effect->setShader("outline");
    // The name was given while no effect was held, so this also covers a thing that is made after
    // its shader name.
    effect->setEffectId(1);
    EXPECT_FALSE(effect->hasShader());
    EXPECT_EQ(effect->getEffect()->getShaderId(), 0);
    missile->setShader("outline");
    missile->setMissileId(1);
    EXPECT_FALSE(missile->hasShader());
}

// Each class is made from a UI file through its class name, reads its keys before the base keys,
// and stops the node at a value of the wrong type.
TEST_F(UIEffectWidgets, UiFilesAndStyleKeys)
{
    // Spell inherits effect-id from its style, while the instance adds the other keys, so both
    // sources must reach the widget.
    const UIWidgetPtr madeEffect = g_ui.loadUIFromString(
        "Spell < UIEffect\n  effect-id: 2\n\nSpell\n  id: spell\n  virtual: true\n  effect-visible: false\n", nullptr);
    ASSERT_NE(madeEffect, nullptr);
    // Registered before the cast is checked, so a failing assertion below still leaves the widget
    // to the fixture's clean-up.
    m_made.push_back(madeEffect);
    const auto loadedEffect = std::dynamic_pointer_cast<UIEffect>(madeEffect);
    ASSERT_NE(loadedEffect, nullptr);
    EXPECT_EQ(loadedEffect->getId(), "spell");
    EXPECT_EQ(loadedEffect->getEffectId(), 2);
    EXPECT_TRUE(loadedEffect->isVirtual());
    EXPECT_FALSE(loadedEffect->isEffectVisible());

    // Setting a missile id turns the missile South, so NorthWest survives only if missile-id is
    // applied before direction. Here the id comes from the style and the direction from the
    // instance.
    const UIWidgetPtr madeMissile = g_ui.loadUIFromString(
        "Shot < UIMissile\n  missile-id: 1\n\nShot\n  id: shot\n  direction: 7\n  virtual: true\n"
        "  missile-visible: false\n",
        nullptr);
    ASSERT_NE(madeMissile, nullptr);
    m_made.push_back(madeMissile);
    const auto loadedMissile = std::dynamic_pointer_cast<UIMissile>(madeMissile);
    ASSERT_NE(loadedMissile, nullptr);
    EXPECT_EQ(loadedMissile->getMissileId(), 1);
    EXPECT_EQ(loadedMissile->getDirection(), Qmr::Direction::NorthWest);
    EXPECT_EQ(loadedMissile->getMissile()->getXPattern(), 0);
    EXPECT_TRUE(loadedMissile->isVirtual());
    EXPECT_FALSE(loadedMissile->isMissileVisible());
    EXPECT_TRUE(newWarnings().empty());

    // The expected flags show how far reading got. In the second case effect-visible fails first,
    // so virtual is not reached and stays false; in the third the order is swapped and virtual is
    // already true. In the last, missile-visible has been applied when direction fails, and
    // virtual after it is skipped.
    struct Case
    {
        const char* ui;
        bool isVirtual;
        bool visible;
    };
    // A bad base value leaves the widget's own keys applied, as they are read first.
    for (const Case& c : {Case{"UIEffect\n  id: bad\n  enabled: maybe\n  virtual: true\n", true, true},
                          Case{"UIEffect\n  id: bad\n  effect-visible: maybe\n  virtual: true\n", false, true},
                          Case{"UIEffect\n  id: bad\n  virtual: true\n  effect-visible: maybe\n", true, true},
                          Case{"UIMissile\n  id: bad\n  enabled: maybe\n  virtual: true\n", true, true},
                          Case{"UIMissile\n  id: bad\n  missile-visible: false\n  direction: x\n  virtual: true\n",
                               false, false}}) {
        SCOPED_TRACE(c.ui);
        const UIWidgetPtr bad = g_ui.loadUIFromString(c.ui, nullptr);
        ASSERT_NE(bad, nullptr);
        m_made.push_back(bad);
        // One loop serves both classes, so the cast decides which getter holds the visible flag.
        if (const auto badEffect = std::dynamic_pointer_cast<UIEffect>(bad)) {
            EXPECT_EQ(badEffect->isVirtual(), c.isVirtual);
            EXPECT_EQ(badEffect->isEffectVisible(), c.visible);
        } else {
            const auto badMissile = std::dynamic_pointer_cast<UIMissile>(bad);
            ASSERT_NE(badMissile, nullptr);
            EXPECT_EQ(badMissile->isVirtual(), c.isVirtual);
            EXPECT_EQ(badMissile->isMissileVisible(), c.visible);
        }
        const auto warnings = newWarnings();
        // A single warning per widget, because reading ends at the first bad value.
        ASSERT_EQ(warnings.size(), 1u);
        // The reason is left empty, so the search does not depend on how the bad value is
        // described.
        EXPECT_NE(warnings[0].find(fmt::format(fmt::runtime(UIWidget::StyleApplyFailed), "bad", "")),
                  std::string::npos)
            << warnings[0];
    }
}
