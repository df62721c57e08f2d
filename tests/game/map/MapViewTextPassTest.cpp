#include "game/map/MapView.h"

#include "game/world/AnimatedText.h"
#include "game/world/StaticText.h"
#include "tests/game/map/MapSceneFixture.h"
#include "tests/game/map/MapViewTestPeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using creaturedraw::Entry;

class X11TextPass : public mapscene::MapSceneTest
{
protected:
    static StaticTextPtr bubble(const std::string& message, const Position& position)
    {
        auto text = std::make_shared<StaticText>();
        text->addMessage("Ann", Qmr::MessageMode::Say, message);
        g_map.addStaticText(text, position);
        g_textDispatcher.poll();
        return text;
    }

    // The entries of one colour whatever its alpha, and that alpha.
    static std::vector<Entry> ofColour(const std::vector<Entry>& entries, const Color& color)
    {
        std::vector<Entry> found;
        for (const Entry& entry : entries)
            if (entry.color.r() == color.r() && entry.color.g() == color.g() && entry.color.b() == color.b())
                found.push_back(entry);
        return found;
    }
    static Rect box(const std::vector<Entry>& entries)
    {
        std::vector<Rect> rects;
        for (const Entry& entry : entries)
            rects.insert(rects.end(), entry.rects.begin(), entry.rects.end());
        return outline(rects);
    }
};

// A speech bubble is drawn on any floor, one square up and to the left per floor above the camera;
// a rising text only on the camera floor.
TEST_F(X11TextPass, BubblesOnEveryFloorRisingTextsOnTheCameraFloorOnly)
{
    const StaticTextPtr here = bubble("hello", Camera);
    const Rect atCamera = box(ofColour(textFrame(), here->getColor()));
    ASSERT_TRUE(atCamera.isValid());
    g_map.removeStaticText(here);
    bubble("hello", Position(Camera.x + 1, Camera.y + 1, Camera.z - 1));
    EXPECT_EQ(box(ofColour(textFrame(), here->getColor())), atCamera);

    rising("7", Position(Camera.x, Camera.y, Camera.z - 1), Color::red);
    EXPECT_TRUE(ofColour(textFrame(), Color::red).empty());
    rising("7", Camera, Color::green);
    EXPECT_FALSE(ofColour(textFrame(), Color::green).empty());
}

// Over the default 1000 ms a rising text climbs 48 pixels from 8 below its square's top: 24 up at
// t = 500, fully opaque, and at t = 900 its alpha is 0.6; the curved drift takes it 4 pixels left
// at t = 500.
TEST_F(X11TextPass, RisingTextsClimbAndFadeOverTheLastSixth)
{
    at(1000);
    const AnimatedTextPtr text = rising("25", Camera, Color::red);
    const Size size = text->getCachedText().getTextSize();
    std::vector<Entry> entries = ofColour(textFrame(), Color::red);
    ASSERT_FALSE(entries.empty());
    const Rect start = box(entries);
    EXPECT_EQ(start.y1, CameraSquare.y + 8);
    EXPECT_EQ(start.x1, int(24.0f - 0.5f * float(size.width()) + float(CameraSquare.x)));
    EXPECT_FLOAT_EQ(entries.front().color.aF(), 1.0f);

    struct Case
    {
        int64_t t;
        bool curved;
        int rise;
        int drift;
        float alpha;
    };
    const Case cases[] = {
        // truncate(124.8): 44 up; at 250 the drift is 1.5, truncated from the unshifted x.
        {500, false, 24, 0, 1.0f}, {900, false, 44, 0, 0.6f}, {500, true, 24, 4, 1.0f}, {250, true, 12, 2, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << (c.curved ? " curved" : ""));
        session.profile.setFeatures({});
        if (c.curved)
            session.profile.set(Qmr::GameFeature::CurvedAnimatedText);
        at(1000 + c.t);
        entries = ofColour(textFrame(), Color::red);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(box(entries), start.translated(Point(-c.drift, -c.rise)));
        EXPECT_NEAR(entries.front().color.aF(), c.alpha, 0.005f);
    }
}

// A text whose box crosses the map rectangle's edge is left out, not cut; a square further in it
// is drawn.
TEST_F(X11TextPass, ARisingTextThatCrossesTheEdgeIsNotDrawn)
{
    // The leftmost drawn column starts 32 pixels left of the view.
    rising("12", Position(Camera.x - 8, Camera.y, Camera.z), Color::red);
    rising("12", Position(Camera.x - 7, Camera.y + 1, Camera.z), Color::green);
    const std::vector<Entry> entries = textFrame();
    EXPECT_TRUE(ofColour(entries, Color::red).empty());
    ASSERT_FALSE(ofColour(entries, Color::green).empty());
    EXPECT_GE(box(ofColour(entries, Color::green)).x1, 0);

    // The top row rises out of the view within the first frames.
    rising("1", Position(Camera.x, Camera.y - 5, Camera.z), Color::blue);
    EXPECT_FALSE(ofColour(textFrame(), Color::blue).empty());
    at(g_clock.millis() + 300);
    EXPECT_TRUE(ofColour(textFrame(), Color::blue).empty());
}

// At an animated text scale of 2 the pass halves the point, which the pool's scale doubles again.
TEST_F(X11TextPass, TheAnimatedTextScaleHalvesThePoint)
{
    g_app.setAnimatedTextScale(2.0f);
    const AnimatedTextPtr text = rising("25", Camera, Color::red);
    const Size size = text->getCachedText().getTextSize();
    const Rect drawn = box(ofColour(textFrame(), Color::red));
    // x = truncate(24 / 2 - w / 2 + 224), y = truncate(8 / 2 + 160), both halved.
    const int x = int(12.0f - 0.5f * float(size.width()) + 224.0f);
    EXPECT_EQ(drawn.y1, 82);
    EXPECT_GE(drawn.x1, int(float(x) - 0.5f * float(x)));
    EXPECT_LT(drawn.x1, int(float(x) - 0.5f * float(x)) + size.width());
}

// A running timer shows the seconds left, "1.5" with one and a half left; over a text it stands 8
// pixels higher than alone and the text 16 below it; once run out only the text is drawn, at the
// lone timer's place.
TEST_F(X11TextPass, TileTimersCountDownOverTheirText)
{
    at(1000);
    const TilePtr lone = g_map.createTile(Camera);
    lone->setTimer(2000, Color::red);
    const Position beside(Camera.x + 1, Camera.y, Camera.z);
    const TilePtr both = g_map.createTile(beside);
    both->setTimer(2000, Color::green);
    both->setText("Shop", Color::blue);
    // The tiles join the view's overlay list after the server beat.
    pumpAt(1050);
    ASSERT_EQ(MapViewTestPeer(*view).getOverlayTiles().size(), 2u);

    at(1500);
    std::vector<Entry> entries = textFrame();
    EXPECT_EQ(lone->getTimerText()->getText(), "1.5");
    EXPECT_EQ(both->getTimerText()->getText(), "1.5");
    const Rect loneTimer = box(ofColour(entries, Color::red));
    const Rect timer = box(ofColour(entries, Color::green));
    const Rect text = box(ofColour(entries, Color::blue));
    ASSERT_TRUE(loneTimer.isValid() && timer.isValid() && text.isValid());
    EXPECT_EQ(timer.y1, loneTimer.y1 - 8);
    EXPECT_EQ(timer.x1, loneTimer.x1 + 32);
    const int textHeight = both->getTextOverlay()->getTextSize().height();
    const int timerHeight = both->getTimerText()->getTextSize().height();
    EXPECT_EQ(text.y1 + textHeight, timer.y1 + timerHeight + 16);

    at(2250);
    textFrame();
    EXPECT_EQ(lone->getTimerText()->getText(), "0.8");

    at(3000);
    entries = textFrame();
    EXPECT_TRUE(ofColour(entries, Color::red).empty());
    EXPECT_TRUE(ofColour(entries, Color::green).empty());
    const Rect alone = box(ofColour(entries, Color::blue));
    EXPECT_EQ(alone.y1 + textHeight, loneTimer.y1 + timerHeight);
}

} // namespace
