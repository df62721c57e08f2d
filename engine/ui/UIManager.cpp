/*
 * Sets up and tears down the widget tree, draws it, keeps the style registry and reports destroyed
 * widgets that are still referenced. init must run before there is a root to draw or to receive
 * input. Style files pass through importStyle to importStyleFromQMML, which copies a base found by
 * getStyle, merges the declaration into it and stores the result in m_styles. Destroyed widgets
 * gather in m_destroyedWidgets until a delayed check counts their references.
 */
#include "engine/ui/UIManager.h"

#include "engine/ui/HtmlManager.h"

#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/core/Rect.h"
#include "engine/core/ScheduledEvent.h"
#include "engine/core/StringUtils.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Graphics.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/ModuleManager.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/HtmlManager.h"
#include "engine/ui/UIWidget.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

UIManager g_ui;

namespace {

// The mode the style key "position" selects with "relative".
constexpr uint8_t RelativePositioning = 2;

} // namespace

void UIManager::init()
{
    // A node that receives a child lets its widget settle its ids again.
    HtmlNode::setEnsureUniqueIdHook([](HtmlNode& node) { node.widget->ensureUniqueId(); });
    m_rootWidget = UIWidget::create();
    m_rootWidget->setPositioning(RelativePositioning);
    m_rootWidget->setId("root");
    // A receiver equal to the root means that nothing is grabbed, which is how isMouseGrabbed and
    // isKeyboardGrabbed decide.
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    // A hover update queued before an earlier terminate found no root and left its mark.
    m_hoverUpdateScheduled = false;
}

bool UIManager::isStyleDeclaration(const QMMLNodePtr& node)
{
    return node->tag().find('<') != std::string::npos;
}

std::string UIManager::variantBaseName(const std::string& file)
{
    return file.substr(0, file.find('.'));
}

std::string UIManager::uiFilePath(const std::string& name)
{
    return ResourceManager::guessFilePath(name, "qmui");
}

void UIManager::forgetHtmlPressedWidget(const UIWidgetPtr& widget)
{
    for (std::deque<UIWidgetPtr>* list : {&m_htmlPressedWidgets, &m_htmlHoveredWidgets})
        if (const auto it = std::find(list->begin(), list->end(), widget); it != list->end())
            list->erase(it);
}

void UIManager::terminate()
{
    // The root goes first, while the pointers below are still set. Destruction can add to
    // m_destroyedWidgets through onWidgetDestroy, so that list is cleared afterwards.
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_rootWidget = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    m_pressedWidget = nullptr;
    m_styles.clear();
    m_destroyedWidgets.clear();
    // A check still queued finds nothing left to examine.
    m_checkEvent = nullptr;
    m_htmlHoveredWidgets.clear();
    m_htmlPressedWidgets.clear();
}

void UIManager::render(DrawPoolType drawPane)
{
    const Size viewport = g_graphics.getViewportSize();
    // The root is tested inside the callback, so without a root the pool is still prepared and the
    // callback draws nothing.
    g_drawPool.preDraw(
        drawPane,
        [this, drawPane] {
            if (m_rootWidget)
                m_rootWidget->draw(m_rootWidget->getRect(), drawPane);
        },
        nullptr, Rect(0, 0, viewport.width(), viewport.height()), Rect(), Color::alpha, false);
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    // The widget core has handed back the widget's roles by now (its receivers, hover, press and
    // drag); what is left here is the check that nothing keeps the widget alive.
    if (!g_modules.isAutoReloadEnabled() || !m_rootWidget || widget == m_rootWidget)
        return;
    m_destroyedWidgets.push_back(widget);
    // One pending check serves all widgets destroyed before it runs: with the first at 0 ms and
    // another at 900 ms, both are taken up at about 1000 ms.
    if (m_checkEvent && !m_checkEvent->isExecuted())
        return;
    m_checkEvent = g_dispatcher.scheduleEvent([this] { checkDestroyedWidgets(); }, LeakCheckDelay);
}

// Works in two stages with a garbage collection in each, so that references held only by dead Lua
// objects are gone before counting. Moving the list out lets later destructions gather for a check
// of their own.
void UIManager::checkDestroyedWidgets()
{
    if (g_lua.hasState())
        g_lua.collectGarbage();
    std::vector<UIWidgetPtr> batch = std::move(m_destroyedWidgets);
    m_destroyedWidgets.clear();
    g_dispatcher.scheduleEvent(
        [batch = std::move(batch)] {
            if (g_lua.hasState())
                g_lua.collectGarbage();
            for (const UIWidgetPtr& widget : batch) {
                // The batch itself holds one reference, so a count of 3 is reported as 2 left.
                const long refs = widget.use_count();
                if (refs != 1)
                    g_logger.warning("widget '{}' destroyed but still have {} reference(s) left", widget->getId(),
                                     refs - 1);
            }
        },
        LeakCheckSecondStageDelay);
}

void UIManager::clearStyles()
{
    // Names starting with "UI" still resolve afterwards, because getStyle makes them anew;
    // declared styles must be imported again.
    m_styles.clear();
}

bool UIManager::importStyle(const std::string& fileName, bool checkDeviceStyles)
{
    const std::string path = uiFilePath(fileName);
    try {
        const QMMLDocumentPtr document = QMMLDocument::parse(path);
        // Every top-level node must be a declaration here. If one names an undefined base, the
        // import stops and returns false, but the styles before it stay registered.
        for (const QMMLNodePtr& node : document->children())
            importStyleFromQMML(node);
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to import UI styles from '{}': {}", path, e.what());
        return false;
    }

    if (checkDeviceStyles) {
        // Variants come after the base file so that their declarations replace its styles. For
        // "main.qmui" and a short name "abc" the file is "abc.main.qmui". Passing false stops
        // variants from seeking variants, and their results do not affect the return value.
        const std::string base = variantBaseName(fileName);
        const std::string device = g_platform.getDeviceShortName();
        if (!device.empty())
            importStyle(device + "." + base, false);
        const std::string os = g_platform.getOsShortName();
        if (!os.empty())
            importStyle(os + "." + base, false);
    }
    return true;
}

void UIManager::importStyleFromQMML(const QMMLNodePtr& styleNode)
{
    // "Button < UIWidget" splits into "Button " and " UIWidget", hence the trimming below.
    const std::vector<std::string> parts = stdext::split(styleNode->tag(), "<");
    if (parts.size() != 2)
        throw QMMLException(styleNode, InvalidDeclaration);

    std::string name = parts[0];
    std::string base = parts[1];
    stdext::trim(name);
    stdext::trim(base);

    bool unique = false;
    // A leading "#" marks the style as unique. The caller's node is rewritten too: its tag loses
    // the "<", so isStyleDeclaration no longer recognises it.
    if (!name.empty() && name.front() == '#') {
        name.erase(0, 1);
        styleNode->setTag(name);
        styleNode->writeAt("__unique", "true");
        unique = true;
    }

    // After "#Button < UIWidget", a plain "Button < ..." is ignored without even looking up its
    // base, while another "#Button" replaces the style.
    if (const auto it = m_styles.find(name);
        it != m_styles.end() && !unique && it->second->valueAt<bool>("__unique", false))
        return;

    // The base must already be registered, so declaration order matters, except for "UI" names.
    const QMMLNodePtr baseStyle = getStyle(base);
    if (!baseStyle)
        throw stdext::exception(fmt::format("base style '{}', is not defined", base));

    // Cloning leaves the base untouched; it also means that replacing the base later does not
    // change styles already derived from it.
    const QMMLNodePtr style = baseStyle->clone();
    style->merge(styleNode);
    style->setTag(name);

    // Both keys share one node: "MyButton" and "mybutton" are found, "MYBUTTON" is not. Names that
    // differ only in case compete for the lowercase key, and the last import wins.
    std::string lowerName = name;
    stdext::tolower(lowerName);
    m_styles[name] = style;
    m_styles[lowerName] = style;
}

void UIManager::importStyleFromQMML(const QMMLDocumentPtr& document)
{
    // Other nodes, such as a main widget, are skipped, and exceptions reach the caller.
    for (const QMMLNodePtr& node : document->children())
        if (isStyleDeclaration(node))
            importStyleFromQMML(node);
}

// Returns the registry's own node, not a copy, so a caller that wants to change it should clone it
// first.
QMMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    if (const auto it = m_styles.find(styleName); it != m_styles.end())
        return it->second;

    // Class names resolve to themselves without a declaration.
    if (styleName.size() > 1 && styleName.starts_with("UI")) {
        // The name is not checked against existing classes. The node is stored, so later lookups
        // return the same one.
        QMMLNodePtr style = QMMLNode::create(styleName);
        style->writeAt("__class", styleName);
        std::string lowerName = styleName;
        stdext::tolower(lowerName);
        m_styles[styleName] = style;
        m_styles[lowerName] = style;
        return style;
    }
    return nullptr;
}

std::string UIManager::getStyleName(const std::string& styleName)
{
    // The tag holds the declared spelling, so asking for "mybutton" answers "MyButton".
    if (const QMMLNodePtr style = getStyle(styleName))
        return style->tag();
    return {};
}

std::string UIManager::getStyleClass(const std::string& styleName)
{
    if (const QMMLNodePtr style = getStyle(styleName))
        if (const QMMLNodePtr classNode = style->get("__class"))
            return classNode->value<std::string>();
    return {};
}
