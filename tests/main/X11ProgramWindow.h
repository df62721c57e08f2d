#pragma once

// Looking up the program's window from a whole-program test, over a display connection of the
// test's own.
#include <X11/Xlib.h>

#include <string>

namespace program_test {

// The top-level window of the display whose name is `title`, or 0.
inline Window findWindow(Display* display, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// A window that went away between the look-up and a request is the program's failure to report,
// not a reason for Xlib to end the test.
inline int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// A connection to the test's display with X errors ignored; null when there is none.
inline Display* openDisplay()
{
    XSetErrorHandler(ignoreXErrors);
    return XOpenDisplay(nullptr);
}

} // namespace program_test
