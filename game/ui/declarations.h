/*
 * Lets headers name the game widgets and their shared pointers without including the widget
 * classes, which helps to avoid include cycles; code that creates a widget or calls into one needs
 * the full header of its class.
 */
#pragma once

// Forward declarations of the game widgets and their pointer aliases.
#include <memory>

class UIMap;
class UIMinimap;
class UIMapAnchorLayout;
class UIPositionAnchor;
class UIGraph;
class UIProgressRect;
class UIItem;
class UISprite;
class UIEffect;
class UIMissile;
class UICreature;

using UIMapPtr = std::shared_ptr<UIMap>;
using UIMinimapPtr = std::shared_ptr<UIMinimap>;
using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;
using UIPositionAnchorPtr = std::shared_ptr<UIPositionAnchor>;
using UIGraphPtr = std::shared_ptr<UIGraph>;
using UIProgressRectPtr = std::shared_ptr<UIProgressRect>;
using UIItemPtr = std::shared_ptr<UIItem>;
using UISpritePtr = std::shared_ptr<UISprite>;
using UIEffectPtr = std::shared_ptr<UIEffect>;
using UIMissilePtr = std::shared_ptr<UIMissile>;
using UICreaturePtr = std::shared_ptr<UICreature>;
