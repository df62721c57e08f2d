// The local player's walking: the pre-walk queue the server confirms or replaces, the walk lock,
// the server's cancel, the timed drop of an unconfirmed prediction and the auto-walk along a path
// from the asynchronous search.
#include "game/world/LocalPlayer.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/script/LuaEvents.h"
#include "game/assets/AssetLuaValues.h"
#include "game/world/LocalPlayerActions.h"
#include "game/map/Map.h"
#include "game/map/PathFinding.h"
#include "game/map/Tile.h"

#include <algorithm>

namespace {

// The wait before the auto-walk searches again after the server cancelled a step.
constexpr int CancelRetryDelay = 200;
// The longest an unconfirmed prediction stays.
constexpr int MaxAdjustInvalidPosDelay = 1000;

} // namespace

LocalPlayerPtr LocalPlayer::selfPlayer()
{
    return std::static_pointer_cast<LocalPlayer>(self());
}

// The zero case keeps getStepDuration from being asked at speed 0; canWalk then compares the
// elapsed ticks with 0.
uint16_t LocalPlayer::currentStepDuration()
{
    return m_speed != 0 ? getStepDuration() : 0;
}

Position LocalPlayer::getPosition()
{
    return m_preWalks.empty() ? m_position : m_preWalks.back();
}

bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (isDead())
        return false;
    if (!ignoreLock && isWalkLocked())
        return false;

    // With a limit of 0, a pending prediction blocks until its last square equals the server
    // position. With a limit of 1, one pending prediction passes this test and two are refused.
    const uint8_t maxSteps = m_walkMaxSteps;
    if (maxSteps == 0) {
        if (!m_preWalks.empty() && m_preWalks.back() != m_position)
            return false;
    } else if (m_preWalks.size() > maxSteps) {
        return false;
    }

    // During an animation an auto-walk may step at once, while a pending prediction refuses. A
    // step the server started falls through to the time test below.
    if (m_walking) {
        if (isAutoWalking())
            return true;
        if (!m_preWalks.empty())
            return false;
    }
    return getWalkTicksElapsed() >= currentStepDuration();
}

void LocalPlayer::preWalk(Qmr::Direction direction)
{
    // A direction that names no step (Invalid or a value beyond the eight) predicts nothing.
    if (direction > Qmr::Direction::NorthWest)
        return;
    // Read before the push, because getPosition answers the back of the queue and would already
    // give the new square.
    const Position oldPosition = getPosition();
    const Position newPosition = oldPosition.translatedToDirection(direction);
    m_preWalks.push_back(newPosition);
    // The base method is named explicitly: the override treats its call as the server's step and
    // would pop or clear the prediction just queued.
    Creature::walk(oldPosition, newPosition);
    callLuaField("onPositionChange", newPosition, oldPosition);
    // Each new prediction restarts the timer, so the whole queue lives as long as its newest step
    // allows.
    registerAdjustInvalidPosEvent();
}

void LocalPlayer::walk(const Position& oldPosition, const Position& newPosition)
{
    m_autoWalkRetries = 0;
    // With A and B queued, a server step to A leaves B, so getPosition still answers B. The drop
    // timer keeps running for what remains. A step to any other square discards both and animates
    // the server's move instead.
    if (!m_preWalks.empty() && m_preWalks.front() == newPosition) {
        // The predicted animation stands for the server's step.
        m_preWalks.pop_front();
        return;
    }
    cancelAdjustInvalidPosEvent();
    m_preWalks.clear();
    m_serverWalking = true;
    Creature::walk(oldPosition, newPosition);
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_serverWalking = false;
    callLuaField("onWalkFinish");
}

void LocalPlayer::cancelWalk(Qmr::Direction direction)
{
    // Tested before the queue is emptied below, so only a predicted step is cut short; a step the
    // server started keeps its animation.
    if (m_walking && !m_preWalks.empty())
        terminateWalk();
    g_map.notificateCameraMove(m_walkOffset);

    // The pending drop runs now and empties the queue; a cancelled one runs nothing.
    if (const ScheduledEventPtr adjust = m_adjustInvalidPosEvent)
        adjust->execute();
    lockWalk(WalkLockDuration);

    if (isAutoWalking()) {
        LocalPlayerActions::current().stop();
        // The counter goes 0 to 4 across four cancels, each scheduling a retry; a fifth without a
        // server step in between gives up. While retrying, neither the turn nor the event below
        // happens.
        if (m_autoWalkRetries < MaxAutoWalkRetries) {
            scheduleAutoWalkRetry(CancelRetryDelay);
            ++m_autoWalkRetries;
            return;
        }
        m_autoWalkDestination = Position();
    }

    setDirection(direction);
    callLuaField("onCancelWalk", direction);
}

void LocalPlayer::onWalking()
{
    if (m_preWalks.empty())
        return;
    const Position last = m_preWalks.back();
    const TilePtr& tile = g_map.getTile(last);
    if (!tile)
        return;

    // The cancel below takes the player off the walking list being searched: find first, act after.
    const std::vector<CreaturePtr>& walkers = tile->getWalkingCreatures();
    // The player itself may be on this list, and a listed creature may stand on another square, so
    // both identity and position are checked.
    const bool blocked = std::any_of(walkers.begin(), walkers.end(), [&](const CreaturePtr& creature) {
        return creature.get() != this && creature->getPosition() == last;
    });
    if (!blocked)
        return;
    cancelWalk(Qmr::Direction::Invalid);
    g_map.notificateTileUpdate(getPosition(), self(), Qmr::Operation::Clean);
}

void LocalPlayer::onPositionChange(const Position& newPosition, const Position& oldPosition)
{
    // A prediction raised its own event when it was made.
    if (!m_preWalks.empty())
        return;
    callLuaField("onPositionChange", newPosition, oldPosition);
    if (newPosition == m_autoWalkDestination) {
        m_autoWalkDestination = Position();
        cancelAutoWalkRetry();
    }
    m_serverWalking = false;
}

void LocalPlayer::registerAdjustInvalidPosEvent()
{
    cancelAdjustInvalidPosEvent();
    // A step of 300 ms with a ping of 50 waits 400 ms; a ping of 950 would give 1050 and is capped
    // at 1000. The initial ping of -1 loses to the step duration.
    const int32_t waited = std::max<int32_t>(currentStepDuration(), int32_t(m_ping));
    const int delay = std::min(MaxAdjustInvalidPosDelay, waited + 100);
    // The callback holds a shared pointer, which keeps the player alive for it, and resets the
    // member so that no finished event stays registered.
    m_adjustInvalidPosEvent = g_dispatcher.scheduleEvent(
        [player = selfPlayer()] {
            player->m_preWalks.clear();
            player->m_adjustInvalidPosEvent.reset();
        },
        delay);
}

void LocalPlayer::cancelAdjustInvalidPosEvent()
{
    if (m_adjustInvalidPosEvent) {
        m_adjustInvalidPosEvent->cancel();
        m_adjustInvalidPosEvent.reset();
    }
}

void LocalPlayer::lockWalk(uint16_t milliseconds)
{
    // A lock can only be extended: one ending at 1250 stays so when 100 ms are asked for at 1100.
    m_walkLockExpiration = std::max<int64_t>(m_walkLockExpiration, g_clock.millis() + milliseconds);
}

bool LocalPlayer::isWalkLocked() const
{
    return m_walkLockExpiration != 0 && g_clock.millis() < m_walkLockExpiration;
}

bool LocalPlayer::autoWalk(const Position& destination, bool retry)
{
    // Cleared before the comparison below, so walking to the square the player already stands on
    // simply ends the previous auto-walk.
    m_autoWalkDestination = Position();
    cancelAutoWalkRetry();
    if (!retry)
        m_autoWalkRetries = 0;
    if (destination == m_position)
        return true;

    // Stored before the search starts, because onAutoWalkPath accepts only an answer whose
    // destination matches this member.
    m_autoWalkDestination = destination;
    g_map.findPathAsync(m_position, destination, [player = selfPlayer()](const PathFindResultPtr& result) {
        player->onAutoWalkPath(*result);
    });
    if (!retry)
        lockWalk(WalkLockDuration);
    return true;
}

void LocalPlayer::onAutoWalkPath(const PathFindResult& result)
{
    // A newer auto-walk or a stop came in between.
    if (result.destination != m_autoWalkDestination)
        return;

    const std::vector<Qmr::Direction>& path = result.path;
    if (result.status == Qmr::PathFindResult::Ok) {
        if (!path.empty()) {
            // Of a path of 300 directions the first 127 are handed over. The destination stays
            // set, so the auto-walk still counts as running.
            const size_t count = std::min(path.size(), MaxAutoWalkSteps);
            LocalPlayerActions::current().autoWalk(std::vector<Qmr::Direction>(path.begin(), path.begin() + count),
                                                   result.origin);
            return;
        }
    } else if (m_autoWalkRetries >= 1 && m_autoWalkRetries <= 3) {
        // After the first cancel a failed search waits 300 ms, after the third 500 ms. With a
        // count of 0 or 4 it fails at once.
        scheduleAutoWalkRetry(200 + 100 * m_autoWalkRetries);
        return;
    }

    // An Ok result with an empty path ends here too. Clearing comes before the event, so a new
    // auto-walk begun by its handler is not wiped.
    m_autoWalkDestination = Position();
    callLuaField("onAutoWalkFail", result.status);
}

void LocalPlayer::stopAutoWalk()
{
    // With the destination cleared, the answer of a search still running is ignored by
    // onAutoWalkPath. Queued predictions stay and the server is not told.
    m_autoWalkDestination = Position();
    cancelAutoWalkRetry();
}

void LocalPlayer::scheduleAutoWalkRetry(int delay)
{
    cancelAutoWalkRetry();
    // The destination is captured by value because autoWalk clears the member before it reads its
    // argument.
    m_autoWalkRetryEvent = g_dispatcher.scheduleEvent(
        [player = selfPlayer(), destination = m_autoWalkDestination] { player->autoWalk(destination, true); }, delay);
}

void LocalPlayer::cancelAutoWalkRetry()
{
    if (m_autoWalkRetryEvent) {
        m_autoWalkRetryEvent->cancel();
        m_autoWalkRetryEvent.reset();
    }
}
