#pragma once

#include "engine/resources/QMMLNode.h"
#include "engine/ui/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <string_view>

// The ordinary style keys one reading pass of a widget style knows, by tag. Each key group of
// UIWidget (the base keys, the CSS layout keys, the text keys) adds its keys once, when the pass's
// table is first used; the pass then looks every child's tag up. Keys are string literals and live
// for the whole program. Built and read on the thread that runs the UI.
class UIStyleKeyTable
{
public:
    // Reads one key's node into the widget; false ends the pass, so that the node's later keys are
    // not read. Errors are thrown (QMMLException and the rest of stdext::exception's family).
    using Handler = bool (*)(UIWidget& widget, const QMMLNodePtr& node);

    // The first group to add a key keeps it.
    void add(std::string_view key, Handler handler) { m_handlers.try_emplace(key, handler); }
    Handler find(std::string_view key) const
    {
        const auto found = m_handlers.find(key);
        return found == m_handlers.end() ? nullptr : found->second;
    }
    size_t size() const { return m_handlers.size(); }

private:
    absl::flat_hash_map<std::string_view, Handler> m_handlers;
};

// Calls `visit` with each child of the node that is not null, in order, without copying the list
// (styles are read at every state change). The count is read again at each step.
template<typename Visit> void forEachStyleChild(const QMMLNode& node, Visit&& visit)
{
    for (int i = 0; i < node.size(); ++i) {
        const QMMLNodePtr child = node.atIndex(i);
        if (!child->isNull())
            visit(child);
    }
}
