#pragma once

#include <cstdint>

// Enumerations of the framework, shared by every subsystem and published to scripts by value.
namespace Fw {

// Severity of a log message. One byte; scripts pass it as a plain integer.
enum class LogLevel : uint8_t
{
    Fine = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Fatal = 5,
};

// Kind of an input event handed to the window's input callback.
enum class InputEventType : uint8_t
{
    None = 0,
    KeyText = 1,
    KeyDown = 2,
    KeyPress = 3,
    KeyUp = 4,
    MousePress = 5,
    MouseRelease = 6,
    MouseMove = 7,
    MouseWheel = 8,
};

enum class MouseButton : uint8_t
{
    None = 0,
    Left = 1,
    Right = 2,
    Middle = 3,
};

enum class MouseWheelDirection : uint8_t
{
    None = 0,
    Up = 1,
    Down = 2,
};

// Bits of the keyboard modifier set.
enum class KeyboardModifier : int32_t
{
    Ctrl = 1,
    Alt = 2,
    Shift = 4,
};

// A key of the keyboard, independent of the platform. Printable punctuation keys take the ASCII
// code of their character (33 to 47, 58 to 64, 91 to 96, 123 to 126) and have no name here.
enum class Key : uint8_t
{
    Unknown = 0,
    Escape = 1,
    Tab = 2,
    Backspace = 3,
    Enter = 5,
    Insert = 6,
    Delete = 7,
    Pause = 8,
    PrintScreen = 9,
    Home = 10,
    End = 11,
    PageUp = 12,
    PageDown = 13,
    Up = 14,
    Down = 15,
    Left = 16,
    Right = 17,
    NumLock = 18,
    ScrollLock = 19,
    CapsLock = 20,
    Ctrl = 21,
    Shift = 22,
    Alt = 23,
    Meta = 25,
    Menu = 26,
    Space = 32,
    Digit0 = 48, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1 = 128, F2, F3, F4, F5,
    F6 = 134, F7, F8, F9, F10, F11, F12,
    KeypadInsert = 141,
    KeypadEnd = 142,
    KeypadDown = 143,
    KeypadPageDown = 144,
    KeypadLeft = 145,
    KeypadBegin = 146,
    KeypadRight = 147,
    KeypadHome = 148,
    KeypadUp = 149,
    KeypadPageUp = 150,
};

// Every table indexed by key has this many entries.
inline constexpr int KeyCount = 151;

// Where content sits inside a rectangle. Left and Top are the defaults; where both horizontal or
// both vertical bits are set, Right and Bottom win.
enum class AlignmentFlag : int32_t
{
    None = 0,
    Left = 1,
    Right = 2,
    Top = 4,
    Bottom = 8,
    HorizontalCenter = 16,
    VerticalCenter = 32,
    TopLeft = Top | Left,
    TopRight = Top | Right,
    BottomLeft = Bottom | Left,
    BottomRight = Bottom | Right,
    LeftCenter = Left | VerticalCenter,
    RightCenter = Right | VerticalCenter,
    TopCenter = Top | HorizontalCenter,
    BottomCenter = Bottom | HorizontalCenter,
    Center = HorizontalCenter | VerticalCenter,
};

constexpr AlignmentFlag operator|(AlignmentFlag a, AlignmentFlag b)
{
    return static_cast<AlignmentFlag>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}

// Whether any bit of `bits` is set in `align`.
constexpr bool hasAlignment(AlignmentFlag align, AlignmentFlag bits)
{
    return (static_cast<int32_t>(align) & static_cast<int32_t>(bits)) != 0;
}

} // namespace Fw
