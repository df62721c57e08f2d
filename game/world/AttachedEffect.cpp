/*
 * Draws a thing type or a texture on a map object, shifted by direction and moved, pulsed, faded
 * or bounced over time. Setters configure an effect, and clone gives a copy with restarted timers
 * and its own script fields. Each draw takes a step from advance, which finds the phase through
 * currentPhase and counts the loops, then adjusts the pool, draws, puts the pool's scale and order
 * back and goes on to the child effects. The phase, the loop count and the animation timer are
 * stepped under m_animationLock, so currentPhase must run with it held.
 */
#include "game/world/AttachedEffect.h"

#include "engine/core/Clock.h"
#include "engine/core/Logger.h"
#include "engine/core/Rect.h"
#include "engine/graphics/AnimatedTexture.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/ShaderManager.h"
#include "engine/graphics/Texture.h"
#include "engine/graphics/TextureManager.h"
#include "engine/script/LuaInterface.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/base/Position.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/LightView.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A percentage of a float setting within the 8 bits it is kept in; NaN counts as 0.
uint8_t toPercent(float value)
{
    const float percent = value * 100.0f;
    // Written as a negated test because NaN fails every ordered comparison and so ends here,
    // before the conversion to an integer. A value of 1.5 goes on as 150, and 3.0 stops at 255.
    if (!(percent > 0.0f))
        return 0;
    return uint8_t(std::min(percent, 255.0f));
}

// The type of the id in the category without an error line: draw runs every frame, and the
// template's id was checked when the effect was handed out.
ThingType* findThingType(uint16_t id, ThingCategory category)
{
    if (id == 0 || category >= ThingCategory::Invalid)
        return nullptr;
    const std::vector<ThingTypePtr>& list = g_things.getThingTypes(category);
    // With null, draw falls back on the texture, or goes straight to the child effects if there is
    // none.
    return id < list.size() ? list[id].get() : nullptr;
}

} // namespace

AttachedEffectPtr AttachedEffect::create(uint16_t thingId, ThingCategory category)
{
    // Valid ids run from 1 to the size of the category's list less one. Anything else gives null,
    // which the caller has to check.
    if (category >= ThingCategory::Invalid || thingId == 0 ||
        thingId >= g_things.getThingTypes(category).size()) {
        g_logger.error(fmt::runtime(InvalidThing), thingId, int(category));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setThing(thingId, category);
    return effect;
}

// Stores the pair unchecked; create tests it beforehand, and findThingType tests it again at each
// draw.
void AttachedEffect::setThing(uint16_t thingId, ThingCategory category)
{
    m_thingId = thingId;
    m_thingCategory = category;
}

AttachedEffectPtr AttachedEffect::clone()
{
    auto copy = std::make_shared<AttachedEffect>();
    AttachedEffect& e = *copy;
    // The members are copied one by one, so a member added to the class has to be added here too,
    // or the copy keeps its default.
    e.m_loop = m_loop;
    e.m_speed = m_speed;
    e.m_opacity = m_opacity;
    e.m_lastPhase = m_lastPhase;
    e.m_drawOrder = m_drawOrder;
    e.m_id = m_id;
    e.m_duration = m_duration;
    e.m_hideOwner = m_hideOwner;
    e.m_transform = m_transform;
    e.m_canDrawOnUI = m_canDrawOnUI;
    e.m_disableWalkAnimation = m_disableWalkAnimation;
    e.m_permanent = m_permanent;
    e.m_smooth = m_smooth;
    e.m_outfit = m_outfit;
    e.m_light = m_light;
    e.m_thingId = m_thingId;
    e.m_thingCategory = m_thingCategory;
    e.m_size = m_size;
    e.m_direction = m_direction;
    e.m_offsetDirections = m_offsetDirections;
    e.m_texturePath = m_texturePath;
    e.m_bounce = m_bounce;
    e.m_pulse = m_pulse;
    e.m_fade = m_fade;
    e.m_shader = m_shader;
    e.m_texture = m_texture;
    e.m_name = m_name;
    // The vector is copied but the children are the same objects, so their phase, loops and timers
    // are common to the source and its copies.
    e.m_effects = m_effects;
    e.m_toPoint = m_toPoint;

    // A copy is a fresh start: its time functions and its animation begin now.
    e.m_animationTimer.restart();
    e.m_bounce.timer.restart();
    e.m_pulse.timer.restart();
    e.m_fade.timer.restart();
    e.m_frame = 0;
    // With a path set, the texture is requested again and replaces the one copied above; without a
    // path the copied one stays.
    if (!e.m_texturePath.empty())
        e.m_texture = g_textures.getTexture(e.m_texturePath, e.m_smooth);

    copyScriptFieldsTo(e);
    return copy;
}

void AttachedEffect::copyScriptFieldsTo(AttachedEffect& target) const
{
    // Copied rather than shared: the copy keeps its handlers when the template is dropped, and a
    // field one copy sets does not reach the others.
    const int tableRef = getFieldsTableRef();
    if (tableRef < 0 || !g_lua.hasState())
        return;
    g_lua.getRef(tableRef);
    g_lua.pushNil();
    // next() takes the key from the top of the stack and, while entries remain, pushes the next
    // key and its value. Each turn must end with the value gone and the key on top: luaSetField
    // takes the value, and the other branch pops it.
    while (g_lua.next(-2)) {
        // Only string keys reach a field table; reading another kind as text would break next().
        if (std::strcmp(g_lua.typeName(-2), "string") == 0)
            target.luaSetField(g_lua.toStringView(-2));
        else
            g_lua.pop();
    }
    // The last next() has removed the final key, so only the table is left to pop.
    g_lua.pop();
}

void AttachedEffect::setSpeed(float speed)
{
    m_speed = toPercent(speed);
}

void AttachedEffect::setOpacity(float opacity)
{
    m_opacity = toPercent(opacity);
}

void AttachedEffect::setDirection(Qmr::Direction direction)
{
    // Values above NorthWest become NorthWest, because draw hands the direction on to the thing
    // type as a plain number.
    m_direction = std::min(direction, Qmr::Direction::NorthWest);
}

void AttachedEffect::setOnTop(bool onTop)
{
    // Overwrites the flag of each direction, so calls to setOnTopByDir or setDirOffset take effect
    // only when they come after this one.
    for (DirControl& control : m_offsetDirections)
        control.onTop = onTop;
}

void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    // Replaces the offsets given by setDirOffset but leaves the onTop flags alone.
    for (DirControl& control : m_offsetDirections)
        control.offset = Point(x, y);
}

void AttachedEffect::setOnTopByDir(Qmr::Direction direction, bool onTop)
{
    if (size_t(direction) >= DirectionCount) {
        g_logger.error(fmt::runtime(InvalidDirection), "setOnTopByDir", int(direction));
        return;
    }
    m_offsetDirections[size_t(direction)].onTop = onTop;
}

void AttachedEffect::setDirOffset(Qmr::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (size_t(direction) >= DirectionCount) {
        g_logger.error(fmt::runtime(InvalidDirection), "setDirOffset", int(direction));
        return;
    }
    m_offsetDirections[size_t(direction)] = DirControl{onTop, Point(x, y)};
}

const AttachedEffect::DirControl& AttachedEffect::getDirControl(Qmr::Direction direction) const
{
    // The setters log and refuse a direction out of range; this clamps it to the last entry, so a
    // reader gets a valid reference in any case.
    return m_offsetDirections[std::min(size_t(direction), DirectionCount - 1)];
}

void AttachedEffect::setShader(const std::string& name)
{
    m_shader = g_shaders.getShader(name);
}

void AttachedEffect::setBounce(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_bounce = Bounce{minHeight, height, speed, Timer()};
}

void AttachedEffect::setPulse(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_pulse = Bounce{minHeight, height, speed, Timer()};
}

void AttachedEffect::setFade(uint8_t minHeight, uint8_t height, uint16_t speed)
{
    m_fade = Bounce{minHeight, height, speed, Timer()};
}

void AttachedEffect::attachEffect(const AttachedEffectPtr& effect)
{
    if (effect)
        m_effects.push_back(effect);
}

void AttachedEffect::move(const Position& from, const Position& to)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // The way in unscaled pixels: from x 100 to x 103 with sprites of 32 pixels gives 96. The
    // floor difference is not used.
    m_toPoint = Point((to.x - from.x) * spriteSize, (to.y - from.y) * spriteSize);
    const std::lock_guard lock(m_animationLock);
    m_animationTimer.restart();
    // Makes the next advance take a new step even within the same clock millisecond; otherwise
    // draw would pair the new target with the old step's elapsed time.
    m_stepTicks = -1;
}

ThingType* AttachedEffect::getThingType() const
{
    if (m_thingId == 0)
        return nullptr;
    ThingType* type = g_things.getRawThingType(m_thingId, m_thingCategory);
    return type;
}

// A triangle wave between minHeight and minHeight + height, both times the scale. One step lasts
// speed / 100 ms and a full wave has twice the scaled height in steps. With minHeight 2, height
// 10, speed 200 and scale 1, a step lasts 2 ms: at 10 ms the value is 7, at 20 ms it peaks at 12,
// at 30 ms it is 7 again and at 40 ms it is back at 2.
int AttachedEffect::getBounce(const Bounce& bounce, int64_t ticks, float scale)
{
    const float h = float(bounce.height) * scale;
    const float lowest = float(bounce.minHeight) * scale;
    const auto p = int64_t(2.0f * h);
    // Without a step (speed 0) or without a whole pixel of wave the value rests at the bottom.
    if (bounce.speed == 0 || p <= 0)
        return int(lowest);
    const auto k = int64_t(double(ticks) / (double(bounce.speed) / 100.0));
    const int64_t r = k % p;
    return int(h - std::abs(h - float(r)) + lowest);
}

int AttachedEffect::getBounce(const Bounce& bounce) const
{
    // The scale is read at the time of the call, so a pulse that draw has already put into the
    // pool also enlarges the bounce. Without a current pool the wave runs at scale 1.
    const DrawPool* pool = g_drawPool.current();
    return getBounce(bounce, bounce.timer.ticksElapsed(), pool ? pool->getScaleFactor() : 1.0f);
}

// Picks the source of the phase in a fixed order: the texture when there is no thing type, then
// the idle animator, then, for types that are always animated, their animator or the rule of their
// category. Of the remaining types only effects move; the others stay at phase 0.
int AttachedEffect::currentPhase(ThingType* thingType)
{
    if (!thingType) {
        if (m_texture && m_texture->isAnimatedTexture())
            static_cast<const AnimatedTexture&>(*m_texture).get(m_frame, m_animationTimer);
        return int(m_frame);
    }

    // At speed 0 the animation stands still on the phase drawn last.
    if (m_speed == 0)
        return m_lastPhase;
    const float factor = getSpeed();

    const auto effectRule = [&] {
        const Animator* animator = thingType->getAnimator();
        const int last = std::max(0, (animator ? int(animator->getAnimationPhases()) : thingType->getAnimationPhases()) - 1);
        const double perFrame = double(g_gameConfig.getEffectTicksPerFrame()) / double(factor);
        if (!(perFrame > 0.0))
            return last;
        const auto k = int64_t(double(m_animationTimer.ticksElapsed()) / perFrame);
        // Restarting at the last phase makes the cycle repeat. With 4 phases of 100 ms, phases 0
        // to 2 fill the first 300 ms; the first step from 300 ms on returns 3 and restarts the
        // timer, so a step shortly after it gives 0.
        if (k >= last)
            m_animationTimer.restart();
        return int(std::min<int64_t>(k, last));
    };
    const auto creatureRule = [&] {
        const int phases = thingType->getAnimationPhases();
        if (phases <= 0)
            return 0;
        // Shares one second among the phases at speed 1 and follows the global clock, so effects
        // with equal phases and speed move in step. With 8 phases each lasts 125 ms, and at clock
        // 1300 the phase is 300 / 125 = 2.
        const int perPhase = int(float(1000 / phases) / factor);
        if (perPhase <= 0)
            return 0;
        return int((g_clock.millis() % (int64_t(phases) * perPhase)) / perPhase);
    };

    if (Animator* idle = thingType->getIdleAnimator())
        return idle->getPhaseAt(m_animationTimer, factor);
    if (thingType->isAnimateAlways()) {
        if (Animator* animator = thingType->getAnimator())
            return animator->getPhaseAt(m_animationTimer, factor);
        if (thingType->getCategory() == ThingCategory::Effect)
            return effectRule();
        if (thingType->getCategory() == ThingCategory::Creature)
            return creatureRule();
        return 0;
    }
    if (thingType->getCategory() == ThingCategory::Effect)
        return effectRule();
    return 0;
}

int8_t AttachedEffect::getLoop() const
{
    const std::lock_guard lock(m_animationLock);
    return m_loop;
}

void AttachedEffect::setLoop(int8_t loop)
{
    const std::lock_guard lock(m_animationLock);
    m_loop = loop;
    // Drops the cached step, so a draw in the same millisecond already follows the new count.
    m_stepTicks = -1;
}

uint32_t AttachedEffect::getCurrentFrame() const
{
    const std::lock_guard lock(m_animationLock);
    return m_frame;
}

uint8_t AttachedEffect::getLastPhase() const
{
    const std::lock_guard lock(m_animationLock);
    return m_lastPhase;
}

Timer AttachedEffect::getAnimationTimer() const
{
    const std::lock_guard lock(m_animationLock);
    return m_animationTimer;
}

AttachedEffect::Step AttachedEffect::advance(ThingType* thingType)
{
    const std::lock_guard lock(m_animationLock);
    const int64_t now = g_clock.millis();
    // A count of 0 means the run is over, and phase -1 tells draw to show nothing. A negative
    // count is never lowered, so such an effect repeats without end.
    if (m_loop == 0)
        return Step{-1, 0};
    // Draws within one clock millisecond, such as the sprite and the light pass of a frame, share
    // one step, so they agree on the phase and a loop is not counted twice.
    if (now == m_stepTicks)
        return m_step;
    m_stepTicks = now;
    const int phase = currentPhase(thingType);
    // A new cycle starts where the phase comes back to 0; an effect whose phase stays 0 never uses
    // up its loops.
    if (m_loop > 0 && phase != m_lastPhase) {
        // With 2 loops and the phases 0, 1, 2, 0, 1, 2, 0, the first return to 0 leaves 1 loop and
        // the second leaves none.
        m_lastPhase = uint8_t(phase);
        if (phase == 0)
            --m_loop;
    }
    // The step that uses up the last loop already carries -1, so the first phase of a further
    // cycle does not flash up.
    m_step = Step{m_loop == 0 ? -1 : phase, m_animationTimer.ticksElapsed()};
    return m_step;
}

void AttachedEffect::draw(const Point& dest, AttachedLayer layer, LightView* lightView, DrawContent content)
{
    if (m_transform)
        return;

    ThingType* thingType = findThingType(m_thingId, m_thingCategory);
    if (m_texture || thingType) {
        // This return, like the two below, also leaves out the child effects. An effect with
        // neither texture nor type skips these tests and passes the call on to its children.
        if (getDirControl(m_direction).onTop != (layer == AttachedLayer::OnTop))
            return;
        if (!m_canDrawOnUI && g_drawPool.getCurrentType() == DrawPoolType::Foreground)
            return;

        const Step step = advance(thingType);
        if (step.phase < 0)
            return;
        const int phase = step.phase;

        DrawPool* pool = g_drawPool.current();
        if (m_shader)
            g_drawPool.setShaderProgram(m_shader, true);
        if (m_opacity < 100)
            g_drawPool.setOpacity(getOpacity(), true);

        const float poolScale = pool ? pool->getScaleFactor() : 1.0f;
        float scale = poolScale;
        const bool pulsing = m_pulse.height > 0 && m_pulse.speed > 0;
        if (pulsing) {
            // A wave value of 20 adds 0.2 to the scale. The pool keeps the raised factor only
            // until the end of this draw.
            scale += float(getBounce(m_pulse)) / 100.0f;
            if (pool)
                pool->setScaleFactor(scale);
        }
        const bool fading = m_fade.height > 0 && m_fade.speed > 0;
        if (fading)
            g_drawPool.setOpacity(std::clamp(float(getBounce(m_fade)) / 100.0f, 0.0f, 1.0f));

        const Point& offset = getDirControl(m_direction).offset;
        // The offset is subtracted, so a positive one moves the picture left and up: 8 at scale 2
        // shifts it by 16 pixels.
        Point point(int(float(dest.x) - float(offset.x) * scale), int(float(dest.y) - float(offset.y) * scale));
        if (m_toPoint != Point()) {
            // A move without a duration is already over.
            const float progress = m_duration == 0 ? 1.0f : std::min(1.0f, float(step.elapsed) / float(m_duration));
            // Cut to whole unscaled pixels before scaling: 96 pixels at progress 0.26 give 24, and
            // 48 at scale 2.
            point.x += int(float(int(float(m_toPoint.x) * progress)) * scale);
            point.y += int(float(int(float(m_toPoint.y) * progress)) * scale);
        }
        if (m_bounce.height > 0 && m_bounce.speed > 0) {
            const int bounce = getBounce(m_bounce);
            point.x -= bounce;
            point.y -= bounce;
        }

        // The light stays at dest, without offset, move or bounce. It takes the pool's opacity, so
        // it has to come after the opacity and fade settings.
        if (lightView && m_light.intensity > 0)
            lightView->addLightSource(dest, m_light, g_drawPool.getOpacity());

        const bool mapPool = pool && pool->getType() == DrawPoolType::Map;
        const DrawOrder previousOrder = pool ? pool->getDrawOrder() : DrawOrder::First;
        if (mapPool)
            pool->setDrawOrder(m_drawOrder);

        if (thingType) {
            thingType->draw(point, 0, int(m_direction), 0, 0, phase, Color::white, content, lightView);
        } else if (content == DrawContent::Sprites) {
            TexturePtr texture = m_texture;
            if (texture->isAnimatedTexture()) {
                const auto& animated = static_cast<const AnimatedTexture&>(*texture);
                const std::vector<TexturePtr>& frames = animated.getFrames();
                // A phase past the last frame leaves the animated texture itself to be drawn.
                if (size_t(phase) < frames.size())
                    texture = frames[size_t(phase)];
            }
            const Size size = m_size == Size(-1, -1) ? texture->getSize() : m_size;
            const Rect destRect(point, Size(int(float(size.width()) * scale), int(float(size.height()) * scale)));
            g_drawPool.addTexturedRect(destRect, texture, Rect(Point(), texture->getSize()));
        }

        if (mapPool)
            pool->setDrawOrder(previousOrder);
        if (pulsing && pool)
            pool->setScaleFactor(poolScale);
        if (fading)
            g_drawPool.setOpacity(1.0f);
    }

    // In the light pass drawLight visits the children itself; passing them on here as well would
    // add their lights twice.
    if (content == DrawContent::Sprites)
        for (const AttachedEffectPtr& child : m_effects)
            child->draw(dest, layer, lightView);
}

void AttachedEffect::drawLight(const Point& dest, LightView* lightView)
{
    // Passes the effect's own layer, so that the layer test in draw does not turn it away.
    draw(dest, isOnTop() ? AttachedLayer::OnTop : AttachedLayer::Under, lightView, DrawContent::LightOnly);
    if (lightView)
        for (const AttachedEffectPtr& child : m_effects)
            child->drawLight(dest, lightView);
}
