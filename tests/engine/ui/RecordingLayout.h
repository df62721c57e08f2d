#pragma once

#include "engine/ui/UIAnchorLayout.h"
#include "engine/ui/UIWidget.h"

#include <memory>
#include <string>
#include <vector>

// A real anchor layout that writes into a call list what the widget core asks of it: children
// added and removed ("add L child", "remove L child", with " held" while its updates are suspended)
// and its passes ("update L"). A deferred pass (updateLater) shows as "updateLater L" when the next
// call is written or the list is taken; it is taken off then, so that each request shows once and
// none runs later.
class RecordingLayout : public UIAnchorLayout
{
public:
    // The list the layouts of one test write into, and those layouts in the order they were made.
    struct Log
    {
        std::vector<std::string> calls;
        std::vector<std::weak_ptr<RecordingLayout>> layouts;

        // Makes a layout named `name` and gives it to `widget` (UIWidget::setLayout).
        std::shared_ptr<RecordingLayout> attach(const std::string& name, const UIWidgetPtr& widget);
        // The calls since the last take, the deferred passes asked for by now last.
        std::vector<std::string> take();
        void writeDeferred();
    };

    RecordingLayout(UIWidgetPtr parentWidget, std::string name, Log& log)
        : UIAnchorLayout(std::move(parentWidget)), m_name(std::move(name)), m_log(log)
    {
    }

    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    const std::string& name() const { return m_name; }
    // The anchors of the widget's group in list order, each "anchored edge, hooked id, hooked edge"
    // with the edges as numbers; empty when the widget has no group.
    std::vector<std::string> anchorsOf(const UIWidgetPtr& widget) const;

protected:
    bool internalUpdate() override;

private:
    void write(const std::string& call);

    std::string m_name;
    bool m_quiet = false;
    Log& m_log;
};
