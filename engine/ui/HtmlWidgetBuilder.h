#pragma once

#include "engine/html/declarations.h"
#include "engine/ui/declarations.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The translation of HTML document nodes into widgets: createWidgetFromNode makes the widgets of a
// node tree and links each to its node; applyAttributesAndStyles later turns a node's cascaded and
// inline styles into the widget's style with its state blocks, sets its text, joins radio inputs to
// their groups and offers the other attributes to the widget's script. Called by the HTML document
// pass on the logic thread; the widgets come from g_ui's styles.

// The group name to the radio group widget, as a document keeps them.
using HtmlRadioGroups = std::unordered_map<std::string, UIWidgetPtr>;

// Widgets nest one native frame per level in their layout and drawing, so elements whose widget
// would lie deeper than this below the top of its widget tree get none (far more than any
// interface needs). A call that meets such elements warns once.
inline constexpr int kMaxHtmlWidgetDepth = 500;
inline constexpr std::string_view HtmlTooDeep = "[{}] HTML elements nested more than {} widgets deep get no widgets";
// "UIRadioGroup"."create" was missing or answered no widget.
inline constexpr std::string_view RadioGroupNotCreated =
    "radio group '{}' could not be created: \"UIRadioGroup\".\"create\" gave no widget";

// An image element's attributes that name image style keys.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 20> IMG_ATTR_TRANSLATED = {{
    {"offset-x", "image-offset-x"},
    {"offset-y", "image-offset-y"},
    {"offset", "image-offset"},
    {"width", "image-width"},
    {"height", "image-height"},
    {"size", "image-size"},
    {"rect", "image-rect"},
    {"clip", "image-clip"},
    {"fixed-ratio", "image-fixed-ratio"},
    {"src", "image-source"},
    {"repeated", "image-repeated"},
    {"smooth", "image-smooth"},
    {"color", "image-color"},
    {"border-top", "image-border-top"},
    {"border-right", "image-border-right"},
    {"border-bottom", "image-border-bottom"},
    {"border-left", "image-border-left"},
    {"border", "image-border"},
    {"auto-resize", "image-auto-resize"},
    {"individual-animation", "image-individual-animation"},
}};

// Makes the widget of `node` under `parent` (null when the node gets none) and, below it, those of
// its descendants, appending each widget made to `widgets` in creation order. Elements with a
// "*for" attribute and the children of a select element go to the parent's script hooks instead.
// A node whose widget cannot be made is skipped with its subtree.
UIWidgetPtr createWidgetFromNode(const HtmlNodePtr& node, const UIWidgetPtr& parent, uint32_t id,
                                 const std::string& moduleName, std::vector<UIWidgetPtr>& widgets);

// Applies the node's styles, text and attributes to its widget once; leaves the node processed.
void applyAttributesAndStyles(UIWidget* widget, HtmlNode* node, HtmlRadioGroups& radioGroups,
                              const std::string& moduleName);

// Reads "name: value; ..." declarations into `out` (a later name replaces an earlier one); pieces
// without a colon or with an empty side are ignored.
void parseAttrPropList(std::string_view text, std::map<std::string, std::string, std::less<>>& out);

// Adds the radio input's widget to the group its "name" attribute names, creating the group through
// "UIRadioGroup"."create" when it is new. An input without a name joins no group.
void createRadioGroup(const HtmlNode* node, HtmlRadioGroups& radioGroups);
