/*
 * Turns cursor names into window cursor ids and keeps a stack of the ids in use. Loading a file
 * and adding a single cursor both end in registerCursor, the one place that fills the name table.
 * Pushing and popping look names up there, change the stack and then tell the window what to show.
 */
#include "engine/resources/Mouse.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/PlatformWindow.h"
#include "engine/core/Point.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/ResourceManager.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

struct Mouse::Cursors : absl::flat_hash_map<std::string, int>
{};

Mouse g_mouse(g_window);

Mouse::Mouse(PlatformWindow& window) : m_window(window), m_cursors(std::make_unique<Cursors>()) {}
// Defined here because the unique_ptr member can delete Cursors only where that type is complete.
Mouse::~Mouse() = default;

void Mouse::clearCursors() { m_cursors->clear(); }

void Mouse::loadCursors(const std::string& file)
{
    try {
        const QMMLDocumentPtr document = QMMLDocument::parse(ResourceManager::guessFilePath(file, "qmml"));
        for (const QMMLNodePtr& cursor : document->at("Cursors")->children()) {
            const Point hotSpot = cursor->at("hot-spot")->value<Point>();
            const std::string image = stdext::resolve_path(cursor->at("image")->value<std::string>(), cursor->source());
            registerCursor(cursor->tag(), m_window.loadMouseCursor(image, hotSpot));
        }
    } catch (const stdext::exception& e) {
        g_logger.error("unable to load cursors file: {}", e.what());
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    registerCursor(name, m_window.loadMouseCursor(file, hotSpot));
}

// Adding a name again replaces its id, but stack entries keep the old one, so a later pop by that
// name no longer finds them.
void Mouse::registerCursor(const std::string& name, int cursorId)
{
    if (cursorId < 0) {
        g_logger.error("unable to load cursor {}", name);
        return;
    }
    (*m_cursors)[name] = cursorId;
}

bool Mouse::pushCursor(const std::string& name)
{
    const auto it = m_cursors->find(name);
    if (it == m_cursors->end())
        return false;
    m_window.setMouseCursor(it->second);
    m_cursorStack.push_back(it->second);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_cursorStack.empty())
        return;
    // The end iterator stands for both an empty and an unknown name, and selects the plain pop
    // below.
    const auto named = name.empty() ? m_cursors->end() : m_cursors->find(name);
    if (named == m_cursors->end()) {
        m_cursorStack.pop_back();
    } else {
        const auto topmost = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), named->second);
        if (topmost == m_cursorStack.rend())
            return;
        // A reverse iterator's base lies one element past it, hence the step with next. With the
        // stack 3, 5, 3, 7 and id 3, the search stops at the second 3 and exactly that entry goes,
        // leaving 3, 5, 7 with 7 still shown.
        m_cursorStack.erase(std::next(topmost).base());
    }
    if (m_cursorStack.empty())
        m_window.restoreMouseCursor();
    else
        m_window.setMouseCursor(m_cursorStack.back());
}

bool Mouse::isPressed(Fw::MouseButton button) const
{
    return m_window.isMouseButtonPressed(button);
}
