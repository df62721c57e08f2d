/*
 * Writes the values of a style sheet into the per-state style maps of HTML nodes. For each rule,
 * applyStyleSheet selects the matching nodes and passes the declarations to applyDeclaration,
 * which settles the conflict with a value already held and lets setChildrenStyles carry inherited
 * properties down. Order is the only ranking among values that are not important, so a sheet meant
 * to win must be applied after the others.
 */
#include "engine/ui/HtmlStyleCascade.h"

#include "engine/html/HtmlNode.h"
#include "engine/html/SelectorQuery.h"
#include "engine/html/StyleSheet.h"
#include "engine/ui/UIWidget.h"

#include <algorithm>
#include <vector>

namespace {

// Stores one declaration under the state key unless an important value is there already, then hands
// an inherited property down (a universal rule hands nothing down).
void applyDeclaration(HtmlNode& node, const std::string& stateKey, const css::Declaration& declaration, bool universal)
{
    auto& properties = node.styles()[stateKey];
    const auto it = properties.find(declaration.property);
    if (it != properties.end() && it->second.important)
        return;
    // The empty source marks the value as the node's own; one handed down carries the html id of
    // the widget it came from.
    properties.insert_or_assign(declaration.property, StyleValue{declaration.value, {}, declaration.important});
    // The hand-down drops the important mark, so a descendant's own later declaration can still
    // replace an important value it inherited.
    if (!universal && isInheritedProperty(declaration.property))
        setChildrenStyles(node.widget->getHtmlId(), &node, stateKey, declaration.property, declaration.value);
}

std::string joinSelectors(const std::vector<std::string>& selectors)
{
    std::string text;
    for (const std::string& selector : selectors) {
        if (!text.empty())
            text += ',';
        text += selector;
    }
    return text;
}

} // namespace

bool isInheritedProperty(std::string_view property)
{
    if (property.starts_with('*'))
        property.remove_prefix(1);
    return std::find(kProps.begin(), kProps.end(), property) != kProps.end();
}

void applyStyleSheet(HtmlNode* root, const css::StyleSheet& sheet)
{
    const HtmlNodePtr scope = root->shared_from_this();
    for (const css::Rule& rule : sheet.rules) {
        const std::string selectorText = joinSelectors(rule.selectors);
        // Only a list that is "*" alone counts as universal: "*,p" still hands its inherited
        // properties down.
        const bool universal = selectorText == "*";
        const bool hasPseudos =
            std::any_of(rule.pseudos.begin(), rule.pseudos.end(), [](const auto& pseudos) { return !pseudos.empty(); });
        for (const HtmlNodePtr& node : querySelectorAll(scope, selectorText)) {
            // The hand-down reads the html id from the node's widget, so a node without one must
            // be skipped here.
            if (!node->widget || node->processed)
                continue;
            if (!hasPseudos) {
                const std::string stateKey(kBaseStateKey);
                for (const css::Declaration& declaration : rule.declarations)
                    applyDeclaration(*node, stateKey, declaration, universal);
                continue;
            }
            // Every node the rule selects takes the declarations under every pseudo-class of the
            // whole list, whichever selector found it.
            for (const auto& pseudos : rule.pseudos) {
                for (const css::PseudoInfo& pseudo : pseudos) {
                    // The name "hover" gives "$hover", and its negation "$!hover".
                    const std::string stateKey = (pseudo.negated ? "$!" : "$") + pseudo.name;
                    for (const css::Declaration& declaration : rule.declarations)
                        applyDeclaration(*node, stateKey, declaration, universal);
                }
            }
        }
    }
}

void setChildrenStyles(std::string_view htmlId, HtmlNode* node, const std::string& stateKey,
                       const std::string& property, const std::string& value)
{
    // Documents can be far deeper than the native stack allows to recurse.
    std::vector<HtmlNode*> pending{node};
    while (!pending.empty()) {
        HtmlNode* current = pending.back();
        pending.pop_back();
        // The starting node gets the value here only as an inherited style; its entry in styles()
        // is the caller's business. Text nodes keep no such record.
        if (current->type == HtmlNode::Type::Element)
            current->inheritedStyles()[stateKey].insert_or_assign(property, value);
        for (const HtmlNodePtr& child : current->children) {
            auto& properties = child->styles()[stateKey];
            const auto it = properties.find(property);
            // Skipping the push as well as the write is what shields the subtree below an
            // important value.
            if (it != properties.end() && it->second.important)
                continue;
            properties.insert_or_assign(property, StyleValue{value, std::string(htmlId), false});
            pending.push_back(child.get());
        }
    }
}
