/*
 * Turns HTML nodes into widgets in two phases. createWidgetFromNode walks a node tree, makes and
 * links the widgets and lists them; applyAttributesAndStyles later merges the styles collected on
 * a node into its widget and hands its attributes to the widget's script. The node is the state
 * the phases share: it holds the widget, the cascaded and inline styles and the processed mark. A
 * parent must be finished before its children, because its inline style hands inherited properties
 * down into their style maps. Script hooks run in both phases and may edit the nodes.
 */
#include "engine/ui/HtmlWidgetBuilder.h"

#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/HtmlStyleCascade.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

namespace {

// The style looked up for an element, from its tag (tags are lower case).
std::string styleNameForNode(const HtmlNode& node)
{
    const std::string& tag = node.tag;
    if (tag == "select")
        return "QtComboBox";
    if (tag == "hr")
        return "HorizontalSeparator";
    if (tag == "input") {
        const std::string& type = node.getAttr("type");
        return type == "checkbox" || type == "radio" ? "QtCheckBox" : "TextEdit";
    }
    if (tag == "textarea")
        return "MultilineTextEdit";
    return tag;
}

// The number of widgets from `widget` up to the top of its tree; 0 for none.
int treeDepth(const UIWidgetPtr& widget)
{
    int depth = 0;
    for (UIWidgetPtr current = widget; current; current = current->getParent())
        ++depth;
    return depth;
}

// The widget of one node without its children, or null when the node gets none.
UIWidgetPtr makeNodeWidget(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                           const std::string& moduleName)
{
    if (parent && parent->getHtmlNode()) {
        // A copy, since erasing the attribute below would end the life of the original string.
        if (const std::string forValue = node->getAttr("*for"); !forValue.empty()) {
            // Erased before the node is written out as text, so the template the hook receives
            // does not carry the repeater again. The child count passed along is the number of
            // children the parent has at this point.
            node->attributes.erase("*for");
            parent->callLuaField("__childFor", moduleName, forValue, node->toString(true), parent->getChildCount());
            return nullptr;
        }
        // Returning null also keeps the walk away from the option's own children; their text is
        // already in textContent.
        if (parent->getHtmlNode()->tag == "select") {
            parent->callLuaField("addOptionFromHtml", node->textContent(), node->getAttr("value"));
            return nullptr;
        }
    }
    if (node->type == HtmlNode::Type::Comment || node->type == HtmlNode::Type::Declaration)
        return nullptr;

    std::string styleName = g_ui.getStyleName(styleNameForNode(*node));
    if (styleName.empty())
        styleName = "UIHTML";
    // The UI manager has logged why it could make none.
    UIWidgetPtr widget = g_ui.createWidget(styleName, parent);
    if (!widget)
        return nullptr;

    // The link runs both ways: the cascade reaches the widget through the node, and children made
    // later recognise an HTML parent through getHtmlNode.
    node->widget = widget;
    widget->setHtmlNode(node);
    widget->setHtmlDocumentId(static_cast<int32_t>(id));
    widget->ensureUniqueId();

    if (node->type == HtmlNode::Type::Text) {
        widget->setTextAlign(Fw::AlignmentFlag::TopLeft);
        widget->setFocusable(false);
        widget->setPhantom(true);
    }
    // The expression travels as an ordinary attribute from here on: the attribute loop of
    // applyAttributesAndStyles offers "*text" to the script.
    if (node->isExpression)
        node->attributes.insert_or_assign("*text", node->text);
    return widget;
}

// The attribute name as the widget and its script see it.
std::string_view translateAttributeName(std::string_view name, const HtmlNode& node, bool keepsValue)
{
    // No result of one step matches a later test, so a name is rewritten at most once: "value"
    // becomes "text" where the value is not kept, and "src" on an image becomes "image-source".
    if (name == "*style")
        name = "*mergeStyle";
    if (name == "*if")
        name = "*condition-if";
    if (!keepsValue && name == "*value")
        name = "*text";
    if (!keepsValue && name == "value")
        name = "text";
    if (node.tag == "img") {
        const auto it = std::find_if(IMG_ATTR_TRANSLATED.begin(), IMG_ATTR_TRANSLATED.end(),
                                     [name](const auto& entry) { return entry.first == name; });
        if (it != IMG_ATTR_TRANSLATED.end())
            name = it->second;
    }
    return name;
}

// Attributes handled elsewhere: handlers, repeaters, anchors, the inline style and the id.
bool isWithheldAttribute(std::string_view name)
{
    // Tested on the translated name. The prefixes take in whole families: "onclick" is withheld,
    // while "*onclick" starts with the star and passes.
    return name.starts_with("on") || name.starts_with("*for") || name == "anchor" || name == "style" || name == "id";
}

// An input whose value is a secret never shows it.
bool isPasswordInput(const HtmlNode& node)
{
    return node.tag == "input" && stdext::ascii_tolower_copy(node.getAttr("type")) == "password";
}

QMMLNodePtr makeValueNode(std::string_view tag, std::string_view value)
{
    const QMMLNodePtr child = QMMLNode::create(tag);
    child->setValue(value);
    return child;
}

} // namespace

UIWidgetPtr createWidgetFromNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                                 const std::string& moduleName, std::vector<UIWidgetPtr>& widgets)
{
    // Depth first in document order over an explicit stack: documents may nest far deeper than
    // native frames allow, and the hooks raised on the way may edit the node tree.
    struct Pending
    {
        // Shared ownership keeps a waiting node alive when a hook removes it from the tree.
        HtmlNodePtr node;
        UIWidgetPtr parent;
        int depth;
    };
    // A null parent has depth 0, so the first widget then counts as level 1, and level 500 is the
    // last one made.
    std::vector<Pending> pending{{node, parent, treeDepth(parent) + 1}};
    UIWidgetPtr result;
    bool first = true;
    bool warned = false;
    while (!pending.empty()) {
        Pending entry = std::move(pending.back());
        pending.pop_back();
        // Skipping here drops the subtree too, since children are pushed only after their parent's
        // widget exists.
        if (entry.depth > kMaxHtmlWidgetDepth) {
            if (!warned)
                g_logger.warning(fmt::format(fmt::runtime(HtmlTooDeep), moduleName, kMaxHtmlWidgetDepth));
            warned = true;
            continue;
        }
        UIWidgetPtr widget = makeNodeWidget(entry.node, entry.parent, id, moduleName);
        if (first)
            result = widget;
        first = false;
        if (!widget)
            continue;
        widgets.push_back(widget);
        const auto& children = entry.node->children;
        // Pushed in reverse because the stack gives back the last entry first: children a, b, c go
        // in as c, b, a and come out as a, b, c.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.push_back({*it, widget, entry.depth + 1});
    }
    return result;
}

void applyAttributesAndStyles(UIWidget* widget, HtmlNode* node, HtmlRadioGroups& radioGroups,
                              const std::string& moduleName)
{
    const std::string baseKey(kBaseStateKey);

    if (const std::string& inlineText = node->getAttr("style"); !inlineText.empty())
        parseAttrPropList(inlineText, node->inlineStyle());
    // This serves the descendants; the widget itself takes its inline values through base further
    // down.
    for (const auto& [property, value] : std::as_const(*node).inlineStyle()) {
        if (isInheritedProperty(property))
            setChildrenStyles(widget->getHtmlId(), node, baseKey, property, value);
    }

    if (!node->text.empty())
        widget->setText(node->text, false);

    // One style: a block per state key, then the base state with the inline style over every rule.
    const QMMLNodePtr style = QMMLNode::create();
    HtmlOrderedTextMap<StyleValue> base;
    for (const auto& [stateKey, properties] : std::as_const(*node).styles()) {
        if (stateKey == kBaseStateKey) {
            for (const auto& [property, value] : properties)
                base.insert_or_assign(property, value);
            continue;
        }
        const QMMLNodePtr block = QMMLNode::create(stateKey);
        for (const auto& [property, value] : properties)
            block->addChild(makeValueNode(property, value.value));
        style->addChild(block);
    }
    // The last write wins and drops the source: a color inherited from a parent but set inline no
    // longer counts as inherited in the report below, and even an important rule gives way.
    for (const auto& [property, value] : std::as_const(*node).inlineStyle())
        base.insert_or_assign(property, StyleValue{value, {}, false});
    // Placed after the rules and the inline style, so that neither can leave the base value at
    // anything but true.
    if (isPasswordInput(*node))
        base.insert_or_assign("text-hidden", StyleValue{"true", {}, false});
    for (const auto& [property, value] : base)
        style->addChild(makeValueNode(property, value.value));
    widget->mergeStyle(style);

    if (node->tag == "input" && node->getAttr("type") == "radio")
        createRadioGroup(node, radioGroups);

    const std::string styleName = widget->getStyleName();
    const bool keepsValue = styleName == "CheckBox" || styleName == "ComboBox";
    // A copy: the scripts called below may edit the node.
    const HtmlAttributes attributes = node->attributes;
    for (const auto& [name, value] : attributes) {
        const std::string translated(translateAttributeName(name, *node, keepsValue));
        if (isWithheldAttribute(translated))
            continue;
        if (translated == "layout") {
            std::map<std::string, std::string, std::less<>> entries;
            parseAttrPropList(value, entries);
            const QMMLNodePtr layout = QMMLNode::create("layout");
            for (const auto& [key, entry] : entries)
                layout->addChild(makeValueNode(key, entry));
            // mergeStyle takes a node whose children are the style's entries, hence the unnamed
            // wrapper around the layout block.
            const QMMLNodePtr wrapper = QMMLNode::create();
            wrapper->addChild(layout);
            widget->mergeStyle(wrapper);
        } else if (translated == "class") {
            for (const std::string& className : stdext::split(value, " \t\n\f\r")) {
                if (const QMMLNodePtr classStyle = g_ui.getStyle(className))
                    widget->mergeStyle(classStyle);
            }
        } else {
            widget->callLuaField("__applyOrBindHtmlAttribute", translated, value, isInheritedProperty(translated),
                                 moduleName, node->toString(true));
        }
    }

    // Base state only: for an inherited property, the html id of the widget its value came from. A
    // value with an empty source was set on this node itself and is left out.
    std::map<std::string, std::string> inheritedFrom;
    for (const auto& [property, value] : base) {
        if (isInheritedProperty(property) && !value.inheritedFrom.empty())
            inheritedFrom.emplace(property, value.inheritedFrom);
    }
    widget->callLuaField("__onHtmlProcessFinished", inheritedFrom);

    // applyStyleSheet passes over processed nodes, so the rules of a later pass no longer select
    // this one.
    node->processed = true;
}

void parseAttrPropList(std::string_view text, std::map<std::string, std::string, std::less<>>& out)
{
    for (const std::string& piece : stdext::split(text, ";")) {
        const std::vector<std::string> sides = stdext::split(stdext::trimmed(piece), ":");
        if (sides.size() < 2)
            continue;
        // Both are views into sides, valid only within this turn of the loop, hence the copies on
        // insertion.
        const std::string_view name = stdext::trimmed(sides[0]);
        const std::string_view value = stdext::trimmed(sides[1]);
        if (name.empty() || value.empty())
            continue;
        out.insert_or_assign(std::string(name), std::string(value));
    }
}

void createRadioGroup(const HtmlNode* node, HtmlRadioGroups& radioGroups)
{
    const std::string& name = node->getAttr("name");
    if (name.empty())
        return;
    UIWidgetPtr group;
    // An entry holding null is treated like a missing one and gets a new group.
    if (const auto it = radioGroups.find(name); it != radioGroups.end())
        group = it->second;
    if (!group) {
        try {
            group = g_lua.callGlobalField<UIWidgetPtr>("UIRadioGroup", "create");
        } catch (const LuaBadValueCastException&) {
            // An answer other than a widget made no group.
        }
        // Nothing is stored on failure, so the next radio input of that name tries again and may
        // warn again.
        if (!group) {
            g_logger.warning(fmt::format(fmt::runtime(RadioGroupNotCreated), name));
            return;
        }
        radioGroups[name] = group;
    }
    group->callLuaField("addWidget", node->widget);
}
