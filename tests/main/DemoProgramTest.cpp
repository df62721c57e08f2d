// The demo as a newcomer runs it: the demo server of tools/demo and the client on a copy of the demo
// work directory, read back through the client's own screenshots.
#include "tests/main/MapViewGeometry.h"
#include "tests/main/ProgramScreenshot.h"
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedVariable.h"
#include "tools/demo/DemoWorld.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace program_test;
using demo::DemoWorld;
using demo::MapPosition;

using testing_support::ScopedVariable;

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
    // The client's user write directory, under a data home of the test's own.
    std::filesystem::path writeDir() const { return m_home.path() / "quillmar" / ".demo"; }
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
        const ScopedVariable home("XDG_DATA_HOME", m_home.path().string());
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
    testing_support::TempDir m_home;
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
    // The client's output is read from `client`, its screenshots from `shots`.
    DemoWindow(DemoRun& run, testing_support::SpawnedProcess& client, std::filesystem::path shots, Display* display,
               Window window)
        : m_run(run), m_client(client), m_shots(std::move(shots)), m_display(display), m_window(window)
    {
    }

    void press(KeySym key)
    {
        XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
        tap(m_display, key);
    }

    // The next shot's number follows `taken` earlier ones.
    void skipShots(int taken) { m_taken = taken; }

    // F12 until a screenshot shows the view centred on `centre`: the shot that the first frames or
    // a step under way give is followed by the next one. Empty when none did before the deadline.
    Screenshot shotCentredOn(const MapPosition& centre, Matches& last)
    {
        const auto deadline = std::chrono::steady_clock::now() + Deadline;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string name = "screenshot-" + std::to_string(++m_taken) + ".png";
            press(XK_F12);
            Screenshot shot;
            const std::string said = "demo: screenshot " + name + "\n";
            if (!until([&] { return count(m_client.output(), said) > 0; }) ||
                !until([&] { return (shot = read(name)).width > 0; }))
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
    // Reads the client's output (and that of the demo run's own processes) until `done` holds.
    bool until(const std::function<bool()>& done)
    {
        return m_run.until([&] {
            m_client.readFor(std::chrono::milliseconds(1));
            return done();
        });
    }

    Screenshot read(const std::string& name) const { return decodePng(readFile(m_shots / name)); }

    DemoRun& m_run;
    testing_support::SpawnedProcess& m_client;
    std::filesystem::path m_shots;
    Display* m_display;
    Window m_window;
    int m_taken = 0;
};

} // namespace

// The demo logs in by itself and shows the generated world around the player; the Up key walks one
// step north, which the server answers and the view follows, and a second press during that step
// walks on; when the server goes away and comes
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
    DemoWindow demo(run, run.client(), run.writeDir(), display, window);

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
    // A press while that step is under way is not lost: the next step follows once it is over.
    const MapPosition further{north.x, uint16_t(north.y - 1), DemoWorld::Floor};
    ASSERT_FALSE(DemoWorld::isWall(further.x, further.y));
    demo.press(XK_Up);
    ASSERT_TRUE(run.untilSaid(run.server(), "session 1: step north to " + place(further) + "\n")) << run.outputs();
    const Screenshot walked = demo.shotCentredOn(further, matches);
    ASSERT_GT(walked.width, 0) << matches.matching << " of " << matches.checked << " tiles\n" << run.outputs();
    EXPECT_LT(compare(walked, view, north).matching * 4, compare(walked, view, north).checked);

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

namespace {

// scripts/demo on this build, with the work directory and the data home of the test.
testing_support::SpawnedProcess startScript(const std::filesystem::path& run, const std::filesystem::path& home)
{
    const ScopedVariable build("QUILLMAR_DEMO_BUILD", QUILLMAR_BUILD_DIR);
    const ScopedVariable work("QUILLMAR_DEMO_DIR", run.string());
    const ScopedVariable data("XDG_DATA_HOME", home.string());
    return testing_support::SpawnedProcess("/bin/bash", {std::string(QUILLMAR_SOURCE_DIR) + "/scripts/demo"},
                                           run.parent_path());
}

} // namespace

// The script a newcomer runs, as CI runs it: it starts the server it built and the client, which
// shows the world; a second start is refused while the first runs; SIGTERM ends the client and the
// server; a server started by hand writes its own pid file, which stops it, and holds the next start
// back while it runs; screenshots outlive the next start.
TEST(X11DemoProgram, ScriptRunsTheBuiltServerRefusesASecondStartAndKeepsScreenshots)
{
    DemoRun run;
    testing_support::TempDir dir;
    const std::filesystem::path work = dir / "demo";
    const std::filesystem::path home = dir / "home";
    const std::filesystem::path shots = home / "quillmar" / ".demo";
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);

    std::string firstShot;
    size_t earlierShots = 0;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        testing_support::SpawnedProcess script = startScript(work, home);
        ASSERT_TRUE(run.until([&] {
            script.readFor(std::chrono::milliseconds(5));
            return count(script.output(), "demo: game start\n") == 1;
        })) << script.output();
        EXPECT_TRUE(count(script.output(), "Demo server running (pid ")) << script.output();
        const Window window = findWindow(display, "Quillmar demo");
        ASSERT_NE(window, 0u) << script.output();

        // The shots of the first start keep their files; the second start's numbers go on from them.
        DemoWindow demo(run, script, shots, display, window);
        demo.skipShots(int(earlierShots));
        Matches matches;
        const Screenshot shot = demo.shotCentredOn(DemoWorld::PlayerStart, matches);
        ASSERT_GT(shot.width, 0) << matches.matching << " of " << matches.checked << " tiles\n" << script.output();
        if (start == 1) {
            firstShot = readFile(shots / "screenshot-1.png");
            for (const auto& entry : std::filesystem::directory_iterator(shots))
                earlierShots += entry.path().filename().string().rfind("screenshot-", 0) == 0 ? 1 : 0;
        } else {
            EXPECT_EQ(readFile(shots / "screenshot-1.png"), firstShot);
        }

        if (start == 1) {
            testing_support::SpawnedProcess second = startScript(work, home);
            EXPECT_EQ(second.waitForExit(), 1) << second.output();
            EXPECT_EQ(second.output(), "scripts/demo: a demo is already running on " + work.string() +
                                           " (scripts/demo, pid " + std::to_string(script.pid()) +
                                           "); close its window first.\n");
            EXPECT_TRUE(std::filesystem::exists(work / "generated" / "login.txt")) << "the running demo's files stay";
        }
        ASSERT_TRUE(script.signal(SIGTERM));
        EXPECT_EQ(script.waitForExit(), 0) << script.output();
        EXPECT_FALSE(std::filesystem::exists(work / "server.pid")) << "the server stopped";
    }

    // The server by hand, as the README starts it: its pid file stops it, and while it runs the
    // script leaves its work directory alone.
    testing_support::SpawnedProcess server(QUILLMAR_DEMO_SERVER, {work.string()}, dir.path());
    ASSERT_TRUE(server.waitForOutput("listening on 127.0.0.1:")) << server.output();
    const std::string pid = std::to_string(server.pid());
    EXPECT_EQ(readFile(work / "server.pid"), pid + "\n");
    testing_support::SpawnedProcess refused = startScript(work, home);
    EXPECT_EQ(refused.waitForExit(), 1) << refused.output();
    EXPECT_EQ(refused.output(), "scripts/demo: a demo server (pid " + pid + ") still serves " + work.string() +
                                    "; stop it first: kill \"$(cat " + work.string() + "/server.pid)\"\n");
    testing_support::SpawnedProcess second(QUILLMAR_DEMO_SERVER, {work.string()}, dir.path());
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_EQ(second.output(),
              "another demo server (pid " + pid + ") serves " + work.string() + "; stop it first: kill " + pid + "\n");
    testing_support::SpawnedProcess stop("/bin/sh", {"-c", "kill \"$(cat demo/server.pid)\""}, dir.path());
    EXPECT_EQ(stop.waitForExit(), 0) << stop.output();
    EXPECT_EQ(server.waitForExit(), 0) << server.output();
    EXPECT_FALSE(std::filesystem::exists(work / "server.pid"));
    XCloseDisplay(display);
}
