// Creature walking: step timing with the server's speed formula, the glide of one step in scheduled
// updates, the walk animation, walking in place, the elevation blend and the jump.
#include "game/world/Creature.h"

#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaEvents.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The ground speed of a square without a tile or with a ground that gives none.
constexpr int DefaultGroundSpeed = 150;

constexpr uint16_t saturateU16(double value)
{
    return value >= 65535.0 ? uint16_t(65535) : value <= 0.0 ? uint16_t(0) : uint16_t(value);
}

// The creature's offset from its target square after `walked` of `size` pixels of a step in that
// direction: it is drawn back towards where it came from.
Point stepOffset(Qmr::Direction direction, int walked, int size)
{
    const int back = size - walked;
    switch (direction) {
    case Qmr::Direction::North:
        return {0, back};
    case Qmr::Direction::South:
        return {0, -back};
    case Qmr::Direction::East:
        return {-back, 0};
    case Qmr::Direction::West:
        return {back, 0};
    case Qmr::Direction::NorthEast:
        return {-back, back};
    case Qmr::Direction::SouthEast:
        return {-back, -back};
    case Qmr::Direction::SouthWest:
        return {back, -back};
    case Qmr::Direction::NorthWest:
        return {back, back};
    default:
        return {0, 0};
    }
}

bool formulaSpeedInUse()
{
    return ProtocolProfile::publishedFeature(Qmr::GameFeature::ServerSpeedFormula) && Creature::speedA != 0 &&
           Creature::speedB != 0 && Creature::speedC != 0;
}

} // namespace

uint16_t Creature::getStepDuration(bool ignoreDiagonal, Qmr::Direction direction)
{
    if (m_speed == 0)
        return 0;

    Position square =
        direction == Qmr::Direction::Invalid ? m_lastStepToPosition : getPosition().translatedToDirection(direction);
    if (square == Position())
        square = getPosition();

    int groundSpeed = 0;
    if (const TilePtr& tile = g_map.getTile(square))
        groundSpeed = tile->getGroundSpeed();
    if (groundSpeed == 0)
        groundSpeed = DefaultGroundSpeed;

    if (groundSpeed != m_stepCache.groundSpeed || m_speed != m_stepCache.speed) {
        m_stepCache.speed = m_speed;
        m_stepCache.groundSpeed = uint16_t(groundSpeed);

        // A formula speed is computed by the first speed change under the formula; until then, the
        // plain speed stands in for it.
        uint32_t divisor = m_speed;
        if (formulaSpeedInUse() && m_calculatedStepSpeed != 0)
            divisor = m_calculatedStepSpeed;
        uint32_t interval = uint32_t(groundSpeed) * 1000u / divisor;

        const ProtocolProfile profile = ProtocolProfile::current();
        const bool newFormula = g_gameConfig.isForcingNewWalkingFormula() || profile.clientVersion > 859;
        // A beat of 0 would divide by zero; the step is then left unrounded.
        if (const uint32_t beat = profile.serverBeat; newFormula && beat != 0)
            interval = (interval + beat - 1) / beat * beat;

        m_stepCache.duration = saturateU16(interval);
        m_stepCache.walkInterval = uint16_t(std::min<uint32_t>(interval / g_gameConfig.getSpriteSize(), 16));

        double factor = 2.0;
        if (profile.clientVersion > 810 || g_gameConfig.isForcingNewWalkingFormula())
            factor =
                isPlayer() ? g_gameConfig.getPlayerDiagonalWalkSpeed() : g_gameConfig.getCreatureDiagonalWalkSpeed();
        m_stepCache.diagonalDuration = saturateU16(std::trunc(double(interval) * factor));
    }

    return cachedStepDuration(ignoreDiagonal);
}

uint16_t Creature::cachedStepDuration(bool ignoreDiagonal)
{
    uint32_t duration =
        ignoreDiagonal || !isDiagonal(m_lastStepDirection) ? m_stepCache.duration : m_stepCache.diagonalDuration;
    if (m_cameraFollowing && isLocalPlayer())
        duration += 10u * uint32_t(std::max<size_t>(1, getPreWalkStepCount()));
    return saturateU16(duration);
}

float Creature::getStepProgress()
{
    return float(getWalkTicksElapsed()) / float(m_stepCache.duration);
}

float Creature::getStepTicksLeft()
{
    return float(lastStepDuration()) - float(getWalkTicksElapsed());
}

uint16_t Creature::lastStepDuration() const
{
    return isDiagonal(m_lastStepDirection) ? m_stepCache.diagonalDuration : m_stepCache.duration;
}

void Creature::setSpeed(uint16_t speed)
{
    if (speed == m_speed)
        return;
    const uint16_t oldSpeed = m_speed;
    m_speed = speed;

    if (formulaSpeedInUse()) {
        const double d = double(uint16_t(uint32_t(speed) * 2u));
        double stepSpeed = 1.0;
        // A logarithm of a value that is not positive gives no speed: the slowest one stands.
        if (d > -speedB && d / 2.0 + speedB > 0.0) {
            const double value = std::floor(speedA * std::log(d / 2.0 + speedB) + speedC + 0.5);
            if (std::isfinite(value))
                stepSpeed = std::clamp(value, 1.0, 65535.0);
        }
        m_calculatedStepSpeed = uint16_t(stepSpeed);
    }

    if (isLocalPlayer())
        registerAdjustInvalidPosEvent();
    if (m_walking)
        nextWalkUpdate();
    callLuaField("onSpeedChange", speed, oldSpeed);
}

void Creature::walk(const Position& oldPosition, const Position& newPosition)
{
    if (oldPosition == newPosition)
        return;

    const Qmr::Direction direction = Position::getDirectionFromPositions(oldPosition, newPosition);
    m_lastStepDirection = direction;
    m_lastStepFromPosition = oldPosition;
    m_lastStepToPosition = newPosition;
    face(direction);

    m_walking = true;
    m_walkTimer.restart();
    m_walkedPixels = 0;
    m_walkTurnDirection = Qmr::Direction::Invalid;

    // Consecutive steps keep the feet moving.
    if (m_walkFinishAnimEvent) {
        m_walkFinishAnimEvent->cancel();
        m_walkFinishAnimEvent.reset();
    }
    nextWalkUpdate();
}

void Creature::stopWalk()
{
    if (m_walking)
        terminateWalk();
}

void Creature::nextWalkUpdate()
{
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent.reset();
    }
    if (const int interval = advanceWalk(); interval >= 0)
        scheduleWalkUpdates(interval);
}

int Creature::advanceWalk()
{
    const int size = g_gameConfig.getSpriteSize();
    const uint16_t duration = m_speed != 0 ? getStepDuration(true, Qmr::Direction::Invalid) : 0;
    if (duration != 0) {
        const float reached = std::trunc(float(getWalkTicksElapsed()) / (float(duration) / float(size)));
        const int pixels = int(std::clamp(reached, 0.0f, float(size)));
        m_walkedPixels = uint8_t(std::max<int>(m_walkedPixels, pixels));
    }

    const Point oldOffset = m_walkOffset;
    // The step cache was just brought up to date for the same square.
    animateWalk(true);
    m_walkOffset = stepOffset(m_direction, m_walkedPixels, size);

    changeWalkingTile(findWalkingTile());

    if (m_cameraFollowing && m_walkOffset != oldOffset)
        g_map.notificateCameraMove(m_walkOffset);

    if (m_walkedPixels == size)
        terminateWalk();

    onWalking();

    // Without a duration (speed 0) nothing can advance: the step stays running without updates
    // until a new speed or a terminateWalk from outside.
    if (!m_walking || duration == 0)
        return -1;
    // A followed creature is due again at the next poll.
    return m_cameraFollowing ? 0 : m_stepCache.walkInterval;
}

void Creature::scheduleWalkUpdates(int interval)
{
    // One cycle for the step's updates rather than a new event and closure for each, each next
    // update due the interval after the one that ran; replaced only when the interval changes.
    // Scheduled, not posted: the dispatcher's shutdown runs posted events until no new ones come,
    // and a step with the clock standing still would post its next update there for ever; it
    // drops scheduled ones.
    m_walkUpdateInterval = interval;
    m_walkUpdateEvent = g_dispatcher.cycleEvent(
        [creature = self()] {
            auto* running = static_cast<ScheduledEvent*>(creature->m_walkUpdateEvent.get());
            const int next = creature->advanceWalk();
            // The update ended the step, or started another one with its own updates.
            if (creature->m_walkUpdateEvent.get() != running)
                return;
            if (next == creature->m_walkUpdateInterval) {
                running->restartPeriod();
                return;
            }
            creature->m_walkUpdateEvent->cancel();
            creature->m_walkUpdateEvent.reset();
            if (next >= 0)
                creature->scheduleWalkUpdates(next);
        },
        interval);
}

TilePtr Creature::findWalkingTile()
{
    const int size = g_gameConfig.getSpriteSize();
    int dx = 0;
    int dy = 0;
    if (!ProtocolProfile::publishedFeature(Qmr::GameFeature::SignedDisplacement)) {
        dx = getDisplacementX();
        dy = getDisplacementY();
    }
    const Point point(m_walkOffset.x - dx + 2 * size, m_walkOffset.y - dy + 2 * size);
    const Position position = getPosition();

    // The one cell of the 3 x 3 around the square that holds the point, in whole sprites: offset i
    // (-1..1) covers size * (i + 1) exclusive to size * (i + 2) inclusive.
    if (point.x <= 0 || point.y <= 0)
        return nullptr;
    const int i = (point.x - 1) / size - 1;
    const int j = (point.y - 1) / size - 1;
    if (i > 1 || j > 1)
        return nullptr;
    const Position square(position.x + i, position.y + j, position.z);
    if (square.x < 0 || square.x > 65534 || square.y < 0 || square.y > 65534 || square.z > g_gameConfig.getMapMaxZ())
        return nullptr;
    if (const TilePtr& tile = g_map.getTile(square))
        return tile;
    return g_map.createTile(square);
}

void Creature::changeWalkingTile(const TilePtr& tile)
{
    if (tile == m_walkingTile)
        return;
    if (m_walkingTile)
        m_walkingTile->removeWalkingCreature(self());
    if (tile) {
        const CreaturePtr creature = self();
        tile->getWalkingCreatures().push_back(creature);
        tile->setThingFlag(creature);
        if (m_cameraFollowing)
            g_map.notificateTileUpdate(tile->getPosition(), creature, Qmr::Operation::Add);
    }
    m_walkingTile = tile;
}

void Creature::terminateWalk()
{
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent.reset();
    }
    if (m_walkTurnDirection != Qmr::Direction::Invalid) {
        face(m_walkTurnDirection);
        m_walkTurnDirection = Qmr::Direction::Invalid;
    }
    if (m_walkingTile) {
        m_walkingTile->removeWalkingCreature(self());
        m_walkingTile.reset();
    }
    m_walkedPixels = 0;
    m_walkOffset = Point(0, 0);
    m_walking = false;

    // The feet come to rest one server beat later, unless another step starts before.
    if (m_walkFinishAnimEvent)
        m_walkFinishAnimEvent->cancel();
    m_walkFinishAnimEvent = g_dispatcher.scheduleEvent(
        [creature = self()] {
            creature->m_walkAnimationPhase = 0;
            creature->m_walkFinishAnimEvent.reset();
        },
        ProtocolProfile::publishedServerBeat());
}

uint16_t Creature::animationStepTime() const
{
    return m_staticWalkingDuration != 0 ? m_staticWalkingDuration : lastStepDuration();
}

void Creature::updateWalkAnimation()
{
    animateWalk(false);
}

void Creature::animateWalk(bool stepCacheFresh)
{
    if (m_outfit.getCategory() != ThingCategory::Creature)
        return;
    const ThingType* type = m_outfit.getMount() != 0 ? getMountThingType() : getThingType();
    if (!type)
        return;

    const bool timedPhases = ProtocolProfile::publishedFeature(Qmr::GameFeature::TimedAnimationPhases);
    const int phases = type->getAnimator() ? type->getAnimator()->getAnimationPhases() : type->getAnimationPhases();
    const int walkingPhases = timedPhases || phases <= 2 ? phases : phases - 1;
    if (walkingPhases <= 0)
        return;

    const uint16_t duration = m_speed == 0     ? 0
                              : stepCacheFresh ? cachedStepDuration(false)
                                               : getStepDuration(false, Qmr::Direction::Invalid);
    // All pixels covered before the full duration (a diagonal step): the feet come to rest.
    if (getWalkTicksElapsed() < duration && m_walkedPixels == g_gameConfig.getSpriteSize()) {
        m_walkAnimationPhase = 0;
        return;
    }

    int minimum = 20;
    int maximum = 205;
    int divisor = walkingPhases;
    if (walkingPhases > 2) {
        maximum = 80;
        if (timedPhases) {
            minimum = 30;
            divisor = int(walkingPhases / 1.5);
        }
    }
    const int interval = std::min(std::max(animationStepTime() / divisor, minimum), maximum);
    if (m_footTimer.ticksElapsed() >= interval) {
        m_walkAnimationPhase = m_walkAnimationPhase == walkingPhases ? 1 : uint8_t(m_walkAnimationPhase + 1);
        m_footTimer.restart();
    }
}

void Creature::setStaticWalking(uint16_t duration)
{
    if (!canDraw(Color::white))
        return;
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent.reset();
    }
    m_staticWalkingDuration = duration;
    if (duration == 0) {
        m_walkAnimationPhase = 0;
        return;
    }

    const int period = std::min(duration / g_gameConfig.getSpriteSize(), 16);
    m_walkUpdateEvent = g_dispatcher.cycleEvent(
        [creature = self()] {
            creature->updateWalkAnimation();
            // Nothing else wants the creature any more: the cycle lets it go.
            if (creature.use_count() == 1 && creature->m_walkUpdateEvent)
                creature->m_walkUpdateEvent->cancel();
        },
        period);
}

uint8_t Creature::getDrawElevation()
{
    if (!m_walkingTile) {
        const TilePtr& tile = g_map.getTile(getPosition());
        return tile ? tile->getDrawElevation() : 0;
    }
    const uint8_t elevation = m_walkingTile->getDrawElevation();
    if (!ProtocolProfile::publishedFeature(Qmr::GameFeature::WalkElevationBlend))
        return elevation;

    const TilePtr& from = g_map.getTile(m_lastStepFromPosition);
    const TilePtr& to = g_map.getTile(m_lastStepToPosition);
    if (!from || !to)
        return elevation;
    const int a = from->getDrawElevation();
    const int b = to->getDrawElevation();
    if (a == b)
        return elevation;
    const uint16_t duration = lastStepDuration();
    // A step without a duration is over.
    const float t = duration == 0 ? 1.0f : std::clamp(float(getWalkTicksElapsed()) / float(duration), 0.0f, 1.0f);
    return uint8_t(std::trunc(t * float(b - a) + float(a)));
}

void Creature::jump(int height, int duration)
{
    if (m_jumpOffset != PointF(0.0f, 0.0f))
        return;
    // A flat or instant jump has no curve: its next update time would not be a number.
    if (height == 0 || duration <= 0)
        return;
    m_jumpTimer.restart();
    m_jumpHeight = float(height);
    m_jumpDuration = float(duration);
    updateJump();
}

void Creature::updateJump()
{
    const int64_t t = m_jumpTimer.ticksElapsed();
    const float height = m_jumpHeight;
    const float duration = m_jumpDuration;
    if (float(t) >= duration) {
        m_jumpOffset = PointF(0.0f, 0.0f);
        return;
    }

    const double a = double(-4.0f * height / (duration * duration));
    const double b = double(4.0f * height / duration);
    const double y = a * double(t) * double(t) + b * double(t);
    m_jumpOffset = PointF(float(y), float(y));
    const double lift = std::round(y);

    if (m_cameraFollowing)
        g_map.notificateCameraMove(m_walkOffset);

    const int64_t half = int64_t(std::trunc(duration * 0.5f));
    int sign = half > t ? 1 : half < t ? -1 : 0;
    // The time at which the lift reaches the next whole pixel above (before the peak) or below it.
    const auto nextTime = [&](int step) {
        const double root = std::sqrt(std::max(0.0, 4.0 * a * (lift + sign * step) + b * b));
        return int64_t(std::round((sign * root - b) / (2.0 * a)));
    };
    int64_t next = nextTime(1);
    if (next == t) {
        if (next < half)
            sign = 1;
        else if (next > half)
            sign = -1;
        next = nextTime(2);
    }
    const int64_t delay = next - m_jumpTimer.ticksElapsed();
    g_dispatcher.scheduleEvent(
        [creature = self()] { creature->updateJump(); },
        int(std::clamp<int64_t>(delay, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
}
