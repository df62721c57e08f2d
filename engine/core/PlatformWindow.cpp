/*
 * Turns raw key, pointer and button reports into tracked state and into input events for one
 * installed handler. State is updated before the handler runs, except that a released button's bit
 * is cleared by a later dispatcher event. A key's life runs through pressKey, repeatHeldKeys and
 * processKeyUp, which share its record in m_keys and one reused event, while mouse buttons and the
 * wheel fill a separate event. Cursor images come from a process-wide loader and are checked
 * before the concrete window receives them.
 */
#include "engine/core/PlatformWindow.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformKeyMap.h"




namespace {

constexpr int FirstKeypadKey = static_cast<int>(Fw::Key::KeypadInsert);
constexpr int LastKeypadKey = static_cast<int>(Fw::Key::KeypadPageUp);

PlatformWindow::ImageLoader& imageLoader()
{
    // Being local to the function, the loader is built on first use, so it can be installed or
    // asked for at any point of start-up.
    static PlatformWindow::ImageLoader loader;
    return loader;
}

// The button's numeric value is the shift count, so it must stay below 32.
uint32_t buttonBit(Fw::MouseButton button) { return 1u << static_cast<uint32_t>(button); }

// Answers false and leaves `modifier` unset for other keys, so callers may read it only after
// true.
bool modifierOf(Fw::Key key, Fw::KeyboardModifier& modifier)
{
    switch (key) {
        case Fw::Key::Ctrl: modifier = Fw::KeyboardModifier::Ctrl; return true;
        case Fw::Key::Alt: modifier = Fw::KeyboardModifier::Alt; return true;
        case Fw::Key::Shift: modifier = Fw::KeyboardModifier::Shift; return true;
        default: return false;
    }
}

} // namespace

PlatformWindow::PlatformWindow() : m_keyMap(std::make_unique<PlatformKeyMap>()) { m_repeatTimer.restart(); }

// Defined here, where PlatformKeyMap is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
PlatformWindow::~PlatformWindow() = default;

Point PlatformWindow::getMousePosition() const
{
    const uint64_t packed = m_mousePosition.load(std::memory_order_relaxed);
    return {static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)), static_cast<int32_t>(static_cast<uint32_t>(packed))};
}

void PlatformWindow::storeMousePosition(const Point& position)
{
    // Each half goes through uint32_t first, because a negative y widened directly would fill the
    // upper half with ones and destroy x. For example, (-1, 5) packs to 0xFFFFFFFF00000005 and
    // unpacks to the same pair.
    const uint64_t packed = static_cast<uint64_t>(static_cast<uint32_t>(position.x)) << 32 | static_cast<uint32_t>(position.y);
    m_mousePosition.store(packed, std::memory_order_relaxed);
}

// pressKey never marks Ctrl, Alt or Shift as held, so their state has to be read from
// getKeyboardModifiers. A key outside the table, including a negative one turned huge by the cast,
// answers false.
bool PlatformWindow::isKeyPressed(Fw::Key key) const
{
    const auto index = static_cast<size_t>(key);
    return index < m_keys.size() && m_keys[index].held;
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    const uint32_t buttons = m_mouseButtons.load(std::memory_order_relaxed);
    // None asks whether any button at all is down.
    if (button == Fw::MouseButton::None)
        return buttons != 0;
    return (buttons & buttonBit(button)) != 0;
}

void PlatformWindow::setKeyDelay(Fw::Key key, uint8_t delay)
{
    const auto index = static_cast<size_t>(key);
    if (index < m_keys.size())
        m_keys[index].delay = delay;
}

void PlatformWindow::setMaximumSize(const Size& maximumSize)
{
    m_maximumWidth.store(maximumSize.width(), std::memory_order_relaxed);
    m_maximumHeight.store(maximumSize.height(), std::memory_order_relaxed);
}

Size PlatformWindow::getMaximumSize() const
{
    return Size(m_maximumWidth.load(std::memory_order_relaxed), m_maximumHeight.load(std::memory_order_relaxed));
}

void PlatformWindow::changeDisplayDensity(float density)
{
    const float current = m_displayDensity.load(std::memory_order_relaxed);
    // A NaN never equals anything, so it always counts as a change.
    if (current == density)
        return;
    // Stored before the hook runs, so an override that reads getDisplayDensity gets the new value.
    m_displayDensity.store(density, std::memory_order_relaxed);
    onDisplayDensityChanged(density);
}

Fw::Key PlatformWindow::translateKey(int platformCode) const
{
    const auto it = m_keyMap->keys.find(platformCode);
    return it == m_keyMap->keys.end() ? Fw::Key::Unknown : it->second;
}

void PlatformWindow::setModifier(Fw::KeyboardModifier modifier, bool on)
{
    // The modifier's value is used directly as a bit mask; the atomic or/and changes that bit and
    // leaves the other modifiers alone.
    const auto bit = static_cast<int32_t>(modifier);
    if (on)
        m_keyboardModifiers.fetch_or(bit, std::memory_order_relaxed);
    else
        m_keyboardModifiers.fetch_and(~bit, std::memory_order_relaxed);
}

void PlatformWindow::fireInput(InputEvent& event)
{
    // Stamped at delivery, so callers must update modifiers and pointer position before calling.
    // The handler is not tested here: calling an empty std::function throws, so each caller checks
    // it first.
    event.keyboardModifiers = getKeyboardModifiers();
    event.mousePos = getMousePosition();
    m_onInputEvent(event);
}

// Modifiers only change their bit and raise no event. Another key raises KeyDown and then KeyPress
// on its first press; further presses while it is held are ignored, since repeats come from
// repeatHeldKeys.
void PlatformWindow::pressKey(Fw::Key key)
{
    if (key == Fw::Key::Unknown)
        return;
    Fw::KeyboardModifier modifier;
    if (modifierOf(key, modifier)) {
        setModifier(modifier, true);
        return;
    }
    KeyRecord& record = m_keys[static_cast<size_t>(key)];
    if (record.held)
        return;

    // Recorded before the handler check, so key state is tracked even with no handler installed.
    record.held = true;
    record.lastPressTicks = -1;
    m_inputEvent.reset(Fw::InputEventType::KeyDown);
    m_inputEvent.keyCode = key;
    if (!m_onInputEvent)
        return;
    fireInput(m_inputEvent);

    m_inputEvent.reset(Fw::InputEventType::KeyPress);
    m_inputEvent.keyCode = key;
    // Both times start at this press: the last one spaces the repeats, the first one measures how
    // long the key has been held.
    record.lastPressTicks = record.firstPressTicks = g_clock.millis();
    fireInput(m_inputEvent);
}

void PlatformWindow::processKeyUp(Fw::Key key)
{
    if (key == Fw::Key::Unknown)
        return;
    Fw::KeyboardModifier modifier;
    if (modifierOf(key, modifier)) {
        setModifier(modifier, false);
        return;
    }
    // The nested calls fill the same m_inputEvent, so they have to finish before NumLock's own
    // KeyUp is built below.
    if (key == Fw::Key::NumLock) {
        // The keypad's navigation keys exist only while NumLock is off; turning it on ends them.
        for (int k = FirstKeypadKey; k <= LastKeypadKey; ++k) {
            if (m_keys[static_cast<size_t>(k)].held)
                processKeyUp(static_cast<Fw::Key>(k));
        }
    }
    KeyRecord& record = m_keys[static_cast<size_t>(key)];
    // A release without a recorded press raises nothing, so KeyUp events stay paired with presses.
    if (!record.held)
        return;
    record.held = false;
    if (!m_onInputEvent)
        return;
    m_inputEvent.reset(Fw::InputEventType::KeyUp);
    m_inputEvent.keyCode = key;
    fireInput(m_inputEvent);
}

void PlatformWindow::releaseAllKeys()
{
    for (int k = 0; k < Fw::KeyCount; ++k) {
        if (m_keys[static_cast<size_t>(k)].held)
            processKeyUp(static_cast<Fw::Key>(k));
    }
    // Cleared after the loop so that the KeyUp events above still carry the modifiers that were
    // down. The loop cannot clear them itself, as modifier keys are never marked held.
    m_keyboardModifiers.store(0, std::memory_order_relaxed);
    m_mouseButtons.store(0, std::memory_order_relaxed);
}

void PlatformWindow::repeatHeldKeys()
{
    // Limits the scan of the whole key table to once per two timer ticks, however often the window
    // polls.
    if (m_repeatTimer.ticksElapsed() < 2)
        return;
    m_repeatTimer.restart();
    const int64_t now = g_clock.millis();
    for (int k = 0; k < Fw::KeyCount; ++k) {
        KeyRecord& record = m_keys[static_cast<size_t>(k)];
        // With the default delay of 30, a key pressed at 1000 is skipped at 1029 and repeats at
        // 1030 with autoRepeatTicks 30; its next repeat is due at 1060 or later.
        if (!record.held || now - record.lastPressTicks < record.delay)
            continue;
        if (m_onInputEvent) {
            m_inputEvent.reset(Fw::InputEventType::KeyPress);
            m_inputEvent.keyCode = static_cast<Fw::Key>(k);
            m_inputEvent.autoRepeatTicks = static_cast<int32_t>(now - record.firstPressTicks);
            fireInput(m_inputEvent);
        }
        record.lastPressTicks = now;
    }
}

void PlatformWindow::processKeyText(std::string_view text)
{
    if (text.empty() || !m_onInputEvent)
        return;
    m_inputEvent.reset(Fw::InputEventType::KeyText);
    m_inputEvent.keyText.assign(text);
    fireInput(m_inputEvent);
}

void PlatformWindow::processMouseMove(int windowX, int windowY)
{
    const float density = getDisplayDensity();
    // Window coordinates are divided by the density and truncated toward zero: 101 at density 2
    // gives 50.
    const Point position(static_cast<int>(static_cast<float>(windowX) / density),
                         static_cast<int>(static_cast<float>(windowY) / density));
    m_inputEvent.reset(Fw::InputEventType::MouseMove);
    // The movement is taken against the previous position, so it must be computed before the new
    // one is stored; fireInput then reads the new one for mousePos.
    m_inputEvent.mouseMoved = position - getMousePosition();
    storeMousePosition(position);
    if (m_onInputEvent)
        fireInput(m_inputEvent);
}

void PlatformWindow::processMousePress(Fw::MouseButton button)
{
    // Set before the handler runs, so a callback asking isMouseButtonPressed already sees the
    // button down.
    m_mouseButtons.fetch_or(buttonBit(button), std::memory_order_relaxed);
    m_mouseButtonEvent.reset(Fw::InputEventType::MousePress);
    m_mouseButtonEvent.mouseButton = button;
    if (m_onInputEvent)
        fireInput(m_mouseButtonEvent);
}

void PlatformWindow::processMouseRelease(Fw::MouseButton button)
{
    // The bit is cleared by a later event, so a callback that queues the release on the same
    // dispatcher runs it after the button reads up, while one that runs it at once still sees
    // the button down.
    g_dispatcher.addEvent([this, button] { m_mouseButtons.fetch_and(~buttonBit(button), std::memory_order_relaxed); });
    m_mouseButtonEvent.reset(Fw::InputEventType::MouseRelease);
    m_mouseButtonEvent.mouseButton = button;
    if (m_onInputEvent)
        fireInput(m_mouseButtonEvent);
}

void PlatformWindow::processMouseWheel(Fw::MouseWheelDirection direction)
{
    m_mouseButtonEvent.reset(Fw::InputEventType::MouseWheel);
    m_mouseButtonEvent.wheelDirection = direction;
    // A wheel step is reported with the middle button, but m_mouseButtons is untouched, so the
    // button does not read as pressed.
    m_mouseButtonEvent.mouseButton = Fw::MouseButton::Middle;
    if (m_onInputEvent)
        fireInput(m_mouseButtonEvent);
}

void PlatformWindow::fireResize()
{
    if (m_onResize)
        m_onResize(m_size);
}

void PlatformWindow::fireClose()
{
    if (m_onClose)
        m_onClose();
}

void PlatformWindow::setImageLoader(ImageLoader loader) { imageLoader() = std::move(loader); }

std::optional<WindowImage> PlatformWindow::loadImage(const std::string& file)
{
    const ImageLoader& loader = imageLoader();
    // Until a loader is installed every load answers nothing, which loadMouseCursor handles like
    // an unreadable file.
    if (!loader)
        return std::nullopt;
    return loader(file);
}

// Answers -1 when the image cannot be loaded, lacks 4 channels or is not 32x32;
// internalLoadMouseCursor relies on these checks having passed.
int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    const std::optional<WindowImage> image = loadImage(file);
    if (!image) {
        g_logger.traceError("unable to load cursor image file {}", file);
        return -1;
    }
    if (image->channels != 4) {
        g_logger.error("the cursor image must have 4 channels");
        return -1;
    }
    if (image->width != 32 || image->height != 32) {
        g_logger.error("the cursor image must have 32x32 dimension");
        return -1;
    }
    return internalLoadMouseCursor(*image, hotSpot);
}
