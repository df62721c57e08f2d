#pragma once

// Forward declarations of the HTML classes and their pointer aliases.
#include <memory>

class HtmlNode;
struct StyleValue;

// Widgets live above this folder; nodes only hold them.
class UIWidget;

using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using HtmlNodeWeakPtr = std::weak_ptr<HtmlNode>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;
