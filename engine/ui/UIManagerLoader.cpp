/*
 * Builds widget trees from QMML files, strings, style names and ready nodes. The entry points take
 * a CreationNesting guard on the shared m_creationDepth and pass a main node to buildWidget, which
 * merges it with its style, creates the object through Lua and recurses into the children. Style
 * declarations at the top level of a document are imported on the way, since buildWidget looks the
 * node's tag up among the styles. Most failures are logged and give null, but a nesting error, and
 * any error in createWidgetFromQMML, reaches the caller.
 */
#include "engine/ui/UIManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/core/Platform.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIWidget.h"

#include <fmt/core.h>

#include <sstream>

// Counts creations in progress for one scope. Lua code run during a creation can call the loader
// again, and this bounds such recursion; the children that buildWidget makes by itself are not
// counted.
class UIManager::CreationNesting
{
public:
    explicit CreationNesting(int& depth) : m_depth(depth)
    {
        // Tested before the increment: when a constructor throws, the destructor does not run, so
        // the count must still be unchanged here.
        if (m_depth >= MaxCreationDepth)
            throw stdext::exception(fmt::format(fmt::runtime(CreationTooDeep), MaxCreationDepth));
        ++m_depth;
    }
    ~CreationNesting() { --m_depth; }
    // A copy would lower the count a second time.
    CreationNesting(const CreationNesting&) = delete;
    CreationNesting& operator=(const CreationNesting&) = delete;

private:
    int& m_depth;
};

UIWidgetPtr UIManager::displayUI(const std::string& file)
{
    return loadUI(file, m_rootWidget);
}

// Returns null if the document holds nothing but style declarations, and throws on a second main
// widget.
QMMLNodePtr UIManager::findMainWidgetNode(const QMMLDocumentPtr& document)
{
    QMMLNodePtr mainNode;
    for (const QMMLNodePtr& node : document->children()) {
        if (isStyleDeclaration(node))
            continue;
        if (mainNode)
            throw stdext::exception(std::string(MultipleMainWidgets));
        mainNode = node;
    }
    return mainNode;
}

// The main node is replaced only if the variant has one, so a variant made of style declarations
// alone restyles the base widget.
void UIManager::importVariant(const QMMLDocumentPtr& document, QMMLNodePtr& mainNode)
{
    for (const QMMLNodePtr& node : document->children())
        if (isStyleDeclaration(node))
            importStyleFromQMML(node);
    if (const QMMLNodePtr variantMain = findMainWidgetNode(document))
        mainNode = variantMain;
}

UIWidgetPtr UIManager::loadUI(const std::string& file, const UIWidgetPtr& parent)
{
    // Outside the catch below: the caller's script gets the error.
    const CreationNesting nesting(m_creationDepth);
    try {
        const QMMLDocumentPtr document = QMMLDocument::parse(uiFilePath(file));
        QMMLNodePtr mainNode;
        for (const QMMLNodePtr& node : document->children()) {
            if (isStyleDeclaration(node)) {
                importStyleFromQMML(node);
                continue;
            }
            if (mainNode)
                throw stdext::exception(std::string(MultipleMainWidgets));
            mainNode = node;
        }

        // With base "main", device "mobile" and OS "android", "main.mobile" is tried and then
        // "main.android"; a main widget in the OS variant therefore wins over the device's.
        const std::string base = variantBaseName(file);
        const std::string device = g_platform.getDeviceShortName();
        // Each variant has its own try block, so one that is missing or cannot be read is logged
        // at a low level and loading goes on.
        try {
            const QMMLDocumentPtr variant = QMMLDocument::parse(uiFilePath(base + "." + device));
            g_logger.info("found device style '{}' for '{}'", device, base);
            importVariant(variant, mainNode);
        } catch (const stdext::exception& e) {
            g_logger.fine("no device ui found for '{}', reason: '{}'", file, e.what());
        }
        const std::string os = g_platform.getOsShortName();
        try {
            const QMMLDocumentPtr variant = QMMLDocument::parse(uiFilePath(base + "." + os));
            g_logger.info("found os style '{}' for '{}'", os, base);
            importVariant(variant, mainNode);
        } catch (const stdext::exception& e) {
            g_logger.fine("no os ui found for '{}', reason: '{}'", file, e.what());
        }

        // A file with styles alone ends here: its styles stay imported and the null result is not
        // logged as an error.
        if (!mainNode) {
            g_logger.debug(fmt::format("failed to load a widget from '{}'", file));
            return nullptr;
        }
        return buildWidget(mainNode, parent);
    } catch (const stdext::exception& e) {
        g_logger.error("failed to load UI from '{}': {}", file, e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    const CreationNesting nesting(m_creationDepth);
    try {
        std::istringstream stream(data);
        const QMMLDocumentPtr document = QMMLDocument::parse(stream, "(string)");
        UIWidgetPtr widget;
        bool haveMain = false;
        // Unlike loadUI, the widget is built as soon as its node is met, so style declarations
        // must stand above the widget that needs them.
        for (const QMMLNodePtr& node : document->children()) {
            if (isStyleDeclaration(node)) {
                importStyleFromQMML(node);
                continue;
            }
            if (haveMain)
                throw stdext::exception(std::string(MultipleMainWidgets));
            haveMain = true;
            widget = buildWidget(node, parent);
        }
        return widget;
    } catch (const stdext::exception& e) {
        g_logger.error("failed to load UI from string: {}", e.what());
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    const CreationNesting nesting(m_creationDepth);
    const QMMLNodePtr node = QMMLNode::create(styleName, false);
    try {
        return buildWidget(node, parent);
    } catch (const stdext::exception& e) {
        g_logger.error("failed to create widget from style '{}': {}", styleName, e.what());
        return nullptr;
    }
}

// Nothing is caught here, so the caller has to handle an undefined style or a failed creation.
UIWidgetPtr UIManager::createWidgetFromQMML(const QMMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    const CreationNesting nesting(m_creationDepth);
    return buildWidget(widgetNode, parent);
}

UIWidgetPtr UIManager::buildWidget(const QMMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    const QMMLNodePtr style = getStyle(widgetNode->tag());
    if (!style)
        throw stdext::exception(fmt::format("'{}' is not a defined style", widgetNode->tag()));

    // Merging into a clone keeps this widget's own values out of the registered style, which other
    // widgets share.
    const QMMLNodePtr node = style->clone();
    node->merge(widgetNode);

    const std::string widgetClass = node->at("__class")->value<std::string>();

    UIWidgetPtr widget;
    try {
        // The style's __class names a Lua global whose "create" is called. Lua errors other than
        // the bad cast pass through.
        widget = g_lua.callGlobalField<UIWidgetPtr>(widgetClass, "create");
    } catch (const LuaBadValueCastException&) {
        // A "create" that answers something other than a widget made none.
    }
    if (!widget)
        throw stdext::exception(fmt::format("unable to create widget of type '{}'", widgetClass));

    if (parent) {
        // A position of zero or more applies to one insertion and is then reset to -1, so the next
        // child is appended again.
        const int insertIndex = parent->getHtmlInsertPosition();
        if (insertIndex < 0) {
            parent->addChild(widget);
        } else {
            parent->insertChild(insertIndex, widget);
            parent->setHtmlInsertPosition(-1);
        }
    }

    // The order is visible to scripts: onCreate runs with the parent set but before the style and
    // children, and onSetup after both. A child's onSetup thus runs before its parent's.
    widget->callLuaField("onCreate");
    widget->setStyleFromNode(node);

    for (const QMMLNodePtr& child : node->children()) {
        // Unique children are not widgets of their own; they stay in the node that was passed to
        // setStyleFromNode.
        if (child->isUnique())
            continue;
        buildWidget(child, widget);
        node->removeChild(child);
    }

    widget->callLuaField("onSetup");
    return widget;
}
