#pragma once

#include "engine/html/declarations.h"

#include <array>
#include <string>
#include <string_view>

namespace css {
struct StyleSheet;
}

// The style cascade onto the nodes of an HTML document: which value of a property a node keeps under
// which state key ("styles" for the base state, "$" + name and "$!" + name for an event
// pseudo-class and its negation), and the hand-down of inherited properties to the descendants.
// There is no specificity: the first important declaration that reaches a property stays, otherwise
// the last one wins. Writes node data only; logic thread, inside a document pass.

// The base state's key.
inline constexpr std::string_view kBaseStateKey = "styles";

// The properties an element hands down to its descendants.
inline constexpr std::array<std::string_view, 21> kProps = {
    "color",          "cursor",       "direction",   "font",           "font-family",  "font-scale", "font-size",
    "font-style",     "font-variant", "font-weight", "letter-spacing", "line-height",  "text-align", "text-indent",
    "text-transform", "unicode-bidi", "white-space", "word-spacing",   "writing-mode", "hyphens",    "text-lang",
};

// Whether the property is among kProps once one leading "*" is removed.
bool isInheritedProperty(std::string_view property);

// Applies the sheet's rules, in order, to the nodes under `root` that have a widget and are not yet
// processed.
void applyStyleSheet(HtmlNode* root, const css::StyleSheet& sheet);

// Records an inherited property on `node` (on an element, in its inherited styles) and hands it down
// to every descendant under `stateKey`, marked as coming from the widget `htmlId`; a descendant
// holding an important value of its own keeps it and shields its subtree. Walks without recursion.
void setChildrenStyles(std::string_view htmlId, HtmlNode* node, const std::string& stateKey,
                       const std::string& property, const std::string& value);
