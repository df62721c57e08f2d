#pragma once

#include "engine/core/declarations.h"
#include "engine/ui/UIWidget.h"
#include "game/ui/declarations.h"

#include <cstdint>
#include <memory>
#include <string_view>

// Shows a percentage as a clockwise sweep over the padding rectangle: the part not yet done is
// covered in the background colour, starting at the top centre. It can run a timed progress by
// itself, advancing from g_clock every 100 ms on g_dispatcher, showing the time left as its text
// and raising "onProgressUpdate" and "onProgressFinish". A running progress keeps the widget alive
// until it ends or is stopped. Logic thread; drawSelf where the FOREGROUND pool is prepared.
class UIProgressRect : public UIWidget
{
public:
    static constexpr int UpdateInterval = 100;

    static std::shared_ptr<UIProgressRect> create() { return std::make_shared<UIProgressRect>(); }
    ~UIProgressRect() override;

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;
    // The widget's own text layout, beside the timed progress's text below.
    using UIWidget::updateText;

    // Clamped to 0 .. 100; repaints only when the value changes.
    void setPercent(float percent);
    float getPercent() const { return m_percent; }
    void setDuration(uint32_t duration) { m_duration = duration; }
    uint32_t getDuration() const { return m_duration; }
    void showProgress(bool show);
    void showTime(bool show);
    // While running, the time since the start by the clock; else that of the last update; never
    // above the duration.
    uint32_t getTimeElapsed() const;
    bool isRunning() const { return m_running; }

    // Restarts the timed progress from 0; a zero duration finishes at once.
    void start();
    // Cancels the pending update; the sweep and the text stay as they are and nothing is raised.
    void stop();

private:
    void updateProgress();
    void updateText(uint32_t remainingMs);
    void scheduleNextUpdate();

    float m_percent = 0.0f;
    ScheduledEventPtr m_updateEvent;
    uint32_t m_duration = 0;
    uint32_t m_timeElapsed = 0;
    int64_t m_startTime = 0;
    bool m_showTime = true;
    bool m_showProgress = true;
    bool m_running = false;
};
