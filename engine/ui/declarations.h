#pragma once

// Forward declarations of the UI classes and their pointer aliases.
#include <memory>

class UIWidget;
class UILayout;
class UIAnchorLayout;
class UIAnchor;
class UIManager;
class UIStyleKeyTable;
// Layouts
class UIBoxLayout;
class UIVerticalLayout;
class UIHorizontalLayout;
class UIGridLayout;
class UIAnchorGroup;

using UIWidgetPtr = std::shared_ptr<UIWidget>;
using UIWidgetWeakPtr = std::weak_ptr<UIWidget>;
using UILayoutPtr = std::shared_ptr<UILayout>;
using UIAnchorLayoutPtr = std::shared_ptr<UIAnchorLayout>;
using UIAnchorPtr = std::shared_ptr<UIAnchor>;
// Layouts
using UIAnchorGroupPtr = std::shared_ptr<UIAnchorGroup>;
