/*
 * Drives a creature through its setters and its appear and disappear calls, then checks both its
 * state and the script events that follow. A typical test installs handlers with record, makes a
 * change, and compares the text from events, which also empties the list, so each check sees what
 * happened since the previous one. Work that the creature puts off runs when the test moves the
 * clock with at and turns the dispatcher with poll. Checks placed before a poll therefore pin down
 * what happens at once, and those after it what is deferred.
 */
#include "game/world/Creature.h"

#include "engine/net/Protocol.h"
#include "game/world/AttachedEffect.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/game/world/CreatureFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Creatures = CreatureTest;

TEST_F(Creatures, StartsRemovedWithUnknownHealthAndTheDefaults)
{
    const auto creature = std::make_shared<Creature>();
    EXPECT_TRUE(creature->isRemoved());
    // 101 lies outside the 0 to 100 range of a percentage, so an unknown value cannot be mistaken
    // for a reported one.
    EXPECT_EQ(creature->getHealthPercent(), 101);
    EXPECT_EQ(creature->getManaPercent(), 101);
    EXPECT_EQ(creature->getType(), 255);
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::South);
    EXPECT_EQ(creature->getPosition(), Position());
    EXPECT_EQ(creature->getOldPosition(), Position());
    EXPECT_EQ(creature->getInformationColor(), Color::white);
    // The default look names no category: its type look-up says so.
    LogCapture log;
    // Asking for the light consults the look's thing type even when the creature has no light of
    // its own, which is why the capture has to exist before this call.
    EXPECT_EQ(creature->getLight(), Light());
    EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 0 in category 4\n");
    EXPECT_FALSE(creature->isWalking());
    EXPECT_TRUE(creature->getIcons().empty());
    EXPECT_FALSE(creature->hasIconRenderData());
    EXPECT_EQ(creature->getNameText().getAlign(), Fw::AlignmentFlag::TopCenter);
}

// The band colours, and both events once for a creature that dies.
TEST_F(Creatures, HealthChangesColourTheInformationAndDeathIsAnnouncedOnce)
{
    // Each colour is listed with the two ends of its band, so a threshold that slips by one fails:
    // 93 still has the first colour and 92 already has the second.
    const struct
    {
        uint8_t percent;
        Color color;
    } bands[] = {
        {100, Color(0, 188, 0)},  {93, Color(0, 188, 0)},   {92, Color(80, 161, 80)}, {61, Color(80, 161, 80)},
        {60, Color(161, 161, 0)}, {31, Color(161, 161, 0)}, {30, Color(191, 10, 10)}, {9, Color(191, 10, 10)},
        {8, Color(145, 15, 15)},  {4, Color(145, 15, 15)},  {3, Color(133, 12, 12)},  {0, Color(133, 12, 12)},
    };
    for (const auto& band : bands) {
        SCOPED_TRACE(int(band.percent));
        // A new creature for each entry starts out white, so a colour left over from the previous
        // entry cannot make the check pass.
        const auto creature = std::make_shared<Creature>();
        creature->setHealthPercent(band.percent);
        EXPECT_EQ(creature->getInformationColor(), band.color);
    }

    const auto creature = std::make_shared<Creature>();
    // Health is set before the handlers exist, which keeps the step away from the unknown 101 out
    // of the list and makes 100 the old value reported below.
    creature->setHealthPercent(100);
    record(creature, {"onHealthPercentChange", "onDeath"});
    creature->setHealthPercent(100);
    EXPECT_EQ(events(), "");
    creature->setHealthPercent(0);
    // The change is announced before the death, with the new percentage first and the old one
    // second. Setting 0 again is no change, so neither event repeats.
    EXPECT_EQ(events(), "onHealthPercentChange(0,100) onDeath()");
    EXPECT_TRUE(creature->isDead());
    creature->setHealthPercent(0);
    EXPECT_EQ(events(), "");
}

TEST_F(Creatures, SettersAnnounceOnlyChangesWithTheNewValueFirst)
{
    const auto creature = std::make_shared<Creature>();
    record(creature, {"onChangeName", "onBaseSpeedChange", "onSkullChange", "onShieldChange", "onEmblemChange",
                      "onTypeChange", "onIconChange"});
    // The second round repeats the same values and must add nothing, so the expected text holds
    // one entry per setter.
    for (int round = 0; round < 2; ++round) {
        creature->setName("Rat");
        creature->setBaseSpeed(220);
        creature->setSkull(3);
        creature->setShield(2);
        creature->setEmblem(1);
        creature->setType(4);
        creature->setIcon(9);
    }
    // The speed handler receives the new and the old value, as in 220,0, while skull, shield,
    // emblem, type and icon pass the new value alone.
    EXPECT_EQ(events(), "onChangeName(Rat,) onBaseSpeedChange(220,0) onSkullChange(3) onShieldChange(2) "
                        "onEmblemChange(1) onTypeChange(4) onIconChange(9)");
    creature->setManaPercent(40);
    creature->setManaPercent(40);
    EXPECT_EQ(creature->getManaPercent(), 40);
    EXPECT_EQ(events(), "");
}

// The colour cube for 1..215, index 0 as index 1, anything above as transparent; each square hides
// on its own schedule.
TEST_F(Creatures, TimedSquaresTakeTheCubeColourAndTheFirstScheduleHidesThem)
{
    const auto creature = std::make_shared<Creature>();
    // Indexes count through a cube of six steps per channel, each step worth 51. For example 43 is
    // 1*36 + 1*6 + 1, one step in every channel, which gives 51, 51, 51; 215 is 5*36 + 5*6 + 5 and
    // gives white. 216 is the first index past the cube.
    const struct
    {
        uint8_t index;
        Color color;
    } cases[] = {{0, Color(0, 0, 51)},    {1, Color(0, 0, 51)}, {215, Color(255, 255, 255)},
                 {43, Color(51, 51, 51)}, {216, Color::alpha},  {255, Color::alpha}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.index));
        creature->addTimedSquare(c.index);
        EXPECT_TRUE(creature->isTimedSquareVisible());
        EXPECT_EQ(creature->getTimedSquareColor(), c.color);
    }
    at(1000);
    poll();
    poll();
    EXPECT_FALSE(creature->isTimedSquareVisible());

    at(2000);
    creature->addTimedSquare(5);
    at(2600);
    poll();
    // This square arrives 600 ms after the first and takes over the colour, but it does not
    // prolong the display. The hide scheduled at 2000 is due at 3000 and hides whatever is
    // showing, although the second square's own hide is not due until 3600.
    creature->addTimedSquare(180);
    at(2999);
    poll();
    EXPECT_TRUE(creature->isTimedSquareVisible());
    at(3000);
    poll();
    poll();
    EXPECT_FALSE(creature->isTimedSquareVisible());
    // Hiding clears the visible flag and leaves the last colour stored.
    EXPECT_EQ(creature->getTimedSquareColor(), Color::from8bit(180));
}

// Two blinking requests run one loop; stopping the blink leaves the shield shown after the loop's
// next run, and a shield of 0 stops the loop in its phase.
TEST_F(Creatures, ShieldBlinkRunsOneLoopAndEndsShown)
{
    LogCapture log; // the shield file does not exist
    const auto creature = std::make_shared<Creature>();
    // The shield must be nonzero before blinking is requested, because a shield of 0 ends the
    // loop.
    creature->setShield(2);
    creature->setShieldTexture("/shield", true);
    // If this request started a second loop, both would flip the flag at every 500 ms tick, cancel
    // each other out, and the phases would read 1111 instead of 0101.
    creature->setShieldTexture("/shield", true);
    EXPECT_TRUE(creature->isShowingShieldTexture());
    std::string phases;
    for (int64_t t = 500; t <= 2000; t += 500) {
        at(t);
        poll();
        phases += creature->isShowingShieldTexture() ? '1' : '0';
    }
    EXPECT_EQ(phases, "0101");

    // The last phase, at 2000, was shown, so a loop still blinking would hide the shield at 2500.
    // Checking again at 3000 shows that the flag has settled rather than being caught in a lucky
    // phase.
    creature->setShieldTexture("/shield", false);
    at(2500);
    poll();
    EXPECT_TRUE(creature->isShowingShieldTexture());
    at(3000);
    poll();
    EXPECT_TRUE(creature->isShowingShieldTexture());

    const auto stopped = std::make_shared<Creature>();
    stopped->setShield(1);
    stopped->setShieldTexture("/shield", true);
    phases.clear();
    for (int64_t t = 3500; t <= 5000; t += 500) {
        at(t);
        poll();
        phases += stopped->isShowingShieldTexture() ? '1' : '0';
        // The shield is dropped after the phase at 4000 has been noted as 1. The tick at 4500
        // reads 0, and 5000 reads 0 as well, where a running loop would have flipped back to 1.
        if (t == 4000)
            stopped->setShield(0);
    }
    EXPECT_EQ(phases, "0100");
}

TEST_F(Creatures, OutfitChangesAreAnnouncedWithTheOldLook)
{
    const auto creature = std::make_shared<Creature>();
    record(creature, {"onOutfitChange"});
    creature->setOutfit(lookOf(3));
    EXPECT_EQ(events(), "onOutfitChange(outfit3/0,outfit0/0)");
    EXPECT_EQ(creature->getThingType()->getId(), 3);
    EXPECT_EQ(creature->getId(), 0u); // the creature id, not the look's
    // Neither of the next two calls may announce anything: this one repeats the current look, and
    // the one after it passes false, which applies the new look silently.
    creature->setOutfit(lookOf(3));
    Outfit quiet = lookOf(4);
    creature->setOutfit(quiet, false);
    EXPECT_EQ(events(), "");
    EXPECT_EQ(creature->getOutfit().getType(), 4);

    // A look of no category is a creature look without an auxType, else an item look.
    Outfit uncategorised;
    // Both ids must exist in the catalogue for the look to be accepted: type 5 is among the
    // creature records 0..9, and auxType 2 among the items 0..4.
    uncategorised.setType(5);
    creature->setOutfit(uncategorised);
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategory::Creature);
    uncategorised.setAuxType(2);
    creature->setOutfit(uncategorised);
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategory::Item);
    EXPECT_EQ(creature->getThingType()->getCategory(), ThingCategory::Item);
}

// A look without a thing type is refused with both error lines and the old look stays.
TEST_F(Creatures, OutfitWithoutAThingTypeIsRolledBack)
{
    const auto creature = std::make_shared<Creature>();
    // The id is set because the second error line names the creature by it.
    creature->setId(7);
    creature->setOutfit(lookOf(3));
    record(creature, {"onOutfitChange"});
    LogCapture log;
    // Creature records end at 9, so type 50 has no thing type. The look-up logs the first line and
    // setOutfit the second.
    creature->setOutfit(lookOf(50));
    EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 50 in category 1\n"
                          "ERROR: Creature::setOutfit - Invalid thing type for creature 7.\n");
    EXPECT_EQ(events(), "");
    EXPECT_EQ(creature->getOutfit().getType(), 3);
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategory::Creature);
}

// With the extras announced separately the stored look never carries them, so the same server
// look is applied and announced again.
TEST_F(Creatures, OutfitExtrasAreDroppedAndTheSameLookIsAnnouncedAgain)
{
    const auto creature = std::make_shared<Creature>();
    record(creature, {"onOutfitChange"});
    Outfit server = lookOf(2);
    server.setWings(5);
    server.setAura(6);
    server.setEffect(7);
    server.setShader("glow");

    creature->setOutfit(server);
    // Without the feature the stored look keeps its extras, equals the incoming one, and the
    // repeat is silent.
    creature->setOutfit(server);
    EXPECT_EQ(events(), "onOutfitChange(outfit2/0,outfit0/0)");
    EXPECT_EQ(creature->getOutfit().getWings(), 5);

    // From here on the extras are stripped before storing. The incoming look still has wings 5
    // while the stored one has 0, so the two differ even when the type is 3 in both, and the
    // repeat is announced as outfit3/0 to outfit3/0.
    creatureSession.profile.set(Qmr::GameFeature::OutfitExtras);
    server.setType(3);
    creature->setOutfit(server);
    creature->setOutfit(server);
    EXPECT_EQ(events(), "onOutfitChange(outfit3/0,outfit2/0) onOutfitChange(outfit3/0,outfit3/0)");
    const Outfit& stored = creature->getOutfit();
    EXPECT_EQ(stored.getWings(), 0);
    EXPECT_EQ(stored.getAura(), 0);
    EXPECT_EQ(stored.getEffect(), 0);
    // The shader goes back to a named default rather than to no name.
    EXPECT_EQ(stored.getShader(), "Outfit - Default");
}

TEST_F(Creatures, InvisibleLookHidesEveryoneButPlayers)
{
    // An effect look with auxType 13 is what counts as invisible. Effect 13 is within the
    // catalogue's 0..19, so setOutfit accepts the look instead of rolling it back.
    Outfit invisible;
    invisible.setCategory(ThingCategory::Effect);
    invisible.setAuxType(13);
    const CreaturePtr kinds[] = {std::make_shared<Monster>(), std::make_shared<Npc>(), std::make_shared<Player>()};
    for (const CreaturePtr& creature : kinds) {
        SCOPED_TRACE(creature->getClassName());
        creature->setOutfit(invisible);
        EXPECT_TRUE(creature->isInvisible());
        EXPECT_EQ(creature->canBeSeen(), creature->isPlayer());
        EXPECT_EQ(creature->getDisplacement(), Point(8, 8));
        EXPECT_EQ(creature->getDisplacementX(), 8);
    }
    EXPECT_TRUE(kinds[0]->isMonster() && !kinds[0]->isNpc() && !kinds[0]->isPlayer());
    EXPECT_TRUE(kinds[1]->isNpc() && !kinds[1]->isMonster());
    EXPECT_TRUE(kinds[2]->isPlayer() && !kinds[2]->isLocalPlayer());
}

TEST_F(Creatures, PlayerVocationIsItsOwnAndAnnounced)
{
    const auto player = std::make_shared<Player>();
    record(player, {"onVocationChange"});
    player->setVocation(4);
    player->setVocation(4);
    // The qualified call reaches the base class's own vocation, which is stored apart from the
    // player's. It raises no event and leaves the player's 4 untouched.
    player->Creature::setVocation(9);
    EXPECT_EQ(events(), "onVocationChange(4,0)");
    EXPECT_EQ(player->getVocation(), 4);
    EXPECT_EQ(player->Creature::getVocation(), 9);
}

// The creature's own light wins when it is coloured and at least as strong as the look's.
TEST_F(Creatures, LightIsTheStrongerOfTheCreaturesAndTheLooks)
{
    g_things.thingTypes(ThingCategory::Creature)[2]->setLight(Light(4, 100));
    const auto creature = std::make_shared<Creature>();
    // The look has intensity 4. An own light of 5 wins, 4 wins the tie, 3 loses, and 9 loses
    // despite its strength because its colour is 0.
    const struct
    {
        Light own;
        Light expected;
    } cases[] = {
        {Light(5, 30), Light(5, 30)},
        {Light(4, 30), Light(4, 30)},
        {Light(3, 30), Light(4, 100)},
        {Light(9, 0), Light(4, 100)},
    };
    creature->setOutfit(lookOf(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.own.intensity));
        creature->setLight(c.own);
        EXPECT_EQ(creature->getLight(), c.expected);
        EXPECT_TRUE(creature->hasLight());
    }

    const auto plain = std::make_shared<Creature>();
    plain->setOutfit(lookOf(1));
    // Intensity 0 means no light, even though a colour is set.
    plain->setLight(Light(0, 30));
    EXPECT_FALSE(plain->hasLight());
}

// A move message of one square walks; two squares or another floor read as leaving and coming back.
TEST_F(Creatures, AppearingOneSquareAwayWalksAndFartherJumps)
{
    const auto creature = std::make_shared<Creature>();
    creature->setOutfit(lookOf(1));
    creature->setSpeed(200);
    record(creature, {"onAppear", "onDisappear", "onWalk"});
    creature->setPosition(Position(100, 100, 7));
    creature->onAppear();
    EXPECT_EQ(events(), "onAppear()");
    EXPECT_FALSE(creature->isRemoved());

    // Without the move message's announcement a one-square move is no step.
    creature->onDisappear();
    creature->setPosition(Position(100, 101, 7));
    creature->onAppear();
    // No poll has run yet, so it is onAppear that delivers the held-back disappearance, just ahead
    // of its own event.
    EXPECT_EQ(events(), "onDisappear() onAppear()");
    EXPECT_FALSE(creature->isWalking());

    creature->onDisappear();
    creature->setPosition(Position(101, 100, 7));
    // The permission has to be given between the disappearance and the reappearance, since
    // onAppear is where walk or jump is decided. A walk replaces both events with onWalk, which
    // lists the old position and then the new one.
    creature->allowAppearWalk();
    creature->onAppear();
    poll();
    EXPECT_EQ(events(), "onWalk(100,101,7,101,100,7)");
    EXPECT_TRUE(creature->isWalking());
    // From 100,101 to 101,100 x grows by one and y shrinks by one; y counts southwards, so the
    // step is north-east.
    EXPECT_EQ(creature->getDirection(), Qmr::Direction::NorthEast);

    const Position farther[] = {Position(103, 100, 7), Position(103, 100, 6)};
    for (const Position& to : farther) {
        SCOPED_TRACE(to.toString());
        // Taken as a copy before the move, because setPosition changes what getPosition returns.
        const Position from = creature->getPosition();
        creature->onDisappear();
        creature->setPosition(to);
        creature->allowAppearWalk();
        creature->onAppear();
        poll();
        EXPECT_EQ(events(), "onDisappear() onAppear()");
        EXPECT_FALSE(creature->isWalking());
        EXPECT_EQ(creature->getOldPosition(), from);
    }
}

// A creature that leaves for good is reset at the next dispatcher turn and stops being attacked.
TEST_F(Creatures, DisappearingForGoodResetsThePositionAndDropsTheAttack)
{
    const auto creature = std::make_shared<Monster>();
    record(creature, {"onDisappear", "onPositionChange"});
    creature->setPosition(Position(10, 20, 7));
    creature->onAppear();
    // Assigned directly rather than through attack, so that the call list holds just what the
    // creature itself triggers.
    creatureSession.attacking = creature;
    events();

    creature->onDisappear();
    // The removal waits for the next turn, which leaves room for a reappearance in the same turn
    // to become a walk or a jump. Until then the old position holds the last square.
    EXPECT_FALSE(creature->isRemoved());
    EXPECT_EQ(creature->getOldPosition(), Position(10, 20, 7));
    poll();
    EXPECT_EQ(events(), "onDisappear() onPositionChange(nil,10,20,7)");
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_EQ(creature->getPosition(), Position());
    EXPECT_EQ(creature->getOldPosition(), Position());
    EXPECT_EQ(creatureSession.calls, std::vector<std::string>{"attack none"});

    // The earlier attack call with no creature has already cleared the attacked one, so this
    // departure adds just the follow entry to the list, which is not emptied in between.
    creatureSession.following = creature;
    creature->onAppear();
    creature->onDisappear();
    poll();
    EXPECT_EQ(creatureSession.calls, (std::vector<std::string>{"attack none", "follow none"}));
}

TEST_F(Creatures, CoveredChangesReachTheScriptsAtTheNextTurn)
{
    const auto creature = std::make_shared<Creature>();
    record(creature, {"onCovered"});
    creature->setCovered(true);
    creature->setCovered(true);
    EXPECT_TRUE(creature->isCovered());
    // The flag changes at once while the event waits for the poll, and the repeated true adds no
    // second event.
    EXPECT_EQ(events(), "");
    poll();
    creature->setCovered(false);
    poll();
    EXPECT_EQ(events(), "onCovered(true,false) onCovered(false,true)");
}

// The information widget is entered in the map's table once, and a replaced one is destroyed there.
TEST_F(Creatures, InformationWidgetIsEnteredInTheMapsTable)
{
    const auto creature = std::make_shared<Creature>();
    const auto first = std::make_shared<UIWidget>();
    const auto second = std::make_shared<UIWidget>();
    // Made draggable beforehand so that the check below can see setWidgetInformation take the
    // property away.
    first->setProp(PropDraggable, true);
    creature->setWidgetInformation(first);
    creature->setWidgetInformation(first);
    EXPECT_FALSE(first->hasProp(PropDraggable));
    ASSERT_EQ(g_map.getAttachedObjectWidgetMap().size(), 1u);
    EXPECT_EQ(g_map.getAttachedObjectWidgetMap().at(first), creature);

    creature->setWidgetInformation(second);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_EQ(g_map.getAttachedObjectWidgetMap().size(), 1u);
    EXPECT_EQ(creature->getWidgetInformation(), second);
    creature->setWidgetInformation(nullptr);
    EXPECT_TRUE(g_map.getAttachedObjectWidgetMap().empty());
}

TEST_F(Creatures, OperationsThatPostEventsNeedASharedOwner)
{
    LogCapture log; // the shield file does not exist
    // Lives on the stack, so no shared_ptr owns it and obtaining a shared pointer to itself throws
    // std::bad_weak_ptr. This is why the other tests create their creatures with make_shared.
    Creature unowned;
    EXPECT_THROW(unowned.addTimedSquare(3), std::bad_weak_ptr);
    EXPECT_THROW(unowned.onDisappear(), std::bad_weak_ptr);
    EXPECT_THROW(unowned.setWidgetInformation(std::make_shared<UIWidget>()), std::bad_weak_ptr);
    EXPECT_THROW(unowned.setShieldTexture("/shield", true), std::bad_weak_ptr);
}

// A freezing effect counts while attached; a transforming one lends its look and gives it back.
TEST_F(Creatures, AttachedEffectsFreezeTheWalkAndLendTheirLook)
{
    const auto creature = std::make_shared<Creature>();
    record(creature, {"onOutfitChange"});
    creature->setOutfit(lookOf(2));
    creature->setDirection(Qmr::Direction::West);
    // Discards the announcement of look 2, leaving just the changes caused by the effects for the
    // final check.
    events();

    const auto freezing = AttachedEffect::create(4, ThingCategory::Creature);
    freezing->setDisableWalkAnimation(true);
    const auto transforming = AttachedEffect::create(6, ThingCategory::Effect);
    transforming->setTransform(true);
    creature->attachEffect(freezing);
    creature->attachEffect(transforming);
    EXPECT_TRUE(creature->isDisabledWalkAnimation());
    EXPECT_EQ(freezing->getDirection(), Qmr::Direction::West);
    // The freeze and the direction take hold on attaching, but the transformation is deferred, so
    // the look is still the creature's own before the poll.
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategory::Creature);
    poll();
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategory::Effect);
    EXPECT_EQ(creature->getOutfit().getAuxType(), 6);
    EXPECT_TRUE(creature->getOutfit().isTemporary());
    // While its look is lent, the effect keeps the creature's former look, type 2, and hands it
    // back on detaching without needing another poll.
    EXPECT_EQ(transforming->getOutfit().getType(), 2);

    creature->detachEffect(transforming);
    creature->detachEffect(freezing);
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategory::Creature);
    EXPECT_EQ(creature->getOutfit().getType(), 2);
    EXPECT_FALSE(creature->getOutfit().isTemporary());
    EXPECT_EQ(events(), "onOutfitChange(outfit2/6,outfit2/0) onOutfitChange(outfit2/0,outfit2/6)");
}

// The notice goes to the local player's actions with the creature's typing state; the session
// writes it (and only while a game action is possible).
TEST_F(Creatures, TypingNoticeGoesToTheLocalPlayersActions)
{
    const auto creature = std::make_shared<Creature>();
    creature->setTyping(true);
    // Sending is a separate step: setTyping alone stores the state and notifies nobody, so two
    // sends give exactly two entries.
    creature->sendTyping();
    creature->setTyping(false);
    creature->sendTyping();
    EXPECT_EQ(creatureSession.calls, (std::vector<std::string>{"typing", "not typing"}));
}

} // namespace
