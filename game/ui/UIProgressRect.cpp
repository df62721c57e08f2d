/*
 * Runs a timed progress and paints the part not yet done as a clockwise sweep. start() makes the
 * first update at once; each update measures the clock, refreshes percent and text, raises
 * "onProgressUpdate", and then either finishes or schedules the next one. Script handlers run in
 * the middle of this and may call back into the widget, so the running flag, elapsed time and
 * pending event are kept consistent around those calls. The percent can also be set directly,
 * without the timer.
 */
#include "game/ui/UIProgressRect.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/UIStyleKeyTable.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace {

// trunc(factor x span / divisor): the integer product divided in double precision.
int sweepOffset(int factor, int span, double divisor)
{
    // Widened to 64 bits so the product cannot overflow an int. A factor of 5 over a span of 50
    // with divisor 12.5 gives 250 / 12.5 = 20.
    return int(double(int64_t(factor) * span) / divisor);
}

// The whole percent points a segment of the sweep has advanced past its start.
int segmentProgress(float percent, double segmentStart)
{
    // At 30 percent the segment starting at 12.5 gives 17, and the one starting at 37.5 gives 0,
    // which leaves that segment at full size.
    return int(std::max(0.0, double(percent) - segmentStart));
}

} // namespace

UIProgressRect::~UIProgressRect()
{
    stop();
}

void UIProgressRect::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "percent")
            setPercent(node->value<float>());
        else if (tag == "duration")
            setDuration(uint32_t(node->value<int>()));
        else if (tag == "show-time")
            showTime(node->value<bool>());
        else if (tag == "show-progress")
            showProgress(node->value<bool>());
    });
}

void UIProgressRect::setPercent(float percent)
{
    // A NaN counts as nothing done: the sweep's corners are computed from it in integers.
    percent = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 100.0f);
    // Compared after the clamp, so 150 repaints nothing when the widget is already at 100.
    if (percent == m_percent)
        return;
    m_percent = percent;
    repaint();
}

void UIProgressRect::showProgress(bool show)
{
    if (show == m_showProgress)
        return;
    m_showProgress = show;
    repaint();
}

void UIProgressRect::showTime(bool show)
{
    if (show == m_showTime)
        return;
    m_showTime = show;
    if (!show)
        setText("");
    else if (m_running)
        updateText(m_duration > m_timeElapsed ? m_duration - m_timeElapsed : 0);
}

uint32_t UIProgressRect::getTimeElapsed() const
{
    // Without a running timer this is the value of the last update, capped in case the duration is
    // now shorter.
    if (!m_running)
        return std::min(m_timeElapsed, m_duration);
    // A clock reading before the start counts as 0, and the cap at the duration keeps the result
    // within 32 bits.
    const int64_t elapsed = std::max<int64_t>(0, g_clock.millis() - m_startTime);
    return uint32_t(std::min<int64_t>(elapsed, m_duration));
}

void UIProgressRect::start()
{
    stop();
    // A zero duration finishes inside this call: both events are raised before it returns, and the
    // timer never counts as running.
    if (m_duration == 0) {
        setPercent(100.0f);
        if (m_showTime)
            setText("");
        callLuaField("onProgressUpdate", m_percent, 0, 0);
        callLuaField("onProgressFinish");
        return;
    }
    // These fields must be set before updateProgress(), which returns at once unless the timer is
    // running and measures from the start time. That first update also means that the script
    // handler is called from within start().
    m_running = true;
    m_startTime = g_clock.millis();
    m_timeElapsed = 0;
    setPercent(0.0f);
    if (m_showTime)
        setText("");
    updateProgress();
}

void UIProgressRect::stop()
{
    if (m_updateEvent) {
        m_updateEvent->cancel();
        m_updateEvent = nullptr;
    }
    // Raises no script event; updateProgress() raises "onProgressFinish" itself after calling
    // this.
    if (m_running) {
        m_running = false;
        m_timeElapsed = std::min(m_timeElapsed, m_duration);
    }
}

void UIProgressRect::updateProgress()
{
    // When a handler stops the progress early, the update that is still scheduled after it ends
    // here, and the chain with it.
    if (!m_running)
        return;
    // Measured from the start time, not summed from the intervals, so late updates add no drift.
    // At 250 ms of 1000 the percent is 25 and 750 ms remain.
    const int64_t sinceStart = std::max<int64_t>(0, g_clock.millis() - m_startTime);
    const uint32_t elapsed = uint32_t(std::min<int64_t>(sinceStart, m_duration));
    m_timeElapsed = elapsed;

    // The duration can become 0 while the timer runs; that counts as complete and avoids the
    // division.
    const float percent =
        m_duration == 0 ? 100.0f : std::min(100.0f, float(elapsed) * 100.0f / float(m_duration));
    if (percent != m_percent) {
        m_percent = percent;
        repaint();
    }
    const uint32_t remaining = m_duration > elapsed ? m_duration - elapsed : 0;
    if (m_showTime)
        updateText(remaining);
    callLuaField("onProgressUpdate", m_percent, remaining, elapsed);

    // The handler may have stopped, restarted or re-timed the progress.
    if (m_timeElapsed >= m_duration) {
        // Stopped before the event is raised, so a handler that calls start() to repeat the
        // progress keeps its new run.
        stop();
        callLuaField("onProgressFinish");
    } else
        scheduleNextUpdate();
}

void UIProgressRect::scheduleNextUpdate()
{
    // A start() from inside "onProgressUpdate" has scheduled its own update already: the one it
    // replaces is cancelled, so one chain of updates runs.
    if (m_updateEvent)
        m_updateEvent->cancel();
    // The scheduled call owns a reference, so the widget stays alive while its updates are
    // running.
    const auto self = std::static_pointer_cast<UIProgressRect>(selfPointer());
    m_updateEvent = g_dispatcher.scheduleEvent(
        [self] {
            // Cleared first because this event is already executing: a stop() or a new schedule
            // reached from updateProgress() must not cancel it.
            self->m_updateEvent = nullptr;
            self->updateProgress();
        },
        UpdateInterval);
}

void UIProgressRect::updateText(uint32_t remainingMs)
{
    if (!m_showTime)
        return;
    if (remainingMs == 0) {
        setText("");
        return;
    }
    // Precision grows as the time runs out: 12300 ms shows "12s", 2500 ms "2.5s" and 450 ms
    // "0.45s".
    const float seconds = float(remainingMs) / 1000.0f;
    if (seconds >= 10.0f)
        setText(fmt::format("{:.0f}s", seconds));
    else if (seconds >= 1.0f)
        setText(fmt::format("{:.1f}s", seconds));
    else
        setText(fmt::format("{:.2f}s", seconds));
}

void UIProgressRect::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    if (m_showProgress) {
        const Rect pad = getPaddingRect();
        const int x1 = pad.x1, y1 = pad.y1, x2 = pad.x2, y2 = pad.y2;
        const Point center((x1 + x2) / 2, (y1 + y2) / 2);
        const float p = m_percent;
        const Color& color = m_backgroundColor;
        // Rounded down, and the right half takes the remainder: with 99 between x1 and x2 the left
        // half is 49 and the right 50, so the sweep still ends exactly at the corner.
        const int halfWidth = (x2 - x1) / 2;
        // The uncovered part grows clockwise from the top centre: right along the top, down the
        // right edge, left along the bottom, up the left edge and back along the top.
        if (p < 12.5f) {
            // Each triangle joins the centre, the corner where its segment ends and a point that
            // moves towards that corner. Only whole percent points move it, so it reaches 12 of
            // 12.5 at most here, and the last sliver goes when the segment is skipped.
            const int t = segmentProgress(p, 0.0);
            g_drawPool.addFilledTriangle(center, Point(x2 + 1, y1),
                                         Point(center.x + sweepOffset(t, x2 - x1 - halfWidth, 12.5), y1), color);
        }
        if (p < 37.5f) {
            // At 25 percent t is 12; with 100 between y1 and y2 the moving point lies 12 x 100 /
            // 25 = 48 below the top, and the right edge stays covered from there down. The + 1 on
            // x2 and y2 takes in the last pixel column and row, as the rectangle's corners are
            // inclusive.
            const int t = segmentProgress(p, 12.5);
            g_drawPool.addFilledTriangle(center, Point(x2 + 1, y2 + 1),
                                         Point(x2 + 1, y1 + sweepOffset(t, y2 - y1, 25.0)), color);
        }
        if (p < 62.5f) {
            // The bottom and left segments run towards smaller coordinates, so their offsets are
            // subtracted from x2 and y2.
            const int t = segmentProgress(p, 37.5);
            g_drawPool.addFilledTriangle(center, Point(x1, y2 + 1),
                                         Point(x2 - sweepOffset(t, x2 - x1, 25.0) + 1, y2 + 1), color);
        }
        if (p < 87.5f) {
            const int t = segmentProgress(p, 62.5);
            g_drawPool.addFilledTriangle(center, Point(x1, y1), Point(x1, y2 - sweepOffset(t, y2 - y1, 25.0) + 1),
                                         color);
        }
        if (p < 100.0f) {
            const int t = segmentProgress(p, 87.5);
            g_drawPool.addFilledTriangle(center, Point(center.x, y1),
                                         Point(x1 + sweepOffset(t, halfWidth, 12.5), y1), color);
        }
    }

    // Drawn after the sweep so that image, border, icon and remaining time lie on top of it.
    drawImage(m_rect);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
