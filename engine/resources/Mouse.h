#pragma once

#include "engine/core/Const.h"
#include "engine/core/declarations.h"

#include <deque>
#include <memory>
#include <string>

// The registry of named mouse cursors (g_mouse): scripts load cursor definition files or add
// single cursors, then push and pop them by name; the top of the stack is the cursor the window
// shows, and an empty stack shows the platform's default. The window makes and owns the platform
// cursors; this keeps only names and ids. Used by one thread at a time (the main thread while the
// start script runs, the logic thread afterwards), without locking.
class Mouse
{
public:
    explicit Mouse(PlatformWindow& window);
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // Loads every cursor of the node "Cursors" of a QMML file (".qmml" is appended when missing).
    // A cursor that cannot be made is skipped; a broken file ends the loading and keeps the
    // cursors read before the fault. Both are logged.
    void loadCursors(const std::string& file);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    // False, and nothing changes, for a name that was never added.
    bool pushCursor(const std::string& name);
    // Removes the topmost entry of the named cursor, or the top of the stack for an empty or
    // unknown name, then shows the new top (or the default cursor).
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    bool isPressed(Fw::MouseButton button) const;
    // Forgets every name; the stack stays as it is. Called at shut-down before the window frees
    // its cursors.
    void clearCursors();

private:
    void registerCursor(const std::string& name, int cursorId);

    // The cursor ids by name (a hash table, in the source file).
    struct Cursors;

    PlatformWindow& m_window;
    std::unique_ptr<Cursors> m_cursors;
    // The back is the top.
    std::deque<int> m_cursorStack;
};

extern Mouse g_mouse;
