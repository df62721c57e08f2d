// Feeds any text through a widget's style application. The bytes are parsed as QMML; script keys
// ("!", "@" and "&", at any depth) are dropped, since running them is the point of those keys. Each
// top-level node is applied to a widget that sits between a parent and a child, then becomes its
// style and the widget's states are toggled, so the state blocks are rebuilt and applied as well.
// After every step the widget must have left style application, and its clamped fields must be in
// their ranges.

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void dropScriptKeys(const QMMLNodePtr& node)
{
    for (const QMMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag.starts_with('!') || tag.starts_with('@') || tag.starts_with('&'))
            node->removeChild(child);
        else
            dropScriptKeys(child);
    }
}

void check(const UIWidget& widget)
{
    if (widget.hasProp(PropStyleApplying))
        fail("style application did not end");
    if (widget.getOpacity() < 0.0f || widget.getOpacity() > 1.0f)
        fail("opacity outside 0..1");
    for (const uint8_t order : {widget.getBackgroundDrawOrder(), widget.getImageDrawOrder(), widget.getIconDrawOrder(),
                                widget.getBorderDrawOrder(), widget.getTextDrawOrder()}) {
        if (order > 4)
            fail("draw order above 4");
    }
}

} // namespace

// The script state lives for the whole run: made before the first input, so that its
// registrations are not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    g_dispatcher.init();
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    // Released at exit, so that the final leak check does not take the registrations for leaks.
    std::atexit([] { g_lua.closeState(); });
    // The key tables are built by the first style application, before any input is counted.
    const UIWidgetPtr widget = UIWidget::create();
    std::istringstream in("Panel\n  color: red\n  text-wrap: true\n");
    widget->applyStyle(QMMLDocument::parse(in, "/warm.qmui")->atIndex(0));
    widget->destroy();
    g_lua.collectGarbage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QMMLDocumentPtr document;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        document = QMMLDocument::parse(in, "/fuzz.qmui");
    } catch (const stdext::exception&) {
        return 0;
    }
    dropScriptKeys(document);

    const UIWidgetPtr parent = UIWidget::create();
    const UIWidgetPtr widget = UIWidget::create();
    const UIWidgetPtr child = UIWidget::create();
    parent->addChild(widget);
    widget->addChild(child);
    for (const QMMLNodePtr& node : document->children()) {
        widget->applyStyle(node);
        check(*widget);
        widget->setStyleFromNode(node->clone());
        check(*widget);
        widget->setOn(true);
        widget->setChecked(true);
        check(*widget);
        widget->setOn(false);
        g_dispatcher.poll();
        check(*widget);
    }
    parent->destroy();
    g_dispatcher.poll();
    // The script's handles of the widgets (the style events pushed them) are released here, as the
    // program's collections would.
    g_lua.collectGarbage();
    return 0;
}
