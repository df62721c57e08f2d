/*
 * Answers questions about a map object by combining its own state with its thing type. Nearly all
 * appearance questions fetch the type through the virtual getThingType on each call and fall back
 * to a neutral value when it is null, so they follow a changed id at once. The rest handles the
 * object's own state: where it lies, its pulsing colours, its growth and its shader. Position,
 * growth and shader each have a special value (x 65535, factor 100, id 0) that several methods
 * must read alike.
 */
#include "game/world/Thing.h"

#include "engine/core/Logger.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/world/AttachedEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Returned by reference for a thing without a type, so they have to outlive the call; a local
// object would leave the caller with a dangling reference.
const MarketData EmptyMarketData;
const std::vector<NPCData> EmptyNpcSaleData;

// Container and inventory slots are written with x 65535; bit 64 of y marks a container.
constexpr int32_t OffMapX = 65535;
constexpr int32_t ContainerBit = 64;

} // namespace

// The stack index argument is ignored here. The new position is stored before the hook runs, so an
// override that asks for the position or tile gets the new one, and setting an equal position does
// not call the hook.
void Thing::setPosition(const Position& position, uint8_t)
{
    if (m_position == position)
        return;
    const Position oldPosition = m_position;
    m_position = position;
    onPositionChange(position, oldPosition);
}

Point Thing::getDisplacement()
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point();
}

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    ThingType* type = getThingType();
    if (!type || type->isNull() || !type->getTexture(animationPhase))
        return 0;
    const auto& records = type->getTexturePositions(animationPhase);
    if (records.empty())
        return 0;

    // Frames are numbered with x running fastest, then y, z and layer. With 4 x patterns, 2 y
    // patterns and 1 z pattern, layer 1, z 0, y 1, x 2 is ((1 * 1 + 0) * 2 + 1) * 4 + 2 = 14.
    const int frame =
        ((layer * type->getNumPatternZ() + zPattern) * type->getNumPatternY() + yPattern) * type->getNumPatternX() +
        xPattern;
    // A pattern outside the type's range measures the first or last frame instead of reading past
    // the records.
    const auto& record = records[std::clamp<size_t>(size_t(std::max(frame, 0)), 0, records.size() - 1)];
    const Rect& cell = record.originRect;
    // Both edges belong to the cell, hence the + 1: a cell from 64 to 95 with offset 8 is 95 - 64
    // + 1 - 8 = 24 wide.
    const int width = cell.right() - cell.left() + 1 - record.offset.x;
    const int height = cell.bottom() - cell.top() + 1 - record.offset.y;
    return std::max(width, height);
}

Light Thing::getLight()
{
    const ThingType* type = getThingType();
    return type ? type->getLight() : Light();
}

bool Thing::hasLight()
{
    const ThingType* type = getThingType();
    return type && type->hasLight();
}

bool Thing::isContainer()
{
    const ThingType* type = getThingType();
    return type && type->isContainer();
}

int Thing::getStackPriority()
{
    const ThingType* type = getThingType();
    if (!type)
        return isCreature() ? 4 : 5;
    // Tested before the other classes, so that with these clients a splash shares the ground's
    // class even if its type carries another flag.
    if (type->isSplash() && ProtocolProfile::current().clientVersion <= 800)
        return 0;
    if (!isCreature()) {
        if (type->isGround())
            return 0;
        if (type->isGroundBorder())
            return 1;
    }
    // isOnBottom and isOnTop answer false for creatures, so a creature that gets this far ends in
    // class 4 whatever its look's flags say.
    if (isOnBottom())
        return 2;
    if (isOnTop())
        return 3;
    return isCreature() ? 4 : 5;
}

int Thing::getStackPos()
{
    // Off the map z holds the slot. Only items are read this way; any other thing uses its stored
    // index even at x 65535.
    if (m_position.x == OffMapX && isItem())
        return m_position.z;
    if (m_stackPos >= 0)
        return m_stackPos;
    g_logger.traceError(InvalidStackPos);
    return -1;
}

const TilePtr& Thing::getTile()
{
    return g_map.getTile(m_position);
}

ContainerPtr Thing::getParentContainer()
{
    if (m_position.x != OffMapX || (m_position.y & ContainerBit) == 0)
        return nullptr;
    // Position (65535, 66, 3) names container 66 - 64 = 2, where getStackPos answers slot 3 for an
    // item. With y 3 the bit is not set, so the result is null.
    return g_map.getContainer(m_position.y - ContainerBit);
}

bool Thing::drawsStillAsThing() const
{
    // Has to agree with getScaleFactor: a factor of 100 is constant there whatever the duration,
    // and any other factor stops changing once the duration has passed.
    const bool growing = m_scaleFactor != 100 && m_scaleDuration != 0 && m_scaleTimer.ticksElapsed() < m_scaleDuration;
    return !isMarked() && !isHighlighted() && m_shaderId == 0 && !growing && !hasAttachedEffects() &&
           !hasAttachedParticles();
}

Color* Thing::pulseMark(int64_t millis)
{
    Color* mark = isMarked() ? &m_markedColor : isHighlighted() ? &m_highlightColor : nullptr;
    // The remainder runs from 0 to 999, so the alpha is 0.6 at 0 ms, 0.35 at 250, 0.1 at 500 and
    // 0.35 again at 750. It is written into the thing's own colour, and the returned pointer is
    // valid only while the thing lives.
    if (mark)
        mark->setAlpha(float(std::abs(int(millis % 1000) - 500)) / 1000.0f + 0.1f);
    return mark;
}

void Thing::lua_setMarked(std::string_view color)
{
    const Color marked(color);
    if (marked != m_markedColor)
        m_markedColor = marked;
}

void Thing::lua_setHighlight(std::string_view color)
{
    const Color highlight(color);
    if (highlight != m_highlightColor)
        m_highlightColor = highlight;
}

void Thing::setScaleFactor(float scale, uint16_t durationMs)
{
    // Kept within the field's range: a negative or huge factor has no meaning as a size.
    m_scaleFactor = uint16_t(std::clamp(std::trunc(scale * 100.0f), 0.0f, 65535.0f));
    m_scaleDuration = durationMs;
    m_scaleTimer.restart();
}

// The growth is linear and capped at the target. For factor 200 over 1000 ms, 250 ms give 200 *
// 0.25 = 50, a scale of 0.5; at 1500 ms the raw 300 is capped to 200, a scale of 2.
float Thing::getScaleFactor() const
{
    if (m_scaleFactor == 100)
        return 1.0f;
    float scale = m_scaleFactor;
    if (m_scaleDuration != 0)
        scale = m_scaleFactor * (float(m_scaleTimer.ticksElapsed()) / float(m_scaleDuration));
    return std::min(scale, float(m_scaleFactor)) / 100.0f;
}

void Thing::setShader(const std::string& name)
{
    // Cleared first, so a name the manager does not know leaves no shader rather than the previous
    // one.
    m_shaderId = 0;
    if (name.empty())
        return;
    if (const PainterShaderProgramPtr shader = g_shaders.getShader(name))
        m_shaderId = shader->getId();
}

bool Thing::hasShader() const
{
    // The id alone is not enough, since the manager may hold no shader under it.
    return m_shaderId != 0 && g_shaders.getShaderById(m_shaderId) != nullptr;
}

bool Thing::canDraw(const Color& color)
{
    const ThingType* type = getThingType();
    // The limit lies just under one step of an 8-bit alpha, 1 / 255 or about 0.0039, so the
    // faintest visible colour still draws and only zero is refused.
    return type && m_drawable && m_id != 0 && color.aF() > 0.003f && type->getOpacity() > 0.003f;
}

void Thing::setAttachedEffectDirection(Qmr::Direction direction)
{
    for (const AttachedEffectPtr& effect : getAttachedEffects()) {
        if (effect->getThingId() == 0)
            continue;
        // The effect's own look-up logs an id outside its category and answers null, as does an
        // empty catalogue slot.
        const ThingType* type = effect->getThingType();
        if (!type || type->isNull())
            continue;
        if (type->getCategory() == ThingCategory::Creature || type->getCategory() == ThingCategory::Missile)
            effect->setDirection(direction);
    }
}

namespace {

// The flag getter is a template argument, so each question below is one instantiation and the null
// check is written once.
template<bool (ThingType::*Flag)() const> bool typeFlag(ThingType* type)
{
    return type && (type->*Flag)();
}

} // namespace

// This and the next three questions decide the stack class and exclude creatures, whose place in
// the stack must not depend on flags of their look.
bool Thing::isGround()
{
    return !isCreature() && typeFlag<&ThingType::isGround>(getThingType());
}
bool Thing::isGroundBorder()
{
    return !isCreature() && typeFlag<&ThingType::isGroundBorder>(getThingType());
}
bool Thing::isOnBottom()
{
    return !isCreature() && typeFlag<&ThingType::isOnBottom>(getThingType());
}
bool Thing::isOnTop()
{
    return !isCreature() && typeFlag<&ThingType::isOnTop>(getThingType());
}
// From here on the type alone decides, for creatures too.
bool Thing::isStackable() { return typeFlag<&ThingType::isStackable>(getThingType()); }
bool Thing::isFluidContainer() { return typeFlag<&ThingType::isFluidContainer>(getThingType()); }
bool Thing::isSplash() { return typeFlag<&ThingType::isSplash>(getThingType()); }
bool Thing::isForceUse() { return typeFlag<&ThingType::isForceUse>(getThingType()); }
bool Thing::isMultiUse() { return typeFlag<&ThingType::isMultiUse>(getThingType()); }
bool Thing::isNotMoveable() { return typeFlag<&ThingType::isNotMoveable>(getThingType()); }
bool Thing::isPickupable() { return typeFlag<&ThingType::isPickupable>(getThingType()); }
bool Thing::isHookSouth() { return typeFlag<&ThingType::isHookSouth>(getThingType()); }
bool Thing::isRotateable() { return typeFlag<&ThingType::isRotateable>(getThingType()); }
bool Thing::isTranslucent() { return typeFlag<&ThingType::isTranslucent>(getThingType()); }
bool Thing::isLyingCorpse() { return typeFlag<&ThingType::isLyingCorpse>(getThingType()); }
bool Thing::isFullGround() { return typeFlag<&ThingType::isFullGround>(getThingType()); }
bool Thing::isIgnoreLook() { return typeFlag<&ThingType::isIgnoreLook>(getThingType()); }
bool Thing::isUsable() { return typeFlag<&ThingType::isUsable>(getThingType()); }
bool Thing::isWrapable() { return typeFlag<&ThingType::isWrapable>(getThingType()); }
bool Thing::isUnwrapable() { return typeFlag<&ThingType::isUnwrapable>(getThingType()); }
bool Thing::isTopEffect() { return typeFlag<&ThingType::isTopEffect>(getThingType()); }
bool Thing::isMarketable() { return typeFlag<&ThingType::isMarketable>(getThingType()); }
bool Thing::isAmmo() { return typeFlag<&ThingType::isAmmo>(getThingType()); }
bool Thing::hasExpireStop() { return typeFlag<&ThingType::hasExpireStop>(getThingType()); }
bool Thing::hasWearOut() { return typeFlag<&ThingType::hasWearOut>(getThingType()); }

uint8_t Thing::getDefaultAction()
{
    const ThingType* type = getThingType();
    return type ? type->getDefaultAction() : 0;
}

uint16_t Thing::getClassification()
{
    const ThingType* type = getThingType();
    return type ? type->getClassification() : 0;
}

uint8_t Thing::getClothSlot()
{
    const ThingType* type = getThingType();
    return type ? type->getClothSlot() : 0;
}

const MarketData& Thing::getMarketData()
{
    const ThingType* type = getThingType();
    return type ? type->getMarketData() : EmptyMarketData;
}

const std::vector<NPCData>& Thing::getNpcSaleData()
{
    const ThingType* type = getThingType();
    return type ? type->getNpcSaleData() : EmptyNpcSaleData;
}

// An answer of 0 may also mean that the thing has no type.
int Thing::getMeanPrice()
{
    const ThingType* type = getThingType();
    return type ? type->getMeanPrice() : 0;
}
