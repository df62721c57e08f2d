#include "game/ui/UICreature.h"

#include "game/world/Creature.h"
#include "tests/game/ui/CreatureWidgetFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class UICreatureWidget : public CreatureWidgets<TextureFilesTest>
{
protected:
    void SetUp() override
    {
        CreatureWidgets<TextureFilesTest>::SetUp();
        // The typing icon every creature loads is a texture within the largest size.
        g_graphics.setMaxTextureSize(4096);
        loadLooks();
        widget = make<UICreature>(Rect(10, 20, 64, 64));
        setGlobal("w", widget);
    }

    void TearDown() override
    {
        CreatureWidgets<TextureFilesTest>::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    // A widget made from a UI file, destroyed at the end of the test.
    std::shared_ptr<UICreature> loaded(const std::string& file)
    {
        const UIWidgetPtr made = g_ui.loadUIFromString(file, nullptr);
        if (!made)
            return nullptr;
        m_made.push_back(made);
        return std::dynamic_pointer_cast<UICreature>(made);
    }

    // A world creature of the small look facing `direction`.
    static CreaturePtr worldCreature(Qmr::Direction direction, uint8_t head = 0)
    {
        auto creature = std::make_shared<Creature>();
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setType(Small);
        outfit.setHead(head);
        creature->setOutfit(outfit, false);
        creature->setDirection(direction);
        return creature;
    }

    std::shared_ptr<UICreature> widget;
};

} // namespace

// Without a creature the direction reads Invalid whatever was stored; the stored one turns the
// creature that setOutfit makes, which takes the outfit with its change event.
TEST_F(UICreatureWidget, SetOutfitMakesAPrivateCreatureOnDemand)
{
    EXPECT_FALSE(widget->isDraggable());
    EXPECT_TRUE(widget->isCentered());
    EXPECT_EQ(eval("w:getCreature()") + " " + eval("w:getCreatureSize()") + " " + eval("w:getDirection()"), "nil 0 8");
    run("w:setDirection(1)");
    EXPECT_EQ(eval("w:getDirection()"), "8");
    EXPECT_EQ(widget->getCreature(), nullptr);

    run("w:setOutfit({ type = 1, auxType = 0, head = 7, body = 0, legs = 0, feet = 0 })");
    const CreaturePtr creature = widget->getCreature();
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(creature->getOutfit().getType(), Small);
    EXPECT_EQ(creature->getOutfit().getHead(), 7);
    EXPECT_EQ(eval("w:getDirection()"), "1");

    // The same creature takes the next outfit, and tells the scripts.
    run("changes = 0 w:getCreature().onOutfitChange = function() changes = changes + 1 end "
        "w:setOutfit({ type = 2, auxType = 0, head = 7, body = 0, legs = 0, feet = 0 })");
    EXPECT_EQ(widget->getCreature(), creature);
    EXPECT_EQ(creature->getOutfit().getType(), Large);
    EXPECT_EQ(eval("changes"), "1");
    run("w:setDirection(3)");
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::West);
    // Invalid is stored but turns nothing.
    run("w:setDirection(8)");
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::West);
    run("w:setCenter(false)");
    EXPECT_EQ(eval("w:isCentered()"), "false");
    EXPECT_TRUE(newWarnings().empty());
}

// A world creature's direction and outfit become the widget's; letting it go resets the outfit and
// keeps the direction for the next private creature.
TEST_F(UICreatureWidget, SetCreatureTakesItsLookAndNilResetsTheOutfit)
{
    const CreaturePtr shown = worldCreature(Qmr::Direction::West, 9);
    widget->setCreature(shown);
    EXPECT_EQ(eval("w:getCreature() ~= nil"), "true");
    EXPECT_EQ(widget->getDirection(), Qmr::Direction::West);
    EXPECT_EQ(widget->getOutfit().getHead(), 9);
    // The widget's outfit is the creature's: the update before the next drawing leaves it alone.
    g_ui.getRootWidget()->addChild(widget);
    UICreature::syncCreatures();
    EXPECT_EQ(shown->getOutfit().getHead(), 9);

    run("w:setCreature(nil)");
    EXPECT_EQ(widget->getCreature(), nullptr);
    EXPECT_EQ(widget->getDirection(), Qmr::Direction::Invalid);
    // getOutfit makes a creature for the default outfit, turned the way the shown one faced.
    const Outfit outfit = widget->getOutfit();
    ASSERT_NE(widget->getCreature(), nullptr);
    EXPECT_NE(widget->getCreature(), shown);
    EXPECT_EQ(outfit.getType(), 0);
    EXPECT_EQ(outfit.getHead(), 0);
    EXPECT_EQ(widget->getDirection(), Qmr::Direction::West);
    EXPECT_TRUE(newWarnings().empty());
}

TEST_F(UICreatureWidget, CreatureSizeResizesTheWidgetFromItsCorner)
{
    run("w:setCreatureSize(32)");
    EXPECT_EQ(eval("w:getCreatureSize()"), "32");
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 32, 32));
    // Cut to the field's 8 bits, the square too.
    widget->setCreatureSize(300);
    EXPECT_EQ(widget->getCreatureSize(), 44);
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 44, 44));
    // None of this makes a creature.
    EXPECT_EQ(widget->getCreature(), nullptr);
}

// The outfit keys read the creature's outfit and give it back, so the look type and a colour both
// land whichever comes first; the direction key is only stored.
TEST_F(UICreatureWidget, OutfitStyleKeys)
{
    for (const std::string keys : {"  outfit-id: 2\n  outfit-head: 7\n  outfit-feet: 3\n",
                                   "  outfit-head: 7\n  outfit-feet: 3\n  outfit-id: 2\n"}) {
        SCOPED_TRACE(keys);
        const auto made = loaded("UICreature\n  id: styled\n" + keys);
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made->getCreature(), nullptr);
        const Outfit outfit = made->getCreature()->getOutfit();
        EXPECT_EQ(outfit.getCategory(), ThingCategory::Creature);
        EXPECT_EQ(outfit.getType(), Large);
        EXPECT_EQ(outfit.getHead(), 7);
        EXPECT_EQ(outfit.getHeadColor(), Outfit::getColor(7));
        EXPECT_EQ(outfit.getFeet(), 3);
        EXPECT_EQ(outfit.getFeetColor(), Outfit::getColor(3));
    }

    // Before the look the direction turns the new creature; after it, only the next outfit change.
    const auto before = loaded("UICreature\n  outfit-direction: 1\n  outfit-id: 1\n");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->getDirection(), Qmr::Direction::East);
    const auto after = loaded("UICreature\n  outfit-id: 1\n  outfit-direction: 1\n");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->getDirection(), Qmr::Direction::South);
    after->setOutfit(after->getOutfit());
    EXPECT_EQ(after->getDirection(), Qmr::Direction::East);

    // The keys that make no creature.
    const auto plain = loaded("UICreature\n  creature-center: false\n  creature-size: 40\n  outfit-direction: 3\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getCreature(), nullptr);
    EXPECT_FALSE(plain->isCentered());
    EXPECT_EQ(plain->getCreatureSize(), 40);
    EXPECT_EQ(plain->getRect().size(), Size(40, 40));
    EXPECT_TRUE(newWarnings().empty());
}

// The widget's keys are read before the base keys, whatever the order in the file: the base size
// wins over the creature size.
TEST_F(UICreatureWidget, BaseKeysComeAfterTheWidgetsOwn)
{
    for (const std::string keys : {"  size: 50 50\n  creature-size: 32\n", "  creature-size: 32\n  size: 50 50\n"}) {
        SCOPED_TRACE(keys);
        const auto made = loaded("UICreature\n" + keys);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getCreatureSize(), 32);
        EXPECT_EQ(made->getRect().size(), Size(50, 50));
    }
}

// A value of the wrong type stops the node at that key: the keys after it are not read.
TEST_F(UICreatureWidget, BadStyleValueStopsAtThatKey)
{
    newWarnings();
    const auto bad = loaded("UICreature\n  id: bad\n  outfit-id: many\n  creature-center: false\n");
    ASSERT_NE(bad, nullptr);
    EXPECT_TRUE(bad->isCentered());
    EXPECT_EQ(bad->getCreature(), nullptr);
    const auto warnings = newWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("failed to apply style to widget 'bad': "), std::string::npos) << warnings[0];
}

// The update before the pools are prepared: the widget's outfit and image colour reach a shared
// creature (without its change event), and its mark takes the pulse of the driven clock. A widget
// the interface does not draw leaves its creature alone.
TEST_F(UICreatureWidget, UpdateBeforeThePoolsSyncsTheSharedCreature)
{
    const CreaturePtr shared = worldCreature(Qmr::Direction::South);
    widget->setCreature(shared);
    widget->setOutfit(worldCreature(Qmr::Direction::South, 5)->getOutfit());
    run("changes = 0 w:getCreature().onOutfitChange = function() changes = changes + 1 end");
    shared->setOutfit(worldCreature(Qmr::Direction::South, 6)->getOutfit(), false);
    widget->setImageColor(Color(255, 0, 0));

    // Not in the interface's tree, then hidden in it: nothing changes.
    UICreature::syncCreatures();
    g_ui.getRootWidget()->addChild(widget);
    widget->hide();
    UICreature::syncCreatures();
    EXPECT_EQ(shared->getOutfit().getHead(), 6);
    EXPECT_FALSE(shared->isMarked());

    widget->show();
    struct Pulse
    {
        int64_t millis;
        float alpha;
    };
    for (const Pulse& pulse : {Pulse{0, 0.6f}, Pulse{500, 0.1f}, Pulse{250, 0.35f}, Pulse{1750, 0.35f}}) {
        SCOPED_TRACE(pulse.millis);
        setMillis(pulse.millis);
        UICreature::syncCreatures();
        EXPECT_EQ(shared->getOutfit().getHead(), 5);
        EXPECT_EQ(shared->getMarkedColor().rgba() & 0xFFFFFF, Color(255, 0, 0).rgba() & 0xFFFFFF);
        EXPECT_FLOAT_EQ(shared->getMarkedColor().aF(), pulse.alpha);
    }
    EXPECT_EQ(eval("changes"), "0");

    // A white image colour unmarks it; the highlight then pulses.
    widget->setImageColor(Color::white);
    shared->setHighlightColor(Color(0, 0, 255));
    setMillis(0);
    UICreature::syncCreatures();
    EXPECT_FALSE(shared->isMarked());
    EXPECT_FLOAT_EQ(shared->getHighlightColor().aF(), 0.6f);
    EXPECT_TRUE(newWarnings().empty());
}

// A look whose type the catalogue lacks is tried once, not at every frame with each try logging
// the invalid type, and again only once the catalogue has changed or another look is asked for.
TEST_F(UICreatureWidget, AnOutfitOfAMissingTypeIsTriedOnceUntilSomethingChanges)
{
    g_ui.getRootWidget()->addChild(widget);
    Outfit missing;
    missing.setCategory(ThingCategory::Creature);
    missing.setType(uint16_t(Cornered + 1));
    widget->setOutfit(missing);
    for (int frame = 0; frame < 5; ++frame)
        UICreature::syncCreatures();
    const std::string invalid = "ERROR: Creature::setOutfit - Invalid thing type for creature";
    // The creature's own look-up and its refusal, once.
    auto warnings = newWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].rfind(invalid, 0), 0u) << warnings[1];
    EXPECT_NE(widget->getCreature()->getOutfit().getType(), Cornered + 1);

    loadLooks();
    for (int frame = 0; frame < 5; ++frame)
        UICreature::syncCreatures();
    warnings = newWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].rfind(invalid, 0), 0u) << warnings[1];

    Outfit small = missing;
    small.setType(Small);
    widget->setOutfit(small);
    UICreature::syncCreatures();
    EXPECT_EQ(widget->getCreature()->getOutfit().getType(), Small);
    EXPECT_TRUE(newWarnings().empty());
}

TEST_F(UICreatureWidget, MadeByScriptsAndUiFiles)
{
    run("made = UICreature.create() made:setId('scripted')");
    EXPECT_EQ(eval("made:getClassName() .. ' ' .. made:getId() .. ' ' .. tostring(made:getParent())"),
              "UICreature scripted nil");
    run("made:destroy() made = nil");

    const auto fromFile = loaded("UIWidget\n  UICreature\n    id: inner\n    outfit-id: 1\n");
    EXPECT_EQ(fromFile, nullptr);
    const auto file = std::dynamic_pointer_cast<UICreature>(m_made.back()->getChildById("inner"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->getCreature(), nullptr);
    EXPECT_EQ(file->getCreature()->getOutfit().getType(), Small);
}
