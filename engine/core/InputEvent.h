#pragma once

#include "engine/core/Const.h"
#include "engine/core/Point.h"

#include <cstdint>
#include <string>

// The record the window hands to its input callback. The window reuses one record per thread
// for every event it makes; a callee that keeps an event copies it.
struct InputEvent
{
    // Starts a new event of `eventType`: every field but the modifiers and the mouse position,
    // which describe the window's current state, goes back to its empty value.
    void reset(Fw::InputEventType eventType = Fw::InputEventType::None)
    {
        type = eventType;
        wheelDirection = Fw::MouseWheelDirection::None;
        mouseButton = Fw::MouseButton::None;
        keyCode = Fw::Key::Unknown;
        keyText.clear();
        mouseMoved = Point();
        autoRepeatTicks = 0;
    }

    Fw::InputEventType type = Fw::InputEventType::None;
    Fw::MouseWheelDirection wheelDirection = Fw::MouseWheelDirection::None;
    Fw::MouseButton mouseButton = Fw::MouseButton::None;
    Fw::Key keyCode = Fw::Key::Unknown;
    std::string keyText;
    int32_t keyboardModifiers = 0;
    Point mousePos;
    Point mouseMoved;
    int32_t autoRepeatTicks = 0;
};
