// The demo as a newcomer runs it: the demo server of tools/demo and the client on a copy of the demo
// work directory, read back through the client's own screenshots.
#include "tests/main/MapViewGeometry.h"
#include "tests/main/ProgramScreenshot.h"
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoWorld.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace program_test;
using demo::DemoWorld;
using demo::MapPosition;

namespace {

constexpr auto Deadline = std::chrono::seconds(30);

// The demo server and the client on a copy of the demo work directory. The test thread reads the
// output of both in one loop, so that neither blocks on a full pipe while the test waits on the
// other.
class DemoRun
{
public:
    DemoRun()
    {
        std::filesystem::copy(std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tools/demo/work", m_dir.path(),
                              std::filesystem::copy_options::recursive);
    }

    const testing_support::TempDir& dir() const { return m_dir; }
    testing_support::SpawnedProcess& server() { return *m_server; }
    testing_support::SpawnedProcess& client() { return *m_client; }

    void startServer()
    {
        m_server.reset();
        m_server.emplace(QUILLMAR_DEMO_SERVER, std::vector<std::string>{m_dir.path().string()}, m_dir.path());
    }
    // With the texture cap that scripts/demo gives it.
    void startClient()
    {
        withSmallTextures([&] { m_client.emplace(programPath(), std::vector<std::string>{}, m_dir.path()); });
    }

    // Reads both outputs until `done` holds or the deadline passes.
    bool until(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + Deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (m_server)
                m_server->readFor(std::chrono::milliseconds(5));
            if (m_client)
                m_client->readFor(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Until `text` stands `times` times in the output of `process`.
    bool untilSaid(testing_support::SpawnedProcess& process, const std::string& text, size_t times = 1)
    {
        return until([&] { return count(process.output(), text) >= times; });
    }

    std::string outputs() const
    {
        return "server:\n" + (m_server ? m_server->output() : std::string()) + "client:\n" +
               (m_client ? m_client->output() : std::string());
    }

private:
    testing_support::TempDir m_dir;
    std::optional<testing_support::SpawnedProcess> m_server;
    std::optional<testing_support::SpawnedProcess> m_client;
};

void tap(Display* display, KeySym keysym)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), False, CurrentTime);
    XSync(display, False);
}

uint32_t packed(const DemoWorld::Rgba& colour)
{
    return uint32_t(colour[0]) << 24 | uint32_t(colour[1]) << 16 | uint32_t(colour[2]) << 8 | uint32_t(colour[3]);
}

// How many of the whole ground tiles of the view, the camera on `centre`, show the middle of the
// ground that the world has there (walls and the player's own tile left out), and how many were
// looked at. Creatures, texts and effects hide a few; a view one tile off matches almost none,
// since every ground's neighbours have the other tone.
struct Matches
{
    int matching = 0;
    int checked = 0;
    bool playerInTheMiddle = false;
    bool showsTheWorldAround() const { return checked >= 80 && matching * 4 >= checked * 3 && playerInTheMiddle; }
};

Matches compare(const Screenshot& shot, const ViewGeometry& view, const MapPosition& centre)
{
    Matches result;
    for (int dy = -view.visibleHeight / 2; dy <= view.visibleHeight / 2; ++dy)
        for (int dx = -view.visibleWidth / 2; dx <= view.visibleWidth / 2; ++dx) {
            const Box box = view.tile(dx, dy);
            if (box.x1 < view.rect.x1 || box.y1 < view.rect.y1 || box.x2 > view.rect.x2 || box.y2 > view.rect.y2)
                continue;
            const uint32_t shown = shot.at((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2);
            if (dx == 0 && dy == 0) {
                result.playerInTheMiddle = shown == packed(DemoWorld::PlayerColour);
                continue;
            }
            const int x = centre.x + dx, y = centre.y + dy;
            if (!DemoWorld::inField(x, y) || DemoWorld::isWall(x, y))
                continue;
            ++result.checked;
            result.matching += shown == packed(DemoWorld::groundColour(DemoWorld::groundAt(x, y))) ? 1 : 0;
        }
    return result;
}

std::string place(const MapPosition& position)
{
    return std::to_string(position.x) + " " + std::to_string(position.y) + " " + std::to_string(position.z);
}

// The demo's window and the screenshots it takes on F12.
class DemoWindow
{
public:
    DemoWindow(DemoRun& run, Display* display, Window window) : m_run(run), m_display(display), m_window(window) {}

    void press(KeySym key)
    {
        XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
        tap(m_display, key);
    }

    // F12 until a screenshot shows the view centred on `centre`: the shot that the first frames or
    // a step under way give is followed by the next one. Empty when none did before the deadline.
    Screenshot shotCentredOn(const MapPosition& centre, Matches& last)
    {
        const auto deadline = std::chrono::steady_clock::now() + Deadline;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string name = "screenshot-" + std::to_string(++m_shots) + ".png";
            press(XK_F12);
            Screenshot shot;
            if (!m_run.untilSaid(m_run.client(), "demo: screenshot " + name + "\n") ||
                !m_run.until([&] { return (shot = read(name)).width > 0; }))
                return {};
            // The game view fills the window; the map keeps its aspect in the middle of it.
            const ViewGeometry view({0, 0, shot.width - 1, shot.height - 1}, 11, 15.0f / 11.0f);
            last = compare(shot, view, centre);
            if (last.showsTheWorldAround())
                return shot;
        }
        return {};
    }

private:
    Screenshot read(const std::string& name) const
    {
        std::ifstream in(m_run.dir() / name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return decodePng(bytes.str());
    }

    DemoRun& m_run;
    Display* m_display;
    Window m_window;
    int m_shots = 0;
};

} // namespace

// The demo logs in by itself and shows the generated world around the player; the Up key walks one
// step north, which the server answers and the view follows; when the server goes away and comes
// back, F5 logs in again and the view shows the start again. Closing the window ends the client.
TEST(X11DemoProgram, ShowsTheWorldWalksOnTheArrowKeysAndLogsInAgainOnF5)
{
    DemoRun run;
    run.startServer();
    ASSERT_TRUE(run.untilSaid(run.server(), "listening on 127.0.0.1:")) << run.outputs();
    run.startClient();
    const std::string loggedIn = "session 1: logged in at " + place(DemoWorld::PlayerStart) + "\n";
    ASSERT_TRUE(run.untilSaid(run.server(), loggedIn)) << run.outputs();
    ASSERT_TRUE(run.untilSaid(run.client(), "demo: game start\n")) << run.outputs();

    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, "Quillmar demo");
    ASSERT_NE(window, 0u) << run.outputs();
    DemoWindow demo(run, display, window);

    Matches matches;
    const Screenshot start = demo.shotCentredOn(DemoWorld::PlayerStart, matches);
    ASSERT_GT(start.width, 0) << matches.matching << " of " << matches.checked << " tiles, player in the middle "
                              << matches.playerInTheMiddle << "\n"
                              << run.outputs();
    EXPECT_EQ(start.width, 960);
    EXPECT_EQ(start.height, 704);
    // The same shot is no view of the tile north of the start.
    const ViewGeometry view({0, 0, start.width - 1, start.height - 1}, 11, 15.0f / 11.0f);
    const MapPosition north{DemoWorld::PlayerStart.x, uint16_t(DemoWorld::PlayerStart.y - 1), DemoWorld::Floor};
    EXPECT_LT(compare(start, view, north).matching * 4, compare(start, view, north).checked);

    demo.press(XK_Up);
    ASSERT_TRUE(run.untilSaid(run.server(), "session 1: step north to " + place(north) + "\n")) << run.outputs();
    const Screenshot walked = demo.shotCentredOn(north, matches);
    ASSERT_GT(walked.width, 0) << matches.matching << " of " << matches.checked << " tiles\n" << run.outputs();
    EXPECT_LT(compare(walked, view, DemoWorld::PlayerStart).matching * 4,
              compare(walked, view, DemoWorld::PlayerStart).checked);

    // The server goes away: the client says so; a new server comes up and F5 logs in to it.
    ASSERT_TRUE(run.server().signal(SIGTERM));
    ASSERT_EQ(run.server().waitForExit(), 0) << run.outputs();
    ASSERT_TRUE(run.untilSaid(run.client(), "demo: The server went away: press F5 to log in again.\n"))
        << run.outputs();
    run.startServer();
    ASSERT_TRUE(run.untilSaid(run.server(), "listening on 127.0.0.1:")) << run.outputs();
    demo.press(XK_F5);
    ASSERT_TRUE(run.untilSaid(run.server(), loggedIn)) << run.outputs();
    ASSERT_TRUE(run.untilSaid(run.client(), "demo: game start\n", 2)) << run.outputs();
    const Screenshot again = demo.shotCentredOn(DemoWorld::PlayerStart, matches);
    EXPECT_GT(again.width, 0) << matches.matching << " of " << matches.checked << " tiles\n" << run.outputs();
    XCloseDisplay(display);

    ASSERT_TRUE(run.client().signal(SIGTERM));
    EXPECT_EQ(run.client().waitForExit(), 0) << run.outputs();
    EXPECT_EQ(run.client().output().find("ERROR"), std::string::npos) << run.outputs();
    EXPECT_EQ(run.server().output().find("connection lost"), std::string::npos) << run.outputs();
}
