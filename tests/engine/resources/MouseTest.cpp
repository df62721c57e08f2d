#include "engine/resources/Mouse.h"

#include "engine/core/Logger.h"
#include "tests/engine/core/BareWindow.h"
#include "tests/engine/resources/ResourcesFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int Default = BareWindow::DefaultCursor;
constexpr const char* Marker = "-- mouse test mark --";

// The error lines logged since the last mark, without their prefix.
std::vector<std::string> errorsSinceMark()
{
    std::vector<std::string> errors;
    for (const testing_support::CapturedLine& line : testing_support::loggedLines(g_logger)) {
        if (line.line == Marker)
            errors.clear();
        else if (line.level == Fw::LogLevel::Error)
            errors.push_back(line.line.substr(std::string_view("ERROR: ").size()));
    }
    return errors;
}

// A registry over a window that records what it is asked to show. Images load from an in-memory
// list of names: every file whose name holds "bad" is a 16 x 16 image, every other one a valid
// cursor image; the names asked for are kept.
class MouseTest : public ResourcesTest
{
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        PlatformWindow::setImageLoader([this](const std::string& file) -> std::optional<WindowImage> {
            requestedImages.push_back(file);
            const int side = file.find("bad") == std::string::npos ? 32 : 16;
            return WindowImage{side, side, 4, std::vector<uint8_t>(size_t(side * side * 4))};
        });
        g_logger.info(Marker);
    }

    void TearDown() override
    {
        PlatformWindow::setImageLoader(nullptr);
        ResourcesTest::TearDown();
    }

    void writeFile(const std::string& relative, const std::string& text)
    {
        std::filesystem::create_directories((m_dir / relative).parent_path());
        std::ofstream(m_dir / relative) << text;
    }

    // Adds the cursors "a", "b" and "c" (ids 7, 8, 9) and forgets what the window showed so far.
    void addThree()
    {
        mouse.addCursor("a", "a.png", Point(0, 0));
        mouse.addCursor("b", "b.png", Point(0, 0));
        mouse.addCursor("c", "c.png", Point(0, 0));
        window.shownCursors.clear();
    }

    BareWindow window;
    Mouse mouse{window};
    std::vector<std::string> requestedImages;
};

// Each step is "+name" (push) or "-name" (pop; "-" alone pops with an empty name). After the
// steps, the window must have been asked to show exactly `shown`, in order, and the stack must
// hold `changed` entries or none.
TEST_F(MouseTest, PushAndPopShowTheTopOfTheStack)
{
    struct Case
    {
        std::vector<std::string> steps;
        std::vector<int> shown;
        bool changed;
    };
    const Case cases[] = {
        {{"+a", "-a"}, {7, Default}, false},
        // Popping a cursor below the top removes it and shows the top again.
        {{"+a", "+b", "-a"}, {7, 8, 8}, true},
        {{"+a", "+b", "-a", "-b"}, {7, 8, 8, Default}, false},
        // The topmost of two entries goes; the other stays shown.
        {{"+a", "+a", "-a"}, {7, 7, 7}, true},
        {{"+a", "+b", "+a", "-a", "-"}, {7, 8, 7, 8, 7}, true},
        {{"+a", "-"}, {7, Default}, false},
        // An unknown name pops the top.
        {{"+a", "+b", "-nothing"}, {7, 8, 7}, true},
        // A known cursor that is not on the stack changes nothing, not even what is shown.
        {{"+a", "-c"}, {7}, true},
        {{"-a", "-"}, {}, false},
        {{"+nothing"}, {}, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& step : c.steps)
            trace += step + " ";
        SCOPED_TRACE(trace);
        BareWindow caseWindow;
        Mouse caseMouse(caseWindow);
        caseMouse.addCursor("a", "a.png", Point(0, 0));
        caseMouse.addCursor("b", "b.png", Point(0, 0));
        caseMouse.addCursor("c", "c.png", Point(0, 0));
        for (const std::string& step : c.steps) {
            if (step[0] == '+')
                EXPECT_EQ(caseMouse.pushCursor(step.substr(1)), step != "+nothing");
            else
                caseMouse.popCursor(step.substr(1));
        }
        EXPECT_EQ(caseWindow.shownCursors, c.shown);
        EXPECT_EQ(caseMouse.isCursorChanged(), c.changed);
    }
}

TEST_F(MouseTest, AddingReplacesAnEarlierNameAndARefusedImageChangesNothing)
{
    addThree();
    mouse.addCursor("a", "other.png", Point(5, 6));
    mouse.addCursor("b", "bad.png", Point(0, 0));
    EXPECT_EQ(errorsSinceMark(),
              (std::vector<std::string>{"the cursor image must have 32x32 dimension", "unable to load cursor b"}));
    ASSERT_TRUE(mouse.pushCursor("a"));
    ASSERT_TRUE(mouse.pushCursor("b"));
    EXPECT_EQ(window.shownCursors, (std::vector<int>{10, 8}));

    // At shut-down the names go; what is pushed stays until popped.
    mouse.clearCursors();
    EXPECT_FALSE(mouse.pushCursor("a"));
    EXPECT_TRUE(mouse.isCursorChanged());
    mouse.popCursor("a");
    EXPECT_EQ(window.shownCursors, (std::vector<int>{10, 8, 10}));
}

TEST_F(MouseTest, DefinitionFileRegistersEachCursorWithItsImageBesideTheFile)
{
    writeFile("ui/cursors/cursors.qmml", "Cursors\n"
                                         "  pointer\n"
                                         "    image: pointer.png\n"
                                         "    hot-spot: 1 2\n"
                                         "  broken\n"
                                         "    image: bad.png\n"
                                         "    hot-spot: 0 0\n"
                                         "  text\n"
                                         "    image: /shared/text.png\n"
                                         "    hot-spot: 15 16\n"
                                         "  pointer\n"
                                         "    image: images/pointer2.png\n"
                                         "    hot-spot: 3 4\n");
    mount("");
    mouse.loadCursors("/ui/cursors/cursors");

    EXPECT_EQ(requestedImages, (std::vector<std::string>{"/ui/cursors/pointer.png", "/ui/cursors/bad.png",
                                                         "/shared/text.png", "/ui/cursors/images/pointer2.png"}));
    EXPECT_EQ(window.cursorHotSpots, (std::vector<Point>{{1, 2}, {15, 16}, {3, 4}}));
    EXPECT_EQ(errorsSinceMark(),
              (std::vector<std::string>{"the cursor image must have 32x32 dimension", "unable to load cursor broken"}));
    // The later "pointer" (id 9) replaced the first.
    ASSERT_TRUE(mouse.pushCursor("pointer"));
    ASSERT_TRUE(mouse.pushCursor("text"));
    EXPECT_FALSE(mouse.pushCursor("broken"));
    EXPECT_EQ(window.shownCursors, (std::vector<int>{9, 8}));
}

TEST_F(MouseTest, BrokenDefinitionFileKeepsTheCursorsReadBeforeTheFault)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"Cursors\n  first\n    image: a.png\n    hot-spot: 1 1\n  second\n    image: b.png\n",
         "unable to load cursors file: QMML error in '/cursors.qmml:5': child node with tag 'hot-spot' not found"},
        {"Cursors\n  first\n    image: a.png\n    hot-spot: 1 1\n  second\n    hot-spot: 1 1\n",
         "unable to load cursors file: QMML error in '/cursors.qmml:5': child node with tag 'image' not found"},
        {"Cursors\n  first\n    image: a.png\n    hot-spot: 1 1\n  second\n    image: b.png\n    hot-spot: left\n",
         "unable to load cursors file: QMML error in '/cursors.qmml:7': failed to cast node value 'left' to type "
         "'TPoint<int>'"},
    };
    mount("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile("cursors.qmml", c.text);
        BareWindow caseWindow;
        Mouse caseMouse(caseWindow);
        g_logger.info(Marker);
        caseMouse.loadCursors("/cursors.qmml");
        const std::vector<std::string> errors = errorsSinceMark();
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(caseMouse.pushCursor("first"));
        EXPECT_FALSE(caseMouse.pushCursor("second"));
    }

    g_logger.info(Marker);
    writeFile("empty.qmml", "Other\n  x: 1\n");
    mouse.loadCursors("/empty");
    mouse.loadCursors("/missing");
    const std::vector<std::string> errors = errorsSinceMark();
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "unable to load cursors file: QMML error in '/empty.qmml': child node with tag 'Cursors' "
                          "not found",
                          "unable to load cursors file: unable to open file '/missing.qmml': not found"}));
}

} // namespace
