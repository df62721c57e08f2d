// The floor of a first shown frame: opens a window with the kind of visual the client asks for
// (double-buffered 8-bit RGBA through a framebuffer configuration), clears it to one colour, swaps
// once and waits to be killed. The first-frame benchmark times it beside the client.
// Usage: glx_floor_probe <window title> <red> <green> <blue>  (each 0-255)

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <title> <red> <green> <blue>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const int wanted[] = {GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                          GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, wanted, &count);
    if (!configs || count == 0)
        return 1;
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
    XFree(configs);
    if (!visual)
        return 1;
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (!context)
        return 1;
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    attributes.event_mask = StructureNotifyMask;
    const Window window = XCreateWindow(display, root, 0, 0, 600, 480, 0, visual->depth, InputOutput, visual->visual,
                                        CWBorderPixel | CWEventMask | CWColormap, &attributes);
    XStoreName(display, window, argv[1]);
    XMapWindow(display, window);
    glXMakeCurrent(display, window, context);
    glClearColor(float(std::atoi(argv[2])) / 255.0f, float(std::atoi(argv[3])) / 255.0f,
                 float(std::atoi(argv[4])) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(display, window);
    XFlush(display);
    for (;;)
        pause();
}
