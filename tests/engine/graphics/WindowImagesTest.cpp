/*
 * Follows images from PNG files through the installed loader to the X server, where they end up as
 * the window icon and as cursors. Each test writes its files into a temporary directory that
 * PhysFS serves as its root, calls the window or the mouse, and pumps window events until a second
 * X connection sees the result. The second connection matters because it reports what the server
 * holds and not what the window believes. Errors are counted from a marker line logged at the end
 * of the setup.
 */
#include "engine/graphics/WindowImages.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/Point.h"
#include "engine/core/X11Window.h"
#include "engine/graphics/Image.h"
#include "engine/resources/Mouse.h"
#include "tests/engine/core/WindowPump.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Colours are written as 0xAARRGGBB, the order used by the icon property and by cursor images
// alike.
constexpr uint32_t Black = 0xFF000000;
constexpr uint32_t White = 0xFFFFFFFF;
constexpr uint32_t Clear = 0x00000000;
constexpr const char* Marker = "-- window images test mark --";

// The error lines logged since the last mark.
std::vector<std::string> errorsSinceMark()
{
    std::vector<std::string> errors;
    for (const testing_support::CapturedLine& line : testing_support::loggedLines(g_logger)) {
        // Starting over at each marker leaves only the errors after the last one, so those logged
        // during setup don't count.
        if (line.line == Marker)
            errors.clear();
        else if (line.level == Fw::LogLevel::Error)
            errors.push_back(line.line);
    }
    return errors;
}

// What the server shows as the pointer's cursor.
struct ShownCursor
{
    int width = 0, height = 0, hotX = 0, hotY = 0;
    // Tells cursors apart even when they look alike; sameShape leaves it out because a cursor
    // described by hand has no serial from the server.
    unsigned long serial = 0;
    std::vector<uint32_t> argb;

    bool sameShape(const ShownCursor& other) const
    {
        return width == other.width && height == other.height && hotX == other.hotX && hotY == other.hotY &&
               argb == other.argb;
    }
};

// A shown window under the virtual X server with the graphics layer's image loader installed,
// files read from a temporary directory, and a second client of the server that looks at the
// window's properties and at the cursor under the pointer.
class X11WindowImagesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window tests run under the X server of scripts/test";
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(PHYSFS_setWriteDir(m_dir.path().c_str()));
        // The directory is both the write target and the root for reading, so a file saved as
        // "icon.png" is found again as "/icon.png".
        ASSERT_TRUE(PHYSFS_mount(m_dir.path().c_str(), "/", 1));
        windowimages::installLoader();
        // An earlier test in the same process may have set up the dispatcher already, and then it
        // is kept.
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        window.init();
        window.show();
        client = XOpenDisplay(nullptr);
        ASSERT_NE(client, nullptr);
        // Showing a window takes effect only after the server's events are handled, so the tests
        // start once it is visible.
        ASSERT_TRUE(pumpUntil([&] { return window.isVisible(); }));
        g_logger.info(Marker);
    }

    void TearDown() override
    {
        // Still null when a failed assertion ended the setup early, since the teardown runs in
        // that case too.
        if (client)
            XCloseDisplay(client);
        window.terminate();
        // Runs what is still queued while the image loader and PhysFS are in place; both go away
        // just below.
        g_dispatcher.poll();
        PlatformWindow::setImageLoader(nullptr);
        PHYSFS_deinit();
    }

    bool pumpUntil(const std::function<bool()>& done) { return pumpWindowUntil(window, done); }

    // Writes a PNG of the given ARGB pixels, rows top first.
    void writeImage(const std::string& file, int width, int height, const std::vector<uint32_t>& argb)
    {
        Image image(Size(width, height));
        std::vector<uint8_t>& rgba = image.getPixels();
        // Reorders each pixel into R, G, B, A bytes: 0x80405060 becomes 40 50 60 80. The list must
        // not hold more than width times height pixels, as the loop follows its length.
        for (size_t i = 0; i < argb.size(); ++i) {
            rgba[i * 4 + 0] = uint8_t(argb[i] >> 16);
            rgba[i * 4 + 1] = uint8_t(argb[i] >> 8);
            rgba[i * 4 + 2] = uint8_t(argb[i]);
            rgba[i * 4 + 3] = uint8_t(argb[i] >> 24);
        }
        image.savePNG(file);
    }

    ShownCursor shownCursor()
    {
        ShownCursor shown;
        XFixesCursorImage* image = XFixesGetCursorImage(client);
        // The empty result of 0x0 matches none of the expected shapes, so a pumping caller simply
        // tries again.
        if (!image)
            return shown;
        shown = {image->width, image->height, image->xhot, image->yhot, image->cursor_serial, {}};
        // Each pixel arrives in an unsigned long, which may be 64 bits wide, with the colour in
        // its low 32 bits. They are copied out here because XFree releases the pixels together
        // with the image.
        for (int i = 0; i < image->width * image->height; ++i)
            shown.argb.push_back(static_cast<uint32_t>(image->pixels[i]));
        XFree(image);
        return shown;
    }

    testing_support::TempDir m_dir;
    X11Window window;
    Display* client = nullptr;
};

} // namespace

TEST_F(X11WindowImagesTest, IconIsReadThroughTheImageLoader)
{
    // The pixels include partial alpha with colour beneath it, such as 0x01020304. It must arrive
    // unchanged, which it would not if colours were multiplied by alpha.
    writeImage("icon.png", 3, 2, {0xFF102030, 0x80405060, 0x00000000, 0xFFFFFFFF, 0x01020304, 0xFF000000});
    window.setIcon("icon");
    // Fails on a missing file and must leave the icon set before it in place.
    window.setIcon("/nothing");

    const Atom icon = XInternAtom(client, "_NET_WM_ICON", False);
    std::vector<unsigned long> items;
    ASSERT_TRUE(pumpUntil([&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A property not set yet reads as success with a count of 0, so items stays empty and the
        // pump goes round again. It stops at the first filled read, so items are never added
        // twice. The limit of 64 is ample for the 8 expected here.
        if (XGetWindowProperty(client, window.windowId(), icon, 0, 64, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) != Success)
            return false;
        // Items of format 32 arrive as longs, sign-extended from their 32 bits.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            items.push_back(values[i] & 0xFFFFFFFFul);
        XFree(data);
        return !items.empty();
    }));
    // Width and height come first, then the pixels row by row from the top.
    EXPECT_EQ(items, (std::vector<unsigned long>{3, 2, 0xFF102030, 0x80405060, 0x00000000, 0xFFFFFFFF, 0x01020304,
                                                 0xFF000000}));

    const std::vector<std::string> errors = errorsSinceMark();
    // One failed call logs twice, first the loader and then the window. Only the start of each
    // line is compared, as the loader's reason follows the colon.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("ERROR: unable to load image '/nothing.png': ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("ERROR: unable to load icon file /nothing", 0), 0u) << errors[1];
}

// The cursor files load their images through the loader and the window makes server cursors of
// them; the pointer over the window shows the top of the stack, and the default once it is empty.
TEST_F(X11WindowImagesTest, CursorsLoadPushAndPopOnTheServer)
{
    int major = 0, minor = 0;
    // The cursor under the pointer can be read only through this extension. The two numbers it
    // fills in are not used.
    ASSERT_TRUE(XFixesQueryExtension(client, &major, &minor));
    std::filesystem::create_directories(m_dir / "cursors");
    std::vector<uint32_t> arrow(32 * 32, Clear);
    std::vector<uint32_t> hand(32 * 32, Clear);
    for (int i = 0; i < 32 * 32; ++i) {
        const int x = i % 32, y = i / 32;
        // Draws a triangle with a black left edge and diagonal and a white inside: in row 3,
        // column 1 is white, column 3 black and column 5 clear.
        if (x <= y)
            arrow[size_t(i)] = x == y || x == 0 ? Black : White;
        // A block over columns 8 to 23 from row 8 down, with every fourth row black, so it can't
        // be mistaken for the arrow.
        if (x >= 8 && x < 24 && y >= 8)
            hand[size_t(i)] = y % 4 == 0 ? Black : White;
    }
    // A half-transparent pixel is neither foreground nor background: it is left out.
    arrow[size_t(32 * 20 + 5)] = 0x80000000;
    writeImage("cursors/arrow.png", 32, 32, arrow);
    writeImage("cursors/hand.png", 32, 32, hand);
    // Has the wrong size on purpose. It is listed between the other two, which shows that one bad
    // cursor doesn't stop the next from loading.
    writeImage("cursors/small.png", 16, 16, std::vector<uint32_t>(16 * 16, Black));
    m_dir.write("cursors/cursors.qmml", "Cursors\n"
                                        "  arrow\n"
                                        "    image: arrow.png\n"
                                        "    hot-spot: 0 0\n"
                                        "  small\n"
                                        "    image: small.png\n"
                                        "    hot-spot: 0 0\n"
                                        "  hand\n"
                                        "    image: hand.png\n"
                                        "    hot-spot: 15 9\n");

    Mouse mouse(window);
    mouse.loadCursors("/cursors/cursors");
    EXPECT_EQ(errorsSinceMark(), (std::vector<std::string>{"ERROR: the cursor image must have 32x32 dimension",
                                                           "ERROR: unable to load cursor small"}));

    // The server reports the cursor of the window under the pointer, so the pointer has to be
    // inside this one.
    XWarpPointer(client, 0, window.windowId(), 0, 0, 0, 0, 100, 100);
    XSync(client, False);
    const ShownCursor standard = shownCursor();
    // The file is already written and loaded, so this changes only the expected shape, where the
    // half-transparent pixel is missing.
    arrow[size_t(32 * 20 + 5)] = Clear;
    const ShownCursor arrowShape{32, 32, 0, 0, 0, arrow};
    const ShownCursor handShape{32, 32, 15, 9, 0, hand};
    // If the default already looked like the arrow, the first check below would pass without any
    // push.
    ASSERT_FALSE(standard.sameShape(arrowShape));

    ASSERT_TRUE(mouse.pushCursor("arrow"));
    EXPECT_TRUE(pumpUntil([&] { return shownCursor().sameShape(arrowShape); }));
    ASSERT_TRUE(mouse.pushCursor("hand"));
    EXPECT_TRUE(pumpUntil([&] { return shownCursor().sameShape(handShape); }));
    // Removes an entry from beneath the top one, so the hand must stay.
    mouse.popCursor("arrow");
    EXPECT_TRUE(pumpUntil([&] { return shownCursor().sameShape(handShape); }));
    EXPECT_TRUE(mouse.isCursorChanged());
    mouse.popCursor("hand");
    // Comparing serials proves that the very same default cursor is back, and not merely one that
    // looks like it.
    EXPECT_TRUE(pumpUntil([&] { return shownCursor().serial == standard.serial; }));
    EXPECT_FALSE(mouse.isCursorChanged());
    // X reports errors some time after the request that caused them, so the whole log is searched
    // at the end.
    for (const std::string& line : testing_support::loggedTexts(g_logger))
        EXPECT_EQ(line.find("X11 Error"), std::string::npos) << line;
}
