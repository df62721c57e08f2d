/*
 * Feeds scripted byte counts and clock values to a fresh progress counter per case, so reporting,
 * percentage and speed are checked without real time passing.
 */
#include "engine/net/HttpProgress.h"

#include "engine/net/HttpResult.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step
{
    int32_t bytes;
    int64_t now;
    bool reports;
    int32_t progress;
    // Bytes since the last report over the time since its restart, rounded down: 2000 bytes from 1
    // to 500 give 2000 / 499 = 4.
    int32_t speed;
};

struct ProgressCase
{
    const char* name;
    int32_t size;
    std::vector<Step> steps;
};

// Each step counts a read at the driven time `now`; after a report the next window starts at now.
TEST(HttpProgress, ReportsUnderADrivenClock)
{
    const std::vector<ProgressCase> cases = {
        {"known size ends at exactly 100",
         3000,
         {{1000, 1, true, 33, 9}, {1000, 101, false, 33, 9}, {1000, 500, true, 100, 4}}},
        {"more bytes than announced pass 100", 100, {{150, 10, true, 150, 1}}},
        {"unknown size: one point per KiB, 100 above 103423 bytes",
         0,
         {{1023, 1, true, 0, 10}, {1, 500, true, 1, 0}, {101375, 1000, true, 99, 202}, {1, 2000, true, 100, 0}}},
        {"a negative size follows the KiB rule", -5, {{4096, 1, true, 4, 40}}},
        {"the clock must pass the next time, not reach it",
         1000,
         {{10, 0, false, 0, 0}, {10, 1, true, 2, 0}, {10, 101, false, 2, 0}, {10, 102, true, 4, 0}}},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResult result;
        result.size = c.size;
        HttpProgress progress(0);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.now);
            const bool reported = progress.count(step.bytes, step.now, result);
            EXPECT_EQ(reported, step.reports);
            // The caller opens the next window; without this, later steps would be measured from
            // the old one.
            if (reported)
                progress.restartAt(step.now);
            // Checked after silent steps too: the result must keep its last reported values (33
            // and 9) while the bytes still count towards the next report.
            EXPECT_EQ(result.progress, step.progress);
            EXPECT_EQ(result.speed, step.speed);
        }
    }
}

} // namespace
