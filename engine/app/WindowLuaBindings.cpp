/*
 * Publishes the window and the mouse cursor object to scripts as two singleton tables. Each
 * register function first registers its table name with g_lua, then pairs script names with C++
 * member functions and the address of the global they act on. No wrapper stands between, so the
 * member's own signature is what the binder receives. The two functions share no state but g_lua.
 */
#include "engine/app/WindowLuaBindings.h"

#include "engine/core/PlatformWindow.h"
#include "engine/resources/Mouse.h"
#include "engine/script/LuaBinder.h"

namespace windowbindings {

// The first nineteen go through the window's virtual slots, so they run the platform's own
// operations; the rest read the state every window shares.
void registerWindow()
{
    // The view points at a string literal, which lives for the whole program, so it stays valid
    // after this function returns.
    constexpr std::string_view table = "g_window";
    // A base-class pointer, so the bindings below can name PlatformWindow members whatever
    // concrete type g_window has; a pointer to a virtual member still dispatches on the object's
    // real type when called. The address is raw and extends no lifetime, so g_window has to
    // outlive the script calls.
    PlatformWindow* window = &g_window;
    g_lua.registerSingletonClass(table);
    // The string is the name scripts use, and the compiler does not check it against the member:
    // renaming the C++ member leaves scripts working, while changing the string breaks the scripts
    // that call it.
    g_lua.bindSingletonFunction(table, "move", &PlatformWindow::move, window);
    g_lua.bindSingletonFunction(table, "resize", &PlatformWindow::resize, window);
    g_lua.bindSingletonFunction(table, "show", &PlatformWindow::show, window);
    g_lua.bindSingletonFunction(table, "hide", &PlatformWindow::hide, window);
    g_lua.bindSingletonFunction(table, "poll", &PlatformWindow::poll, window);
    g_lua.bindSingletonFunction(table, "maximize", &PlatformWindow::maximize, window);
    g_lua.bindSingletonFunction(table, "restoreMouseCursor", &PlatformWindow::restoreMouseCursor, window);
    g_lua.bindSingletonFunction(table, "showMouse", &PlatformWindow::showMouse, window);
    g_lua.bindSingletonFunction(table, "hideMouse", &PlatformWindow::hideMouse, window);
    g_lua.bindSingletonFunction(table, "setTitle", &PlatformWindow::setTitle, window);
    g_lua.bindSingletonFunction(table, "setMouseCursor", &PlatformWindow::setMouseCursor, window);
    g_lua.bindSingletonFunction(table, "setMinimumSize", &PlatformWindow::setMinimumSize, window);
    g_lua.bindSingletonFunction(table, "setFullscreen", &PlatformWindow::setFullscreen, window);
    g_lua.bindSingletonFunction(table, "setVerticalSync", &PlatformWindow::setVerticalSync, window);
    g_lua.bindSingletonFunction(table, "setIcon", &PlatformWindow::setIcon, window);
    g_lua.bindSingletonFunction(table, "setClipboardText", &PlatformWindow::setClipboardText, window);
    g_lua.bindSingletonFunction(table, "getDisplaySize", &PlatformWindow::getDisplaySize, window);
    g_lua.bindSingletonFunction(table, "getClipboardText", &PlatformWindow::getClipboardText, window);
    g_lua.bindSingletonFunction(table, "getPlatformType", &PlatformWindow::getPlatformType, window);
    // The members outside the virtual group start here. getDisplaySize above belongs to that group
    // while this width and height do not, so a line moved across this point changes the count
    // given above the function.
    g_lua.bindSingletonFunction(table, "getDisplayWidth", &PlatformWindow::getDisplayWidth, window);
    g_lua.bindSingletonFunction(table, "getDisplayHeight", &PlatformWindow::getDisplayHeight, window);
    g_lua.bindSingletonFunction(table, "getUnmaximizedSize", &PlatformWindow::getUnmaximizedSize, window);
    g_lua.bindSingletonFunction(table, "getSize", &PlatformWindow::getSize, window);
    g_lua.bindSingletonFunction(table, "getWidth", &PlatformWindow::getWidth, window);
    g_lua.bindSingletonFunction(table, "getHeight", &PlatformWindow::getHeight, window);
    g_lua.bindSingletonFunction(table, "getUnmaximizedPos", &PlatformWindow::getUnmaximizedPos, window);
    g_lua.bindSingletonFunction(table, "getPosition", &PlatformWindow::getPosition, window);
    g_lua.bindSingletonFunction(table, "getX", &PlatformWindow::getX, window);
    g_lua.bindSingletonFunction(table, "getY", &PlatformWindow::getY, window);
    g_lua.bindSingletonFunction(table, "getMousePosition", &PlatformWindow::getMousePosition, window);
    g_lua.bindSingletonFunction(table, "getKeyboardModifiers", &PlatformWindow::getKeyboardModifiers, window);
    g_lua.bindSingletonFunction(table, "isKeyPressed", &PlatformWindow::isKeyPressed, window);
    g_lua.bindSingletonFunction(table, "isMouseButtonPressed", &PlatformWindow::isMouseButtonPressed, window);
    g_lua.bindSingletonFunction(table, "isVisible", &PlatformWindow::isVisible, window);
    g_lua.bindSingletonFunction(table, "isFullscreen", &PlatformWindow::isFullscreen, window);
    g_lua.bindSingletonFunction(table, "isMaximized", &PlatformWindow::isMaximized, window);
    g_lua.bindSingletonFunction(table, "hasFocus", &PlatformWindow::hasFocus, window);
    g_lua.bindSingletonFunction(table, "getDisplayDensity", &PlatformWindow::getDisplayDensity, window);
    g_lua.bindSingletonFunction(table, "setKeyDelay", &PlatformWindow::setKeyDelay, window);
}

// Needs no base pointer as the window does: the members are named on Mouse itself. g_mouse is
// passed by address, so it too has to outlive the script calls.
void registerMouse()
{
    constexpr std::string_view table = "g_mouse";
    // The bind calls repeat the table name, so a name here need not differ from one in "g_window".
    g_lua.registerSingletonClass(table);
    g_lua.bindSingletonFunction(table, "loadCursors", &Mouse::loadCursors, &g_mouse);
    g_lua.bindSingletonFunction(table, "addCursor", &Mouse::addCursor, &g_mouse);
    g_lua.bindSingletonFunction(table, "pushCursor", &Mouse::pushCursor, &g_mouse);
    g_lua.bindSingletonFunction(table, "popCursor", &Mouse::popCursor, &g_mouse);
    g_lua.bindSingletonFunction(table, "isCursorChanged", &Mouse::isCursorChanged, &g_mouse);
    g_lua.bindSingletonFunction(table, "isPressed", &Mouse::isPressed, &g_mouse);
}

} // namespace windowbindings
