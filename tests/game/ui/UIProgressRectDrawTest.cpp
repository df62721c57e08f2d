#include "game/ui/UIProgressRect.h"

#include "engine/graphics/DrawPool.h"
#include "tests/game/ui/GameWidgetFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace {

using Rgba = std::array<int, 4>;

// A 100 x 100 progress widget covering in red, beside a strip of bare window.
class X11ProgressRect : public GameWidgetDrawTest
{
protected:
    void SetUp() override
    {
        GameWidgetDrawTest::SetUp();
        openTarget(Size(110, 100));
        progress = make<UIProgressRect>(Rect(0, 0, 100, 100));
        progress->setBackgroundColor(Color(255, 0, 0));
    }

    // Whether each point shows the covering colour.
    std::vector<bool> covered(float percent, const std::vector<std::pair<int, int>>& points)
    {
        progress->setPercent(percent);
        drawn(progress);
        const Rgba window = pixelAt(105, 50);
        EXPECT_NE(window, red);
        std::vector<bool> result;
        for (const auto& [x, y] : points) {
            const Rgba pixel = pixelAt(x, y);
            EXPECT_TRUE(pixel == red || pixel == window) << x << "," << y;
            result.push_back(pixel == red);
        }
        return result;
    }

    const Rgba red{255, 0, 0, 255};
    std::shared_ptr<UIProgressRect> progress;
};

} // namespace

// The covered part shrinks clockwise from the top centre: at 25 % the part from the top centre to
// the right edge's pixel 47 shows through.
TEST_F(X11ProgressRect, SweepCoversWhatIsNotDone)
{
    const std::vector<std::pair<int, int>> corners = {{1, 1}, {98, 1}, {50, 50}, {1, 98}, {98, 98}, {48, 1}, {52, 1}};
    EXPECT_EQ(covered(0, corners), std::vector<bool>(corners.size(), true));
    EXPECT_EQ(covered(100, corners), std::vector<bool>(corners.size(), false));

    const std::vector<std::pair<int, int>> quarter = {{75, 5}, {99, 46}, {99, 48}, {25, 25}, {45, 5}, {50, 95}};
    EXPECT_EQ(covered(25, quarter), (std::vector<bool>{false, false, true, true, true, true}));

    // Hidden, the sweep is not drawn at all.
    progress->showProgress(false);
    EXPECT_EQ(covered(0, corners), std::vector<bool>(corners.size(), false));
}

// A repaint is asked for only when the percentage changes.
TEST_F(X11ProgressRect, RepaintsOnlyOnChange)
{
    const DrawPool* pool = g_drawPool.get(DrawPoolType::Foreground);
    progress->setPercent(40);
    const int64_t before = pool->refreshElapsed();
    progress->setPercent(40);
    progress->setPercent(40.0f);
    EXPECT_EQ(pool->refreshElapsed(), before);
    progress->setPercent(41);
    EXPECT_GT(pool->refreshElapsed(), before);
}
