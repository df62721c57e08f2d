/*
 * Turns an item's id, count and place into the sprite it shows, and draws it. setId keeps a
 * pointer to the catalogue type together with the revision of the lists it came from, and
 * getThingType uses that pointer only while the revision still matches. A changed count or
 * position resets the patterns and runs updatePatterns, where the first matching rule wins; setId
 * does not, so the count or position has to be set after it. Drawing reads the stored patterns,
 * adds the current phase, and paints the look first and the pulsing mark over it.
 */
#include "game/world/Item.h"

#include "engine/core/Clock.h"
#include "engine/core/RecyclingAllocator.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/ShaderManager.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/map/Tile.h"
#include "game/world/AttachedEffect.h"

#include <array>

namespace {

// Server fluid kind 1..20 to the fluid colour that picks the sprite.
constexpr std::array<uint8_t, 21> FluidColors = {0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3, 8, 10, 9};

// The subtype of plain items changed from 1 to 0 with this client version.
constexpr uint16_t SubTypeZeroVersion = 863;

// Types without frame groups have pattern counts of 0; they count as one pattern.
int patternCount(uint8_t count)
{
    return count == 0 ? 1 : count;
}

// The stackable grid of 4 x 2 sprites by count.
std::pair<uint8_t, uint8_t> coinPattern(uint16_t count)
{
    if (count == 0)
        return {0, 0};
    // The first row shows one to four pieces exactly, the second shows ranges: 3 gives {2, 0}, 30
    // gives {2, 1}, and 50 or more gives {3, 1}.
    if (count < 5)
        return {uint8_t(count - 1), 0};
    if (count < 10)
        return {0, 1};
    if (count < 25)
        return {1, 1};
    if (count < 50)
        return {2, 1};
    return {3, 1};
}

} // namespace

ItemPtr Item::create(int id)
{
    // A map message makes and drops items by the thousand.
    auto item = std::allocate_shared<Item>(RecyclingAllocator<Item>());
    item->setId(uint16_t(id));
    return item;
}

ItemPtr Item::clone()
{
    auto item = std::allocate_shared<Item>(RecyclingAllocator<Item>());
    // The copy is made field by field, so a field added to the item must be added here too or the
    // clone keeps its default.
    item->m_markedColor = m_markedColor;
    item->m_highlightColor = m_highlightColor;
    item->m_scaleTimer = m_scaleTimer;
    item->m_scaleDuration = m_scaleDuration;
    item->m_scaleFactor = m_scaleFactor;
    item->m_position = m_position;
    item->m_id = m_id;
    // The pointer and its revision are copied as a pair; getThingType would misjudge the pointer
    // if only one of them moved.
    item->m_type = m_type;
    item->m_typeRevision = m_typeRevision;
    item->m_stackPos = m_stackPos;
    item->m_xPattern = m_xPattern;
    item->m_yPattern = m_yPattern;
    item->m_zPattern = m_zPattern;
    item->m_shaderId = m_shaderId;
    item->m_drawable = m_drawable;
    item->m_animate = m_animate;
    item->m_countOrSubType = m_countOrSubType;
    item->m_durationTime = m_durationTime;
    item->m_charges = m_charges;
    item->m_tier = m_tier;
    item->m_color = m_color;
    item->m_tooltip = m_tooltip;
    item->copyAttachmentsFrom(*this);
    return item;
}

void Item::setId(uint32_t id)
{
    const auto& types = g_things.getThingTypes(ThingCategory::Item);
    m_id = id != 0 && id < types.size() ? uint16_t(id) : 0;
    // The test matters for an empty catalogue, where even id 0 has no entry.
    m_type = m_id < types.size() ? types[m_id].get() : nullptr;
    m_typeRevision = g_things.getListsRevision();
}

ThingType* Item::getThingType()
{
    // A list changed since setId may no longer hold the type kept; the look-up then logs an id
    // beyond it, as it did before the type was kept.
    if (m_type && m_typeRevision == g_things.getListsRevision()) [[likely]]
        return m_type;
    return g_things.getRawThingType(m_id, ThingCategory::Item);
}

void Item::setPosition(const Position& position, uint8_t)
{
    if (m_position == position)
        return;
    m_position = position;
    resetPatterns();
}

void Item::onPositionChange(const Position&, const Position&)
{
    resetPatterns();
}

void Item::setCount(int count)
{
    // Stored before the patterns are recomputed, because stackable and fluid items derive their
    // pattern from it.
    m_countOrSubType = uint16_t(count);
    resetPatterns();
}

int Item::getCount()
{
    const ThingType* type = getThingType();
    // A stackable item reports its stored number even when that is 0; other items, and those
    // without a type, count as 1.
    return type && type->isStackable() ? m_countOrSubType : 1;
}

int Item::getSubType()
{
    const ThingType* type = getThingType();
    if (type && (type->isSplash() || type->isFluidContainer()))
        return m_countOrSubType;
    return ProtocolProfile::current().clientVersion < SubTypeZeroVersion ? 1 : 0;
}

bool Item::hasClockExpire()
{
    const ThingType* type = getThingType();
    return type && type->hasClockExpire();
}

bool Item::hasExpire()
{
    const ThingType* type = getThingType();
    return type && type->hasExpire();
}

uint8_t Item::hangingPattern(bool hookSouth, bool hookEast, int patternsX)
{
    // The south hook decides alone: with both hooks and a single pattern the result is 0, and the
    // east hook is not tried.
    if (hookSouth)
        return patternsX > 1 ? 1 : 0;
    if (hookEast)
        return patternsX > 2 ? 2 : 0;
    return 0;
}

void Item::resetPatterns()
{
    // Cleared first because the rules in updatePatterns set only some of the three and may leave
    // early, which would otherwise keep values from the previous state.
    m_xPattern = m_yPattern = m_zPattern = 0;
    if (const ThingType* type = getThingType())
        updatePatterns(*type);
}

void Item::updatePatterns(const ThingType& type)
{
    const int patternsX = patternCount(type.getNumPatternX());
    const int patternsY = patternCount(type.getNumPatternY());
    const int patternsZ = patternCount(type.getNumPatternZ());

    // The count picks the sprite only for the exact 4 x 2 grid; a stackable type with another
    // layout goes on to the rules below.
    if (type.isStackable() && type.getNumPatternX() == 4 && type.getNumPatternY() == 2) {
        std::tie(m_xPattern, m_yPattern) = coinPattern(m_countOrSubType);
        return;
    }
    if (type.isHangable()) {
        if (const TilePtr& tile = getTile())
            m_xPattern =
                hangingPattern(tile->hasFlag(TileFlag::HookSouth), tile->hasFlag(TileFlag::HookEast), patternsX);
        return;
    }
    if (type.isSplash() || type.isFluidContainer()) {
        int color = m_countOrSubType;
        // With the colour table, a kind outside 1..20 becomes -1 and leaves the patterns at 0;
        // without it the stored number is the colour itself.
        if (ProtocolProfile::publishedFeature(Qmr::GameFeature::FluidColorTable))
            color = m_countOrSubType >= 1 && m_countOrSubType <= 20 ? FluidColors[m_countOrSubType] : -1;
        if (color < 0)
            return;
        // The colour is laid out in rows of four and wrapped to the patterns the type has: colour
        // 5 gives x 1, y 1 on a 4 x 2 grid, and x 1, y 0 when there is one row.
        m_xPattern = uint8_t((color % 4) % patternsX);
        m_yPattern = uint8_t((color / 4) % patternsY);
        return;
    }
    // Neighbouring tiles take neighbouring patterns, so a larger picture repeats across the map: x
    // = 101 and y = 50 with 4 x 4 patterns give 1 and 2.
    m_xPattern = uint8_t(m_position.x % patternsX);
    m_yPattern = uint8_t(m_position.y % patternsY);
    m_zPattern = uint8_t(m_position.z % patternsZ);
}

int Item::calculateAnimationPhase()
{
    ThingType* type = getThingType();
    if (!type)
        return 0;
    const int phases = type->getAnimationPhases();
    if (phases < 2 || !m_animate)
        return 0;
    if (Animator* animator = type->getIdleAnimator())
        return animator->getPhase();
    // The game setup refuses 0 ticks per frame.
    const int64_t ticks = g_gameConfig.getItemTicksPerFrame();
    // With 4 phases of 500 ticks a round lasts 2000 ms, so a clock of 11250 leaves 1250 and gives
    // phase 2.
    return int((g_clock.millis() % (phases * ticks)) / ticks);
}

int Item::getExactSize(int layer, int, int, int, int)
{
    return Thing::getExactSize(layer, m_xPattern, m_yPattern, m_zPattern, calculateAnimationPhase());
}

bool Item::drawsStill()
{
    const ThingType* type = getThingType();
    // Mirrors the condition under which calculateAnimationPhase can give something other than 0;
    // the two must change together.
    const bool animated = type && type->getAnimationPhases() >= 2 && m_animate;
    return !animated && drawsStillAsThing();
}

void Item::draw(const Point& dest, DrawContent content, LightView* lightView)
{
    ThingType* type = getThingType();
    if (!type || !canDraw(m_color) || isOwnerHidden())
        return;

    // Taken once and used for both layers, so that the mark covers the same frame as the look
    // beneath it.
    const int phase = calculateAnimationPhase();
    internalDraw(*type, phase, dest, m_color, content, Layer::Look, lightView);

    Color* mark = pulseMark(g_clock.millis());
    if (!mark)
        return;
    // No light view is passed, since the look has already been drawn with it.
    internalDraw(*type, phase, dest, *mark, content, Layer::Mark, nullptr);
}

void Item::internalDraw(ThingType& type, int phase, const Point& dest, const Color& color, DrawContent content,
                        Layer layer, LightView* lightView)
{
    if (layer == Layer::Mark) {
        if (g_painter)
            g_drawPool.setShaderProgram(g_painter->getReplaceColorShader());
    } else {
        // Drawn before the item's own shader is set, so that the shader is not chosen for the
        // effects underneath.
        drawAttachedEffect(dest, lightView, AttachedLayer::Under);
        if (m_shaderId != 0)
            g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId));
    }

    type.draw(dest, 0, m_xPattern, m_yPattern, m_zPattern, phase, color, content, lightView);
    // Reset here so that neither the item's shader nor the replace-colour shader carries over to
    // what is drawn next, such as the effects on top.
    g_drawPool.resetShaderProgram();

    if (layer == Layer::Look) {
        drawAttachedEffect(dest, lightView, AttachedLayer::OnTop);
        drawAttachedParticlesEffect(dest);
    }
}

void Item::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    // The light is drawn with phase 0 whatever frame the sprite shows, so this path does not ask
    // the animator.
    if (ThingType* type = getThingType())
        type->draw(dest, 0, m_xPattern, m_yPattern, m_zPattern, 0, Color::white, DrawContent::LightOnly, lightView);
    for (const AttachedEffectPtr& effect : getAttachedEffects())
        effect->drawLight(dest, lightView);
}
