/*
 * Builds the table that turns X11 keysyms into Fw::Key values and hands it to the caller by value.
 * Character ranges whose codes carry over go in first, then the lower-case letters, then the named
 * keys. Every insert uses emplace, which keeps an existing entry, so an earlier pass would win if
 * a keysym came up twice.
 */
#include "engine/core/X11KeyMap.h"

#include <X11/keysym.h>

#include <utility>

namespace {

// Several keysyms may share a key: left and right modifiers merge, and keypad digits become the
// plain digits. The keypad's navigation keysyms keep keys of their own, except XK_KP_Delete, which
// joins Delete.
constexpr std::pair<int, Fw::Key> NamedKeys[] = {
    {XK_Escape, Fw::Key::Escape},
    {XK_Tab, Fw::Key::Tab},
    {XK_BackSpace, Fw::Key::Backspace},
    {XK_Return, Fw::Key::Enter},
    {XK_KP_Enter, Fw::Key::Enter},
    {XK_Insert, Fw::Key::Insert},
    {XK_Delete, Fw::Key::Delete},
    {XK_KP_Delete, Fw::Key::Delete},
    {XK_Pause, Fw::Key::Pause},
    {XK_Print, Fw::Key::PrintScreen},
    {XK_Home, Fw::Key::Home},
    {XK_End, Fw::Key::End},
    {XK_Prior, Fw::Key::PageUp},
    {XK_Next, Fw::Key::PageDown},
    {XK_Up, Fw::Key::Up},
    {XK_Down, Fw::Key::Down},
    {XK_Left, Fw::Key::Left},
    {XK_Right, Fw::Key::Right},
    {XK_Num_Lock, Fw::Key::NumLock},
    {XK_Scroll_Lock, Fw::Key::ScrollLock},
    {XK_Caps_Lock, Fw::Key::CapsLock},
    {XK_Control_L, Fw::Key::Ctrl},
    {XK_Control_R, Fw::Key::Ctrl},
    {XK_Shift_L, Fw::Key::Shift},
    {XK_Shift_R, Fw::Key::Shift},
    {XK_Alt_L, Fw::Key::Alt},
    {XK_Alt_R, Fw::Key::Alt},
    {XK_Meta_L, Fw::Key::Meta},
    {XK_Meta_R, Fw::Key::Meta},
    {XK_Menu, Fw::Key::Menu},
    {XK_KP_0, Fw::Key::Digit0},
    {XK_KP_1, Fw::Key::Digit1},
    {XK_KP_2, Fw::Key::Digit2},
    {XK_KP_3, Fw::Key::Digit3},
    {XK_KP_4, Fw::Key::Digit4},
    {XK_KP_5, Fw::Key::Digit5},
    {XK_KP_6, Fw::Key::Digit6},
    {XK_KP_7, Fw::Key::Digit7},
    {XK_KP_8, Fw::Key::Digit8},
    {XK_KP_9, Fw::Key::Digit9},
    {XK_F1, Fw::Key::F1},
    {XK_F2, Fw::Key::F2},
    {XK_F3, Fw::Key::F3},
    {XK_F4, Fw::Key::F4},
    {XK_F5, Fw::Key::F5},
    {XK_F6, Fw::Key::F6},
    {XK_F7, Fw::Key::F7},
    {XK_F8, Fw::Key::F8},
    {XK_F9, Fw::Key::F9},
    {XK_F10, Fw::Key::F10},
    {XK_F11, Fw::Key::F11},
    {XK_F12, Fw::Key::F12},
    {XK_KP_Insert, Fw::Key::KeypadInsert},
    {XK_KP_End, Fw::Key::KeypadEnd},
    {XK_KP_Down, Fw::Key::KeypadDown},
    {XK_KP_Next, Fw::Key::KeypadPageDown},
    {XK_KP_Left, Fw::Key::KeypadLeft},
    {XK_KP_Begin, Fw::Key::KeypadBegin},
    {XK_KP_Right, Fw::Key::KeypadRight},
    {XK_KP_Home, Fw::Key::KeypadHome},
    {XK_KP_Up, Fw::Key::KeypadUp},
    {XK_KP_Prior, Fw::Key::KeypadPageUp},
};

// Both ends are included. The cast holds only where the key's value equals the keysym.
void addSameCode(absl::flat_hash_map<int, Fw::Key>& map, int first, int last)
{
    for (int keysym = first; keysym <= last; ++keysym)
        map.emplace(keysym, static_cast<Fw::Key>(keysym));
}

} // namespace

absl::flat_hash_map<int, Fw::Key> makeX11KeyMap()
{
    absl::flat_hash_map<int, Fw::Key> map;
    // The 69 is 33 keysyms from space to at, 6 from bracketleft to grave, 4 from braceleft to
    // asciitilde, and 26 letters.
    map.reserve(std::size(NamedKeys) + 69);
    // Latin-1 printable keysyms equal their character codes, as do the keys.
    addSameCode(map, XK_space, XK_at);
    // Starting after the capitals leaves XK_A to XK_Z without entries.
    addSameCode(map, XK_bracketleft, XK_grave);
    addSameCode(map, XK_braceleft, XK_asciitilde);
    // Needs the letter keys to be consecutive: XK_c lands two after Fw::Key::A.
    for (int keysym = XK_a; keysym <= XK_z; ++keysym)
        map.emplace(keysym, static_cast<Fw::Key>(keysym - XK_a + static_cast<int>(Fw::Key::A)));
    for (const auto& [keysym, key] : NamedKeys)
        map.emplace(keysym, key);
    return map;
}
