/*
 * Applies what the server and the scripts say about a creature and reports the changes to the
 * scripts through Lua fields. A move between tiles arrives as onDisappear followed by onAppear:
 * the first queues the removal and remembers the square left, the second cancels it and tells a
 * step, a jump and a first appearance apart by comparing m_position with m_oldPosition. Looks go
 * through setOutfit, which transform effects also use to lend a look and give it back. A mark's
 * number and its image are set separately, the number's setter raising the event. Callbacks queued
 * on g_dispatcher hold a shared pointer, so the creature outlives them.
 */
#include "game/world/Creature.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/UIWidget.h"
#include "game/assets/AssetLuaValues.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/world/LocalPlayerActions.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/MapTables.h"
#include "game/map/Tile.h"
#include "game/world/AttachedEffect.h"
#include "game/world/StaticText.h"

#include <fmt/core.h>

double Creature::speedA = 0;
double Creature::speedB = 0;
double Creature::speedC = 0;

namespace {

// The invisible look: an effect look of this auxType.
constexpr uint16_t InvisibleAuxType = 13;

// getIcons returns this by reference, so it has to live as long as the program; a local empty list
// there would dangle.
const std::vector<Creature::IconRenderData::Icon> NoIcons;

// The name and bar colour of a health percentage.
Color healthBandColor(uint8_t percent)
{
    // Tested from the top with exclusive lower bounds, so the order of the tests matters: 93 takes
    // the first colour, 92 falls to the second, 8 to the fifth, and 0 to 3 reach the last.
    if (percent > 92)
        return Color(0, 188, 0);
    if (percent > 60)
        return Color(80, 161, 80);
    if (percent > 30)
        return Color(161, 161, 0);
    if (percent > 8)
        return Color(191, 10, 10);
    if (percent > 3)
        return Color(145, 15, 15);
    return Color(133, 12, 12);
}

// A catalogue entry that holds a real type.
bool isCatalogueEntry(const ThingType* type)
{
    // Both a null pointer and a type that reports itself null count as missing; callers read the
    // category and id only after this holds.
    return type && !type->isNull();
}

} // namespace

Creature::IconRenderData::IconRenderData()
{
    countText.setFont(g_gameConfig.getStaticTextFont());
    countText.setAlign(Fw::AlignmentFlag::Center);
}

Creature::Creature()
{
    m_nameText.setFont(g_gameConfig.getCreatureNameFont());
    m_nameText.setAlign(Fw::AlignmentFlag::TopCenter);
    m_typingIconTexture = g_textures.getTexture(g_gameConfig.getTypingIcon());
}

Creature::~Creature()
{
    // Null takes the widget out of the map's table and returns before self() is reached. That
    // matters here: no shared pointer owns the object any more, so shared_from_this() would throw.
    setWidgetInformation(nullptr);
}

CreaturePtr Creature::self()
{
    return std::static_pointer_cast<Creature>(shared_from_this());
}

Qmr::Direction Creature::fourWayFacing(Qmr::Direction direction)
{
    // Diagonals collapse to their horizontal half: NorthEast gives East, SouthWest gives West.
    // Everything else passes through unchanged, Invalid included.
    switch (direction) {
    case Qmr::Direction::NorthEast:
    case Qmr::Direction::SouthEast:
        return Qmr::Direction::East;
    case Qmr::Direction::SouthWest:
    case Qmr::Direction::NorthWest:
        return Qmr::Direction::West;
    default:
        return direction;
    }
}

bool Creature::isDiagonal(Qmr::Direction direction)
{
    // Relies on the enum keeping the four diagonals side by side, from NorthEast to NorthWest.
    return direction >= Qmr::Direction::NorthEast && direction <= Qmr::Direction::NorthWest;
}

void Creature::face(Qmr::Direction direction)
{
    // m_direction keeps the direction as given while the sprites and attached effects get the
    // four-way one: NorthWest is stored as NorthWest but shown facing West.
    m_direction = direction;
    const Qmr::Direction facing = fourWayFacing(direction);
    m_xPattern = static_cast<uint8_t>(facing);
    setAttachedEffectDirection(facing);
}

void Creature::setDirection(Qmr::Direction direction)
{
    // Refused here because fourWayFacing would hand Invalid on and face() would store it as the x
    // pattern.
    if (direction == Qmr::Direction::Invalid)
        return;
    face(direction);
}

bool Creature::isInvisible() const
{
    return m_outfit.getCategory() == ThingCategory::Effect && m_outfit.getAuxType() == InvisibleAuxType;
}

ThingType* Creature::getThingType()
{
    const ThingCategory category = m_outfit.getCategory();
    const uint16_t id = category == ThingCategory::Creature ? m_outfit.getType() : m_outfit.getAuxType();
    return g_things.getRawThingType(id, category);
}

ThingType* Creature::getMountThingType()
{
    if (m_outfit.getMount() == 0)
        return nullptr;
    return g_things.getRawThingType(m_outfit.getMount(), ThingCategory::Creature);
}

Point Creature::getDisplacement()
{
    if (isInvisible() || m_outfit.getCategory() == ThingCategory::Effect)
        return Point(8, 8);
    if (m_outfit.getCategory() == ThingCategory::Item)
        return Point(0, 0);
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point(0, 0);
}

int Creature::getDisplacementX()
{
    if (m_outfit.getCategory() == ThingCategory::Effect)
        return 8;
    if (m_outfit.getCategory() == ThingCategory::Item)
        return 0;
    // A mount id without a type gives 0; there is no fall back to the outfit's own displacement.
    const ThingType* type = m_outfit.getMount() != 0 ? getMountThingType() : getThingType();
    return type ? type->getDisplacementX() : 0;
}

int Creature::getDisplacementY()
{
    if (m_outfit.getCategory() == ThingCategory::Effect)
        return 8;
    if (m_outfit.getCategory() == ThingCategory::Item)
        return 0;
    const ThingType* type = m_outfit.getMount() != 0 ? getMountThingType() : getThingType();
    return type ? type->getDisplacementY() : 0;
}

Light Creature::getLight()
{
    const ThingType* type = getThingType();
    if (!type)
        return m_light.color != 0 ? m_light : Light();
    const Light& typeLight = type->getLight();
    // Colour 0 means the creature has no light of its own. On a tie its own light wins: own
    // intensity 7 against the type's 7 gives the own light, 5 against 7 the type's.
    if (m_light.color != 0 && m_light.intensity >= typeLight.intensity)
        return m_light;
    return typeLight;
}

bool Creature::hasLight()
{
    const ThingType* type = getThingType();
    // The second test finds a light set on the creature itself, which the type knows nothing
    // about.
    return (type && type->hasLight()) || getLight().intensity > 0;
}

void Creature::onPositionChange(const Position& newPosition, const Position& oldPosition)
{
    callLuaField("onPositionChange", newPosition, oldPosition);
}

void Creature::onAppear()
{
    // A removal still pending means the creature only changed tiles. Cancelling it before it runs
    // leaves m_removed false, so the code below sees a move and not a first appearance.
    if (m_disappearEvent) {
        m_disappearEvent->cancel();
        m_disappearEvent.reset();
    }

    // The server's position, not the local player's prediction: a server step is told by it.
    const Position position = m_position;
    // Told before walk() or stopWalk() runs, so the map gets the walk offset as it stood ahead of
    // this move.
    if (m_cameraFollowing && position != m_oldPosition)
        g_map.notificateCameraMove(m_walkOffset);

    // True for a new creature and after a finished removal. The flag is cleared before the event,
    // so a script that asks finds the creature present.
    if (m_removed) {
        stopWalk();
        m_removed = false;
        callLuaField("onAppear");
        return;
    }
    // onDisappear copied the position to m_oldPosition, so equal values mean the creature was put
    // back on the square it left: no walk and no events.
    if (position == m_oldPosition)
        return;

    // From (100, 100, 7), the square (101, 101, 7) is one step away, while (102, 100, 7) and (100,
    // 100, 8) are jumps.
    const bool oneSquare = position.z == m_oldPosition.z && std::abs(position.x - m_oldPosition.x) <= 1 &&
                           std::abs(position.y - m_oldPosition.y) <= 1;
    // allowAppearWalk() permits a single step, used up here. Without it even a move to a
    // neighbouring square is handled as a jump.
    if (oneSquare && m_appearWalkAllowed) {
        m_appearWalkAllowed = false;
        // A copy, so that "onWalk" reports the square left whatever walk() does to m_oldPosition.
        const Position from = m_oldPosition;
        walk(from, position);
        callLuaField("onWalk", from, position);
        return;
    }

    // A jump is told to the scripts as a disappearance and an appearance, though m_removed never
    // becomes true in between.
    stopWalk();
    callLuaField("onDisappear");
    callLuaField("onAppear");
}

void Creature::onDisappear()
{
    // At most one removal stays pending: a repeated call replaces the earlier one.
    if (m_disappearEvent)
        m_disappearEvent->cancel();
    m_oldPosition = m_position;

    m_disappearEvent = g_dispatcher.addSharedEvent([creature = self()] {
        creature->m_removed = true;
        creature->stopWalk();
        creature->callLuaField("onDisappear");

        // The local player alone keeps its last position after the removal.
        if (!creature->isLocalPlayer())
            creature->setPosition(Position());
        // With the old square forgotten, a creature the camera follows counts as moved when it
        // comes back, even to the same square, and onAppear tells the map.
        creature->m_oldPosition = Position();
        // Marks the removal as done, so onAppear finds nothing to cancel, and lets go of an event
        // whose callback holds this creature.
        creature->m_disappearEvent.reset();

        // If the creature was the local player's target, the actions are asked to attack or follow
        // nothing, so they don't keep pointing at it.
        LocalPlayerActions& actions = LocalPlayerActions::current();
        if (actions.getAttackingCreature() == creature)
            actions.attack(nullptr);
        else if (actions.getFollowingCreature() == creature)
            actions.follow(nullptr);
    });
    // After the dispatcher's shutdown (the map's clean-up at exit) that event never runs: the walk
    // ends here, or the creature and the square it walks onto would hold each other for good.
    if (g_dispatcher.isDisabled())
        stopWalk();
}

void Creature::onStartAttachEffect(const AttachedEffectPtr& effect)
{
    // Counted before the checks below, so an effect without a thing of its own still freezes the
    // walk. A counter rather than a flag lets several such effects overlap.
    if (effect->isDisabledWalkAnimation())
        ++m_disableWalkAnimationCount;
    if (effect->getThingId() == 0)
        return;
    // The effect's look-up logs an id beyond its category, as the catalogue does for any.
    const ThingType* type = effect->getThingType();
    if (!isCatalogueEntry(type))
        return;
    // Gives the effect the creature's present direction at once; otherwise it would wait for the
    // next face().
    if (type->getCategory() == ThingCategory::Creature || type->getCategory() == ThingCategory::Missile)
        effect->setDirection(m_direction);
}

void Creature::onDispatcherAttachEffect(const AttachedEffectPtr& effect)
{
    // A look that is already lent is not lent over: the effect would save the borrowed look as the
    // one to give back.
    if (!effect->isTransform() || effect->getThingId() == 0 || m_outfit.isTemporary())
        return;
    const ThingType* type = effect->getThingType();
    if (!isCatalogueEntry(type))
        return;

    // The real look is saved in the effect before setOutfit replaces it, and onStartDetachEffect
    // restores it from there. The lent look starts as a copy, so fields such as the mount carry
    // over and only the category, the id and the temporary mark differ.
    effect->setOutfit(m_outfit);
    Outfit lent = m_outfit;
    lent.setTemporary(true);
    lent.setCategory(type->getCategory());
    if (type->getCategory() == ThingCategory::Creature)
        lent.setType(type->getId());
    else
        lent.setAuxType(type->getId());
    setOutfit(lent, true);
}

void Creature::onStartDetachEffect(const AttachedEffectPtr& effect)
{
    // The test against 0 keeps the unsigned counter from wrapping to 255 when a detach has no
    // counted start.
    if (effect->isDisabledWalkAnimation() && m_disableWalkAnimationCount > 0)
        --m_disableWalkAnimationCount;
    // An Invalid category is taken to mean that the effect saved no look, so there is nothing to
    // restore.
    if (effect->isTransform() && effect->getOutfit().getCategory() != ThingCategory::Invalid)
        setOutfit(effect->getOutfit(), true);
}

void Creature::setName(const std::string& name)
{
    if (name == m_nameText.getText())
        return;
    const std::string oldName = m_nameText.getText();
    m_nameText.setText(name);
    callLuaField("onChangeName", name, oldName);
}

void Creature::setHealthPercent(uint8_t healthPercent)
{
    // The field starts at 101, so the first value from 0 to 100 counts as a change and sets the
    // bar colour.
    if (healthPercent == m_healthPercent)
        return;
    const uint8_t oldPercent = m_healthPercent;
    m_informationColor = healthBandColor(healthPercent);
    m_healthPercent = healthPercent;
    callLuaField("onHealthPercentChange", healthPercent, oldPercent);
    // Follows the health event, and the early return above keeps a repeated 0 from announcing the
    // death twice.
    if (healthPercent == 0)
        callLuaField("onDeath");
}

void Creature::setBaseSpeed(uint16_t baseSpeed)
{
    if (baseSpeed == m_baseSpeed)
        return;
    const uint16_t oldBaseSpeed = m_baseSpeed;
    m_baseSpeed = baseSpeed;
    callLuaField("onBaseSpeedChange", baseSpeed, oldBaseSpeed);
}

void Creature::setSkull(uint8_t skull)
{
    // The field starts at 0, so a 0 for a new creature raises no event.
    if (skull == m_skull)
        return;
    m_skull = skull;
    callLuaField("onSkullChange", skull);
}

void Creature::setShield(uint8_t shield)
{
    if (shield == m_shield)
        return;
    m_shield = shield;
    callLuaField("onShieldChange", shield);
}

void Creature::setEmblem(uint8_t emblem)
{
    if (emblem == m_emblem)
        return;
    m_emblem = emblem;
    callLuaField("onEmblemChange", emblem);
}

void Creature::setType(uint8_t type)
{
    // The field starts at 255, so type 0 is announced for a new creature.
    if (type == m_creatureType)
        return;
    m_creatureType = type;
    callLuaField("onTypeChange", type);
}

void Creature::setIcon(uint8_t icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    callLuaField("onIconChange", icon);
}

void Creature::setOutfit(const Outfit& outfit, bool raiseEvent)
{
    if (outfit == m_outfit)
        return;

    // Needed twice: to put the look back when the new one is refused, and as the event's second
    // argument.
    const Outfit oldOutfit = m_outfit;
    m_outfit = outfit;
    // These values belong to the previous look; a cached size of 0 makes the next request compute
    // it again. A creature walking in place keeps its animation phase, while others restart from
    // phase 0.
    m_zPattern = 0;
    setExactSizeCache(0);
    if (m_staticWalkingDuration == 0)
        m_walkAnimationPhase = 0;

    // Must come before getThingType(), which picks the id by category. With no category given,
    // auxType 0 means a creature look and an auxType of 35, say, an item look.
    if (m_outfit.getCategory() == ThingCategory::Invalid)
        m_outfit.setCategory(m_outfit.getAuxType() == 0 ? ThingCategory::Creature : ThingCategory::Item);

    const ThingType* type = getThingType();
    if (!type) {
        g_logger.error(fmt::runtime(InvalidOutfitThingType), m_creatureId);
        m_outfit = oldOutfit;
        return;
    }

    m_id = type->getId();
    // A mounted creature uses z pattern 1 only where the type has it; a type with a single pattern
    // stays at 0, within its range.
    if (m_outfit.getMount() != 0)
        m_zPattern = type->getNumPatternZ() >= 2 ? 1 : 0;

    // The server sends the extras in messages of their own; the look itself never carries them.
    if (ProtocolProfile::publishedFeature(Qmr::GameFeature::OutfitExtras)) {
        m_outfit.setWings(0);
        m_outfit.setAura(0);
        m_outfit.setEffect(0);
        m_outfit.setShader(std::string(DefaultOutfitShader));
    }

    if (const TilePtr& tile = g_map.getTile(getPosition()))
        tile->checkForDetachableThing(TileSelectType::Filtered);

    if (raiseEvent)
        callLuaField("onOutfitChange", m_outfit, oldOutfit);
}

void Creature::setCovered(bool covered)
{
    const uint8_t value = covered ? 1 : 0;
    // The exchange stores the new value and yields the old one in a single atomic step. Relaxed
    // order is enough, as no other data is published through this flag.
    const uint8_t previous = m_covered.exchange(value, std::memory_order_relaxed);
    if (previous == value)
        return;
    // The caller may be a drawing job, so the script call waits for the dispatcher. Both values
    // are captured because the flag may change again before the event runs.
    g_dispatcher.addEvent([creature = self(), covered, previous = previous != 0] {
        creature->callLuaField("onCovered", covered, previous);
    });
}

void Creature::setNameColorOverride(const Color& color)
{
    m_nameColorOverride = color;
    // A flag of its own, not a reserved colour, says the override is on, so white can be an
    // override too.
    m_nameColorOverridden = true;
}

void Creature::showStaticSquare(const Color& color)
{
    m_staticSquareColor = color;
    m_staticSquareVisible = true;
}

void Creature::addTimedSquare(uint8_t color)
{
    m_timedSquareVisible = true;
    // Index 0 shows as the darkest blue of the cube rather than as nothing.
    m_timedSquareColor = Color::from8bit(color == 0 ? 1 : color);
    // Every square schedules its own hide: the first one due wins even over a later recolouring.
    g_dispatcher.scheduleEvent([creature = self()] { creature->m_timedSquareVisible = false; },
                               g_gameConfig.getVolatileSquareDuration());
}

void Creature::setDisableWalkAnimation(bool disable)
{
    // Shares its counter with the attached effects, so calls must pair up: after two calls with
    // true, one with false still leaves the animation frozen.
    if (disable)
        ++m_disableWalkAnimationCount;
    else if (m_disableWalkAnimationCount > 0)
        --m_disableWalkAnimationCount;
}

void Creature::setBounce(uint8_t minHeight, uint8_t height, uint16_t period)
{
    m_bounceMinHeight = minHeight;
    m_bounceHeight = height;
    m_bouncePeriod = period;
}

void Creature::setSkullTexture(const std::string& file)
{
    m_skullTexture = g_textures.getTexture(file);
}

void Creature::setShieldTexture(const std::string& file, bool blink)
{
    m_shieldTexture = g_textures.getTexture(file);
    m_showShieldTexture = true;
    // The chain of blink events starts only on the change from steady to blinking; starting it
    // again on each call would run two chains that flip the same flag. Setting m_shieldBlink
    // afterwards is fine, as the callback runs later.
    if (blink && !m_shieldBlink)
        scheduleShieldBlink();
    m_shieldBlink = blink;
}

void Creature::scheduleShieldBlink()
{
    g_dispatcher.scheduleEvent([creature = self()] { creature->updateShield(); }, g_gameConfig.getShieldBlinkTicks());
}

void Creature::updateShield()
{
    // Each run flips the image's visibility and books the next run while the shield blinks. Once
    // blinking is switched off, the last run leaves the image shown, whichever phase it was in.
    m_showShieldTexture = !m_showShieldTexture;
    if (m_shield != 0 && m_shieldBlink)
        scheduleShieldBlink();
    else if (!m_shieldBlink)
        m_showShieldTexture = true;
}

void Creature::setEmblemTexture(const std::string& file)
{
    m_emblemTexture = g_textures.getTexture(file);
}

void Creature::setTypeTexture(const std::string& file)
{
    m_typeTexture = g_textures.getTexture(file);
}

void Creature::setIconTexture(const std::string& file)
{
    m_iconTexture = g_textures.getTexture(file);
}

void Creature::setTypingIconTexture(const std::string& file)
{
    m_typingIconTexture = g_textures.getTexture(file);
}

void Creature::setIconsTexture(const std::string& file, const Rect& clip, uint16_t count)
{
    // Adds a group after the earlier ones; repeated calls pile up and do not replace.
    iconRenderData().atlasGroups.push_back({g_textures.getTexture(file), clip, count});
}

Creature::IconRenderData& Creature::iconRenderData()
{
    if (!m_iconRenderData)
        m_iconRenderData = std::make_unique<IconRenderData>();
    return *m_iconRenderData;
}

const std::vector<Creature::IconRenderData::Icon>& Creature::getIcons() const
{
    return m_iconRenderData ? m_iconRenderData->icons : NoIcons;
}

void Creature::setMountShader(const std::string& name)
{
    m_mountShaderId = 0;
    if (name.empty())
        return;
    if (const PainterShaderProgramPtr shader = g_shaders.getShader(name))
        m_mountShaderId = shader->getId();
}

void Creature::setWidgetInformation(const UIWidgetPtr& widget)
{
    if (widget == m_widgetInformation)
        return;
    // The old widget leaves the map's table before the new one goes in; one that is already
    // destroyed is left alone.
    if (m_widgetInformation && !m_widgetInformation->isDestroyed())
        g_map.removeAttachedWidgetFromObject(m_widgetInformation);

    m_widgetInformation = widget;
    // Null has to stop here, ahead of self(): the destructor depends on it.
    if (!widget)
        return;
    widget->setProp(PropDraggable, false);
    if (!g_map.getAttachedObjectWidgetMap().contains(widget))
        g_map.attachedObjectWidgetMap().emplace(widget, self());
}

void Creature::sendTyping()
{
    LocalPlayerActions::current().sendTyping(m_typing);
}

void Creature::setText(const std::string& text, const Color& color)
{
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    // When only the colour differs, the text is not set again.
    if (m_text->getText() != text)
        m_text->setText(text);
    m_text->setColor(color);
}

std::string Creature::getText()
{
    // Asking does not make the text object, unlike setText and clearText.
    return m_text ? m_text->getText() : std::string();
}

void Creature::clearText()
{
    // Clearing empties the text but keeps the object, making it if needed, so getStaticText() is
    // not null afterwards.
    if (!m_text)
        m_text = std::make_shared<StaticText>();
    m_text->setText("");
    m_text->setColor(Color::white);
}

bool Creature::canShoot(int distance)
{
    const TilePtr& tile = g_map.getTile(getPosition());
    return tile && tile->canShoot(distance);
}
