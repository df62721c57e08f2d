#pragma once

// The script face of the window and the mouse cursors: the singleton tables "g_window" and
// "g_mouse". The application's script registration calls each once, on the main thread, after
// the script state exists, at its place in the registration order.
namespace windowbindings {

void registerWindow();
void registerMouse();

} // namespace windowbindings
