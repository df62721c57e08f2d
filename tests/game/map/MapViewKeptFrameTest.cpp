#include "game/map/MapView.h"

#include "engine/graphics/DrawPool.h"
#include "engine/graphics/Painter.h"
#include "tests/game/map/MapSceneFixture.h"

#include <GL/glew.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace mapscene;

constexpr int64_t FrameMillis = 16;
// Frames run after each change before the picture is compared: enough for the pass to settle on
// a kept list (the atlas places new textures after one frame) and for time to move on.
constexpr int FramesPerStep = 12;

// The window's RGBA pixels, rows as stored (bottom first).
using Picture = std::vector<uint8_t>;

// The scene of the floor-pass tests drawn frame after frame as the game map widget draws it: the
// floor pass only when the view does not keep its last list. After each change of a row the frame
// it shows is compared, pixel by pixel, with the same state drawn anew (the pool made to publish a
// list prepared from scratch).
class X11MapViewKeptFrame : public MapSceneTest
{
protected:
    static constexpr Rect BaseRect{0, 0, WindowWidth, WindowHeight};

    void SetUp() override
    {
        MapSceneTest::SetUp();
        buildScene();
        creature = place(Position(Camera.x + 1, Camera.y, Camera.z), "Ann", 50, 1);
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }

    // One frame 16 ms after the last through the keep path, the logic loop's dispatchers first.
    void keptFrame()
    {
        m_millis += FrameMillis;
        setMillis(m_millis);
        g_dispatcher.poll();
        g_textDispatcher.poll();
        ScenePointer::moveTo(Point(-10, -10));
        view->preLoad(m_rect, Point(-10, -10));
        if (!view->keepsLastFloorPass())
            prepareMap();
        drawWindow();
    }

    // The same moment drawn anew: the pool publishes a list the pass prepares from scratch.
    void freshFrame()
    {
        view->preLoad(m_rect, Point(-10, -10));
        g_drawPool.repaint(DrawPoolType::Map);
        prepareMap();
        drawWindow();
    }

    // The main thread's draw over a cleared window, so that nothing of an earlier frame shows
    // where the map is not drawn.
    void drawWindow()
    {
        g_mainDispatcher.poll();
        g_painter->setClipRect(Rect());
        g_painter->setAlphaWriting(true);
        glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_drawPool.draw();
    }

    static Picture readWindow()
    {
        Picture picture(size_t(WindowWidth) * WindowHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WindowWidth, WindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
        return picture;
    }

    // Empty when both pictures agree in colour, else how many pixels differ, the box they lie in
    // and the first of them from the top left (window pixels, y counted from the top).
    static std::string difference(const Picture& kept, const Picture& fresh)
    {
        const auto offset = [](int x, int y) { return (size_t(WindowHeight - 1 - y) * WindowWidth + size_t(x)) * 4; };
        const auto rgb = [&](const Picture& picture, int x, int y) {
            const size_t at = offset(x, y);
            return fmt::format("({}, {}, {})", picture[at], picture[at + 1], picture[at + 2]);
        };
        int count = 0, left = WindowWidth, top = WindowHeight, right = -1, bottom = -1;
        std::string first;
        for (int y = 0; y < WindowHeight; ++y)
            for (int x = 0; x < WindowWidth; ++x) {
                // The colour bytes compared as they are; text only for a pixel that differs.
                const size_t at = offset(x, y);
                if (std::equal(kept.begin() + long(at), kept.begin() + long(at) + 3, fresh.begin() + long(at)))
                    continue;
                ++count;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                if (first.empty())
                    first = fmt::format("({}, {}): kept {}, fresh {}", x, y, rgb(kept, x, y), rgb(fresh, x, y));
            }
        if (count == 0)
            return {};
        return fmt::format("{} pixels differ within ({}, {})-({}, {}), first at {}", count, left, top, right, bottom,
                           first);
    }

    // Runs the frames of one step of a row and compares the last one with the state drawn anew.
    void expectKeptAsFresh(const std::string& row, const std::string& step)
    {
        for (int i = 0; i < FramesPerStep; ++i)
            keptFrame();
        const Picture kept = readWindow();
        freshFrame();
        const Picture fresh = readWindow();
        const std::string differs = difference(kept, fresh);
        EXPECT_TRUE(differs.empty()) << row << ", " << step << ": " << differs;
    }

    struct Step
    {
        const char* name;
        std::function<void()> change;
    };
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
    };

    void runRows(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            m_rect = BaseRect;
            expectKeptAsFresh(row.name, "before");
            for (const Step& step : row.steps) {
                step.change();
                expectKeptAsFresh(row.name, step.name);
            }
        }
    }

    std::shared_ptr<Monster> creature;
    Rect m_rect = BaseRect;
    int64_t m_millis = 1000;
};

TEST_F(X11MapViewKeptFrame, KeptFrameShowsWhatAFreshOneDraws)
{
    // Wider than the window and half as high: one pixel more height scales the same source.
    const Rect wide(0, 16, 600, 300);
    const Rect wideTaller(0, 16, 600, 301);
    const Position east(Camera.x + 1, Camera.y, Camera.z);
    const std::vector<Row> rows{
        {"the map moved 100 px and back",
         {{"moved", [&] { m_rect = Rect(100, 0, WindowWidth, WindowHeight); }},
          {"back", [&] { m_rect = BaseRect; }},
          {"moved down", [&] { m_rect = Rect(0, 100, WindowWidth, WindowHeight); }},
          {"back up", [&] { m_rect = BaseRect; }}}},
        {"the map a pixel taller and back",
         {{"wide", [&] { m_rect = wide; }},
          {"a pixel taller",
           [&] {
               const Rect source = view->getSrcRect();
               m_rect = wideTaller;
               view->preLoad(m_rect, Point(-10, -10));
               // Only the destination changes: the source rectangle is the one of the shorter map.
               ASSERT_EQ(view->getSrcRect(), source);
           }},
          {"back", [&] { m_rect = wide; }},
          {"window size", [&] { m_rect = BaseRect; }}}},
        {"the camera a square east and back",
         {{"east", [&] { view->setCameraPosition(east); }}, {"back", [&] { view->setCameraPosition(Camera); }}}},
        {"zoomed out and back",
         {{"out", [&] { view->setVisibleDimension(Size(17, 13)); }},
          {"back", [&] { view->setVisibleDimension(Size(15, 11)); }}}},
        {"smooth double scale and back",
         {{"on", [&] { view->setAntiAliasingMode(Qmr::AntialiasingMode::SmoothDoubleScale); }},
          {"off", [&] { view->setAntiAliasingMode(Qmr::AntialiasingMode::Off); }}}},
        {"the veil under the camera floor and back",
         {{"on", [&] { view->setShadowFloorIntensity(0.5f); }}, {"off", [&] { view->setShadowFloorIntensity(0.0f); }}}},
        {"upper floors seen through and back",
         {{"on", [&] { view->setFloorViewMode(Qmr::FloorViewMode::TransparentUpperFloors); }},
          {"off", [&] { view->setFloorViewMode(Qmr::FloorViewMode::Normal); }}}},
    };
    runRows(rows);
}

// The user's character stands at the view's right edge, on a square the view does not draw, and
// steps ahead of the server onto the last drawn column: it is drawn there from then on, and what
// it does there shows in the kept frame.
TEST_F(X11MapViewKeptFrame, PreWalkedPlayerShowsInTheKeptFrame)
{
    const Position edge(Camera.x + 8, Camera.y, Camera.z);
    const auto player = place<LocalPlayer>(edge, "Me", 100, 2);
    player->setSpeed(1000);
    // The step stays unconfirmed for the longest the player waits for the server.
    player->setPing(5000);
    g_map.setLocalPlayer(player);
    const std::vector<Row> rows{
        {"the player steps west before the server",
         {{"pre-walked",
           [&] {
               player->preWalk(Qmr::Direction::West);
               for (int i = 0; i < 200 && player->isWalking(); ++i)
                   keptFrame();
               ASSERT_FALSE(player->isWalking());
               ASSERT_EQ(player->getPosition(), Position(Camera.x + 7, Camera.y, Camera.z));
           }},
          {"bounces",
           [&] {
               g_dispatcher.addEvent([&] { player->setBounce(0, 40, 400); });
           }},
          {"marked",
           [&] {
               g_dispatcher.addEvent([&] {
                   player->setBounce(0, 0, 0);
                   player->setMarkedColor(Color(255, 0, 0));
               });
           }}}},
    };
    runRows(rows);
    // Every step above saw the player where it stepped to.
    EXPECT_EQ(player->getPosition(), Position(Camera.x + 7, Camera.y, Camera.z));
}

} // namespace
