/*
 * Turns the work of a real anchor layout into an ordered list of text lines that a test can
 * compare. Each override writes its line before it runs the base class, so lines caused by nested
 * work follow their cause. Those lines go through write, which first flushes pending deferred
 * passes, so a request stands ahead of the call that came after it.
 */
#include "tests/engine/ui/RecordingLayout.h"

#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"

#include <fmt/format.h>

namespace {

std::string idOf(const UIWidgetPtr& widget)
{
    return widget ? widget->getId() : "nil";
}

} // namespace

std::shared_ptr<RecordingLayout> RecordingLayout::Log::attach(const std::string& name, const UIWidgetPtr& widget)
{
    auto layout = std::make_shared<RecordingLayout>(widget, name, *this);
    // Listed before setLayout, so that a line written during that call already finds a pass
    // pending on this layout.
    layouts.push_back(layout);
    widget->setLayout(layout);
    return layout;
}

std::vector<std::string> RecordingLayout::Log::take()
{
    writeDeferred();
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

void RecordingLayout::Log::writeDeferred()
{
    // Passes pending together come out in the order their layouts were attached, not the order
    // they were requested; layouts already destroyed are skipped.
    for (const std::weak_ptr<RecordingLayout>& held : layouts) {
        const std::shared_ptr<RecordingLayout> layout = held.lock();
        if (!layout || !layout->isUpdateScheduled())
            continue;
        layout->cancelUpdateLater();
        calls.push_back("updateLater " + layout->m_name);
    }
}

std::vector<std::string> RecordingLayout::anchorsOf(const UIWidgetPtr& widget) const
{
    std::vector<std::string> anchors;
    if (const UIAnchorGroupPtr group = getAnchorGroup(widget))
        for (const UIAnchorPtr& anchor : group->getAnchors())
            anchors.push_back(fmt::format("{} {} {}", static_cast<int>(anchor->getAnchoredEdge()),
                                          anchor->getHookedWidgetId(), static_cast<int>(anchor->getHookedEdge())));
    return anchors;
}

void RecordingLayout::addWidget(const UIWidgetPtr& widget)
{
    write(fmt::format("add {} {}{}", m_name, idOf(widget), isUpdateDisabled() ? " held" : ""));
    // The pass the anchor layout runs for a new child is its own, not one the widget asked for.
    m_quiet = true;
    UIAnchorLayout::addWidget(widget);
    m_quiet = false;
}

void RecordingLayout::removeWidget(const UIWidgetPtr& widget)
{
    write(fmt::format("remove {} {}{}", m_name, idOf(widget), isUpdateDisabled() ? " held" : ""));
    UIAnchorLayout::removeWidget(widget);
}

bool RecordingLayout::internalUpdate()
{
    // A pass run inside addWidget still places the widgets but leaves no line.
    if (!m_quiet)
        write("update " + m_name);
    return UIAnchorLayout::internalUpdate();
}

void RecordingLayout::write(const std::string& call)
{
    m_log.writeDeferred();
    m_log.calls.push_back(call);
}
