/*
 * Paints a creature for one frame, contributes its light, and answers what size and animation
 * phase its look has. Drawing starts in draw, which puts the square marks down first, sets the
 * pool's scale for a grown creature and hands the figure to internalDraw, once plainly and once
 * more in a flat colour while a mark is active. internalDraw reads that scale back from the pool,
 * so the pool must hold it until both passes are done. Walk offset, walk phase and jump offset are
 * only read here; the walking code advances them. Light takes a separate path through drawLight.
 */
#include "game/world/Creature.h"

#include "engine/core/Clock.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Painter.h"
#include "engine/graphics/PainterShaderProgram.h"
#include "engine/graphics/ShaderManager.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"
#include "game/map/Map.h"
#include "game/world/AttachedEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A light intensity below this counts as a dark world, where the local player keeps a glimmer.
constexpr uint8_t DarkWorldIntensity = 64;
constexpr uint8_t PlayerGlimmerIntensity = 2;
constexpr uint8_t PlayerLightColor = 215;
// The timed square is drawn this far inside the static one, with this side.
constexpr int TimedSquareInset = 2;
// With the inset on both sides this fills 28 + 2 * 2 = 32 pixels, so the square is centred only in
// a sprite of 32.
constexpr int TimedSquareSide = 28;

// The slots of the four colour masks (yellow, red, green, blue), painted with head, body, legs and
// feet in that order.
constexpr int HeadMaskLayer = 4;
constexpr int BodyMaskLayer = 1;
constexpr int LegsMaskLayer = 2;
constexpr int FeetMaskLayer = 3;

// Where a creature's own shader applies: to each layer as it is drawn, or to the composed figure.
enum class ShaderScope : uint8_t
{
    EachLayer,
    ComposedFigure,
};

// Reads the pool's scale at the moment of the call, so inside internalDraw it includes the growth
// that draw has set.
float currentScale()
{
    const DrawPool* pool = g_drawPool.current();
    return pool ? pool->getScaleFactor() : 1.0f;
}

// The cast cuts towards zero: at scale 0.5 both 3 and -3 lose their fraction and give 1 and -1.
int scaled(float value, float scale)
{
    return int(value * scale);
}

Point scaled(const Point& point, float scale)
{
    return Point(scaled(float(point.x), scale), scaled(float(point.y), scale));
}

// The visible height of frame 0 of phase 0: from the first visible row to the cell's bottom.
uint8_t visibleHeight(ThingType& type)
{
    if (type.isNull() || !type.getTexture(0))
        return 0;
    const auto& records = type.getTexturePositions(0);
    if (records.empty())
        return 0;
    const auto& record = records.front();
    // Rows are counted inclusively, hence the + 1: top 0, bottom 63 and an offset of 10 give 63 -
    // 0 + 1 - 10 = 54.
    const int height = record.originRect.bottom() - record.originRect.top() + 1 - record.offset.y;
    return uint8_t(std::clamp(height, 0, 255));
}

} // namespace

// Only yPattern has an effect, and only on the first measurement: once a size is cached it is
// returned whatever the arguments are. A cached 0 stands for "not measured yet".
int Creature::getExactSize(int, int, int yPattern, int, int)
{
    if (const uint8_t cached = getExactSizeCache(); cached != 0)
        return cached;

    int size = 0;
    if (m_outfit.getCategory() == ThingCategory::Creature) {
        if (const ThingType* type = getThingType()) {
            const int zPattern = m_outfit.getMount() != 0 ? 1 : 0;
            // The largest layer decides.
            for (int layer = 0; layer < type->getLayers(); ++layer)
                size = std::max(size, Thing::getExactSize(layer, 0, yPattern, zPattern, 0));
        }
    } else {
        size = Thing::getExactSize(0, 0, 0, 0, 0);
    }

    // A look without a type arrives here with 0; the floor of one sprite gives it a usable size
    // and keeps the "not measured" value out of the cache.
    size = std::max<int>(size, g_gameConfig.getSpriteSize());
    // The cache holds one byte; a look larger than that is measured again each time rather than
    // answered wrapped.
    if (size <= 255)
        setExactSizeCache(uint8_t(size));
    return size;
}

// The sources are tried in a fixed order: idle animator, then the always-running animation, then
// the walk phase that animateWalk advances. The mount and the rider share the walk phase but look
// up their own type, so they can take different branches.
uint16_t Creature::getCurrentAnimationPhase(bool mount)
{
    if (!m_animate)
        return 0;
    ThingType* type = mount ? g_things.getRawThingType(m_outfit.getMount(), ThingCategory::Creature) : getThingType();
    if (!type)
        return 0;

    // With 4 idle phases, frames 0 to 3 are idle and walk phase 1 becomes 1 + 4 - 1 = 4, the first
    // moving frame.
    if (Animator* idle = type->getIdleAnimator()) {
        // The moving frames follow the idle ones.
        if (m_walkAnimationPhase != 0)
            return uint16_t(m_walkAnimationPhase + idle->getAnimationPhases() - 1);
        return idle->getPhase();
    }

    if (type->isAnimateAlways()) {
        const int phases = type->getAnimationPhases();
        // A type without phases shows its only frame; more than 1000 phases still step once a
        // millisecond instead of dividing by a zero step.
        if (phases <= 0)
            return 0;
        // With 3 phases a step is 333 ms and the cycle 999 ms, so 700 ms into it the phase is 700
        // / 333 = 2.
        const int64_t step = std::max(1, 1000 / phases);
        return uint16_t((g_clock.millis() % (step * phases)) / step);
    }

    return m_disableWalkAnimationCount != 0 ? 0 : m_walkAnimationPhase;
}

// Tells whether the figure looks the same from frame to frame while its state is unchanged. It
// mirrors the time-dependent parts of internalDraw and getCurrentAnimationPhase: new movement
// added there needs a test here too.
bool Creature::drawsStill()
{
    const bool bouncing = m_bounceHeight != 0 && m_bouncePeriod != 0;
    if (m_walking || m_walkOffset != Point(0, 0) || m_jumpOffset.x != 0.0f || m_jumpOffset.y != 0.0f || bouncing ||
        m_mountShaderId != 0 || !drawsStillAsThing())
        return false;
    ThingType* type = getThingType();
    // Looks outside the creature category step through their phases by the clock, so a second
    // phase is enough to make them move.
    if (m_outfit.getCategory() != ThingCategory::Creature)
        return !type || type->getAnimationPhases() < 2;
    // Standing, the outfit and the mount take their phase from the clock only through an idle
    // animation or an animation that always runs.
    const auto clocked = [this](const ThingType* look) {
        // With m_animate off the phase is 0 for every type, so the look counts as still.
        return m_animate && look && (look->getIdleAnimator() || look->isAnimateAlways());
    };
    return !clocked(type) && !clocked(getMountThingType());
}

void Creature::draw(const Point& dest, DrawContent content, LightView*)
{
    if ((isInvisible() && !isPlayer()) || !canDraw(Color::white) || m_healthPercent == 0 ||
        content != DrawContent::Sprites)
        return;
    DrawPool* pool = g_drawPool.current();
    if (!pool)
        return;

    // Kept from before any growth: the squares are drawn with it, so they stay the same size for a
    // grown creature, and it is put back at the end.
    const float scale = pool->getScaleFactor();
    const Point displacement = getDisplacement();
    // Below a scale of 0.5 the cast would give a width of 0, so one pixel is the least.
    const auto lineWidth = uint16_t(std::max(1, scaled(2.0f, scale)));
    if (m_timedSquareVisible) {
        const int side = scaled(float(TimedSquareSide), scale);
        g_drawPool.addBoundingRect(
            Rect(dest + scaled(m_walkOffset - displacement + TimedSquareInset, scale), Size(side, side)),
            m_timedSquareColor, lineWidth);
    }
    if (m_staticSquareVisible) {
        const int side = scaled(float(g_gameConfig.getSpriteSize()), scale);
        g_drawPool.addBoundingRect(Rect(dest + scaled(m_walkOffset - displacement, scale), Size(side, side)),
                                   m_staticSquareColor, lineWidth);
    }

    Point point = dest + scaled(m_walkOffset, scale);

    // The thing's own growth is added to the zoom; the creature keeps its anchor in place.
    if (m_scaleFactor != 100) {
        // Growth is added, not multiplied: a zoom of 2 with a factor of 1.5 gives 2.5, not 3.
        const float grown = scale - 1.0f + getScaleFactor();
        if (grown != scale) {
            pool->setScaleFactor(grown);
            const int spriteSize = g_gameConfig.getSpriteSize();
            // For a displacement of 8 and a sprite of 32, half is 20; growing by 0.5 then moves
            // the figure 10 pixels up and left.
            const Point half((displacement.x + spriteSize) / 2, (displacement.y + spriteSize) / 2);
            point -= scaled(half, grown - scale);
        }
    }

    internalDraw(point, Color::white);
    // The second pass repeats the same point and scale, so the flat colour covers the figure just
    // drawn.
    if (Color* mark = pulseMark(g_clock.millis()))
        internalDraw(point, *mark);

    pool->setScaleFactor(scale);
}

// White selects the normal pass; another colour selects the mark pass, which leaves out attached
// effects, colour masks and the creature's own shaders. dest is a private copy that the mount,
// jump and bounce shift along the way, so effects on top follow the lifted figure while those
// under it stay at the starting point.
void Creature::internalDraw(Point dest, const Color& color)
{
    const bool marked = color != Color::white;
    const float scale = currentScale();

    if (marked) {
        if (g_painter)
            g_drawPool.setShaderProgram(g_painter->getReplaceColorShader());
    } else {
        drawAttachedEffect(dest, nullptr, AttachedLayer::Under);
    }

    // A hidden owner loses only its figure; the attached effects around it are still drawn.
    if (!isOwnerHidden()) {
        if (m_outfit.getCategory() == ThingCategory::Creature) {
            if (ThingType* mountType = getMountThingType()) {
                dest -= scaled(mountType->getDisplacement(), scale);
                if (!marked && m_mountShaderId != 0)
                    g_drawPool.setShaderProgram(g_shaders.getShaderById(m_mountShaderId), true);
                mountType->draw(dest, 0, m_xPattern, 0, 0, getCurrentAnimationPhase(true), color, DrawContent::Sprites,
                                nullptr);
                // The rider ends up shifted by its own displacement minus the mount's, and the
                // shift stays in dest for everything drawn later.
                dest += scaled(getDisplacement(), scale);
            }

            // A running jump takes the place of the bounce; the two lifts are never added.
            if (m_jumpOffset.x != 0.0f || m_jumpOffset.y != 0.0f) {
                dest -= Point(int(std::round(m_jumpOffset.x * scale)), int(std::round(m_jumpOffset.y * scale)));
            } else if (m_bounceHeight != 0 && m_bouncePeriod != 0) {
                // The wave falls from 0.5 to 0 at mid-period and rises again. With period 1000,
                // height 16, minimum 2 and scale 1, the lift is 10 pixels at 0 ms and 2 at 500 ms.
                const int half = m_bouncePeriod / 2;
                const float wave = float(std::abs(half - int(g_clock.millis() % m_bouncePeriod))) / float(m_bouncePeriod);
                const int lift = int(wave * float(m_bounceHeight) * scale + float(m_bounceMinHeight) * scale);
                dest -= Point(lift, lift);
            }

            ThingType* type = getThingType();
            // Taken once, so that the base, the addons and their masks show the same frame.
            const int phase = getCurrentAnimationPhase(false);
            const PainterShaderProgramPtr shader =
                !marked && m_shaderId != 0 && type ? g_shaders.getShaderById(m_shaderId) : nullptr;

            const auto drawLayers = [&](const Point& at, ShaderScope scope) {
                ThingType* current = type;
                for (int y = 0; current && y < current->getNumPatternY(); ++y) {
                    // Pattern 0 is the bare outfit and pattern y needs addon bit y - 1: addons of
                    // 2 draw patterns 0 and 2 and skip 1.
                    if (y > 0 && (m_outfit.getAddons() & (1 << (y - 1))) == 0)
                        continue;
                    if (scope == ShaderScope::EachLayer && !marked && m_shaderId != 0)
                        g_drawPool.setShaderProgram(shader, true);
                    current->draw(at, 0, m_xPattern, y, m_zPattern, phase, color, DrawContent::Sprites, nullptr);
                    if (!marked && m_drawOutfitColor && current->getLayers() > 1) {
                        // The masks tint what is already painted, so each set must follow its own
                        // base layer, and the mode goes back to normal before the next addon.
                        g_drawPool.setCompositionMode(CompositionMode::Multiply);
                        current->draw(at, HeadMaskLayer, m_xPattern, y, m_zPattern, phase, m_outfit.getHeadColor(),
                                      DrawContent::Sprites, nullptr);
                        current->draw(at, BodyMaskLayer, m_xPattern, y, m_zPattern, phase, m_outfit.getBodyColor(),
                                      DrawContent::Sprites, nullptr);
                        current->draw(at, LegsMaskLayer, m_xPattern, y, m_zPattern, phase, m_outfit.getLegsColor(),
                                      DrawContent::Sprites, nullptr);
                        current->draw(at, FeetMaskLayer, m_xPattern, y, m_zPattern, phase, m_outfit.getFeetColor(),
                                      DrawContent::Sprites, nullptr);
                        g_drawPool.setCompositionMode(CompositionMode::Normal);
                    }
                }
            };

            // A shader is only looked up when there is a type, so type needs no test of its own
            // here.
            if (shader && shader->useFramebuffer() && !type->getTexturePositions(0).empty()) {
                // The shader works on the composed figure: every layer goes into a square buffer of
                // at least two tiles, which the shader then draws around the figure's place.
                const int spriteSize = g_gameConfig.getSpriteSize();
                // A 1 x 1 type with sprites of 32 gets 2 * 32 = 64 pixels at scale 1, a 2 x 2 type
                // 4 * 32 = 128.
                const int side = int(float(std::max(2, type->getWidth() * type->getHeight()) * spriteSize) * scale);
                if (type->getExactHeightCache() == 0)
                    type->setExactHeightCache(visibleHeight(*type));
                // For a side of 64 and a height of 40 the margin is 12: the figure is drawn at
                // (12, 12) in the buffer and the buffer is placed at dest - 12, which brings the
                // figure back to dest.
                const int margin = int(float(side - type->getExactHeightCache()) * 0.5f);
                g_drawPool.setShaderProgram(shader, true);
                g_drawPool.bindFrameBuffer(Size(side, side));
                drawLayers(Point(margin, margin), ShaderScope::ComposedFigure);
                g_drawPool.releaseFrameBuffer(Rect(dest - margin, Size(side, side)));
                g_drawPool.resetShaderProgram();
            } else {
                drawLayers(dest, ShaderScope::EachLayer);
                if (!marked && m_shaderId != 0)
                    g_drawPool.resetShaderProgram();
            }
        } else if (ThingType* type = getThingType()) {
            const int phases = type->getAnimationPhases();
            const bool effectLook = m_outfit.getCategory() == ThingCategory::Effect;
            // An effect look skips its first and last frame: 10 phases give 8 frames, counted 0 to
            // 7 and moved up to 1 to 8 below.
            const int frames = effectLook ? std::max(1, phases - 2) : phases;
            // The game setup refuses 0 ticks per frame.
            const int64_t period =
                effectLook ? g_gameConfig.getInvisibleTicksPerFrame() : g_gameConfig.getItemTicksPerFrame();
            int phase = 0;
            if (!effectLook && type->getIdleAnimator())
                phase = type->getIdleAnimator()->getPhase();
            else if (frames > 1)
                phase = int((g_clock.millis() % (period * frames)) / period);
            if (effectLook)
                phase = std::min(phase + 1, frames);
            if (!marked && m_shaderId != 0)
                g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
            type->draw(dest - scaled(getDisplacement(), scale), 0, 0, 0, 0, phase, color, DrawContent::Sprites,
                       nullptr);
        }
    }

    if (marked) {
        // The replace-colour shader was set at the start of this pass and must not carry over to
        // later draws.
        g_drawPool.resetShaderProgram();
        return;
    }
    drawAttachedEffect(dest, nullptr, AttachedLayer::OnTop);
    drawAttachedParticlesEffect(dest);
}

// Works on a copy of the light, so the local player's adjustments last for this call only.
// Attached effects add their lights even when the creature itself has none.
void Creature::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;

    Light light = getLight();
    if (isLocalPlayer() && (g_map.getLight().intensity < DarkWorldIntensity ||
                            getPosition().z > g_gameConfig.getMapSeaFloor())) {
        // A player without light gets the glimmer's intensity and keeps its colour; one with light
        // keeps its intensity, and its colour changes only if it is 0 or above 215.
        if (light.intensity == 0)
            light.intensity = PlayerGlimmerIntensity;
        else if (light.color == 0 || light.color > PlayerLightColor)
            light.color = PlayerLightColor;
    }

    const float scale = currentScale();
    if (light.intensity > 0) {
        // Moves the source from the square's corner to the sprite's middle, 16 pixels in for a
        // sprite of 32; the walk offset makes it glide with the step.
        const int half = g_gameConfig.getSpriteSize() / 2;
        lightView->addLightSource(dest + scaled(m_walkOffset + half, scale), light, g_drawPool.getOpacity());
    }

    const Point point = dest + scaled(m_walkOffset, scale);
    for (const AttachedEffectPtr& effect : getAttachedEffects())
        effect->drawLight(point, lightView);
}
