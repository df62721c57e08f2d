#pragma once

#include "engine/html/HtmlNode.h"
#include "engine/ui/UIAnchor.h"
#include "engine/ui/UIAnchorGroup.h"
#include "engine/ui/UIAnchorLayout.h"
#include "tests/engine/ui/LayoutFixture.h"

#include <fmt/format.h>

#include <string>
#include <vector>

// A widget of an HTML document that records its text updates (the end of a text widget's size
// task), may queue another widget from there, and whose float and saved display a test may set
// (the CSS style keys set them otherwise).
class TaskWidget : public CountingWidget
{
public:
    void updateText() override
    {
        if (log)
            log->push_back("text " + getId());
        if (requeue)
            requeue->scheduleHtmlTask(PropHtmlPlacementTask);
        if (sizeAgain) {
            sizeAgain = false;
            updateSize();
        }
        if (throwFromText)
            throw std::runtime_error("text failed");
        widthAtText = getWidth();
        // Without a font the text layout would shrink an auto-resized widget to nothing; a test
        // may stand in for a font that lays the text out at its measured size.
        if (layoutText)
            UIWidget::updateText();
    }
    void forceFloat(uint8_t side) { m_floatSide = side; }
    void forceSavedDisplay(DisplayType display) { m_savedDisplay = display; }
    // The measured text, as the font would give it.
    void forceTextSize(const Size& size) { m_htmlTextSize = size; }
    // Marks the width to resolve again without re-arming its stamp, as the flex layout's pass does.
    void markWidthDirty() { m_widthDimension.dirty = true; }
    void rearmWidth() { m_widthDimension.version = 0; }

    std::vector<std::string>* log = nullptr;
    UIWidgetPtr requeue;
    bool sizeAgain = false;
    bool throwFromText = false;
    bool layoutText = true;
    int widthAtText = -1;
};

// Widgets with HTML nodes under a 100 x 200 block root with an anchor layout, laid out by the real
// HTML task on the real dispatcher. The root is not aligned as text, so its children follow the
// normal flow.
class HtmlLayoutFixture : public LayoutFixture
{
protected:
    using Strings = std::vector<std::string>;

    void SetUp() override
    {
        LayoutFixture::SetUp();
        g_lua.registerClass<TaskWidget, CountingWidget>();
        m_root = html("root", DisplayType::Block, Rect(0, 0, 100, 200));
        m_root->setTextAlign(Fw::AlignmentFlag::TopLeft);
        m_layout = std::make_shared<UIAnchorLayout>(m_root);
        m_root->setLayout(m_layout);
    }

    void TearDown() override
    {
        m_root->destroy();
        LayoutFixture::TearDown();
    }

    std::shared_ptr<TaskWidget> html(const std::string& id, DisplayType display, const Rect& rect,
                                     HtmlNode::Type type = HtmlNode::Type::Element)
    {
        auto widget = std::make_shared<TaskWidget>();
        auto node = std::make_shared<HtmlNode>();
        node->type = type;
        widget->setHtmlNode(node);
        widget->setId(id);
        widget->setDisplay(display);
        widget->setRect(rect);
        widget->log = &m_log;
        return widget;
    }

    std::shared_ptr<TaskWidget> child(const std::string& id, DisplayType display, int width, int height,
                                      const UIWidgetPtr& parent = nullptr)
    {
        auto widget = html(id, display, Rect(0, 0, width, height));
        (parent ? parent : m_root)->addChild(widget);
        // Placed as the document's loader asks for its new widgets (an inline one has not changed
        // its display and is not queued yet).
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
        return widget;
    }

    // The anchors the parent's layout holds for the widget, as "edge id.edge".
    static Strings anchors(const UIWidgetPtr& widget)
    {
        static const char* const names[] = {"none", "top", "bottom", "left", "right", "vcenter", "hcenter"};
        const auto name = [](Fw::AnchorEdge edge) { return names[static_cast<int>(edge)]; };
        Strings taken;
        const UIAnchorLayoutPtr layout = widget->getAnchoredLayout();
        const UIAnchorGroupPtr group = layout ? layout->getAnchorGroup(widget) : nullptr;
        if (!group)
            return taken;
        for (const UIAnchorPtr& anchor : group->getAnchors())
            taken.push_back(fmt::format("{} {}.{}", name(anchor->getAnchoredEdge()), anchor->getHookedWidgetId(),
                                        name(anchor->getHookedEdge())));
        return taken;
    }

    std::shared_ptr<TaskWidget> m_root;
    UIAnchorLayoutPtr m_layout;
    Strings m_log;
};
