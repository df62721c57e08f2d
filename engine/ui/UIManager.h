#pragma once

#include "engine/core/Point.h"
#include "engine/core/declarations.h"
#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"
#include "engine/ui/declarations.h"

#include <absl/container/flat_hash_map.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct InputEvent;

// g_ui: the widget tree of the user interface. Owns the root widget, the style registry every
// widget is built from and the loader of UI files, routes the window's input to the focused, hovered, pressed and
// dragged widgets, holds that pointer state for the widgets to read back and prepares the FOREGROUND pool from the
// root. Used on the logic thread while the loops run and on the main thread before and after; nothing is locked.
class UIManager
{
public:
    // The messages that callers and tests compare.
    static constexpr std::string_view InvalidDeclaration = "not a valid style declaration";
    static constexpr std::string_view MultipleMainWidgets = "cannot have multiple main widgets in qmui files";
    // Widget creations and UI loads nest through the handlers they run (a style whose "onSetup"
    // creates a widget of its own style); past this depth the call raises the error below.
    static constexpr int MaxCreationDepth = 200;
    static constexpr std::string_view CreationTooDeep =
        "widget creation nested more than {} levels deep: a style or UI file keeps creating itself from its handlers";
    // Delays of the two stages of the check of destroyed widgets, in milliseconds.
    static constexpr int LeakCheckDelay = 1000;
    static constexpr int LeakCheckSecondStageDelay = 1;
    // A press turns into a drag this many pixels away from where it began.
    static constexpr float DragThreshold = 4.0f;

    void init();
    void terminate();

    // Prepares the FOREGROUND pool from the root widget.
    void render(DrawPoolType drawPane);

    // Input routing.
    void inputEvent(const InputEvent& event);
    void updateHoveredWidget(bool now = false);
    void updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos = {}, bool fireClicks = true);
    void updatePressedWidgetHTML(const std::deque<UIWidgetPtr>& widgets, const Point& clickedPos,
                                 bool fireClicks = true);
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos = {});
    void onWidgetAppear(const UIWidgetPtr& widget);

    // A widget is being destroyed: with the live module reload on it joins the next check of
    // destroyed widgets that something still holds.
    void onWidgetDestroy(const UIWidgetPtr& widget);
    // A destroyed HTML widget leaves the two lists of the pressed chain (its first occurrence in each).
    void forgetHtmlPressedWidget(const UIWidgetPtr& widget);

    // Style registry.
    void clearStyles();
    bool importStyle(const std::string& fileName, bool checkDeviceStyles = false);
    void importStyleFromQMML(const QMMLNodePtr& styleNode);
    void importStyleFromQMML(const QMMLDocumentPtr& document);
    QMMLNodePtr getStyle(const std::string& styleName);
    std::string getStyleName(const std::string& styleName);
    std::string getStyleClass(const std::string& styleName);

    // Widgets and UI files; each answers the new widget or null.
    UIWidgetPtr loadUI(const std::string& file, const UIWidgetPtr& parent);
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& file);
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // Throws stdext::exception when the style, its class or the script's widget is missing. Each
    // of these five throws CreationTooDeep when entered deeper than MaxCreationDepth.
    UIWidgetPtr createWidgetFromQMML(const QMMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    QMMLNodePtr findMainWidgetNode(const QMMLDocumentPtr& document);

    // Receivers, set by the widgets' grabs and given back to the root on release.
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }

    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }

    const UIWidgetPtr& getRootWidget() const { return m_rootWidget; }
    const UIWidgetPtr& getMouseReceiver() const { return m_mouseReceiver; }
    const UIWidgetPtr& getKeyboardReceiver() const { return m_keyboardReceiver; }
    const UIWidgetPtr& getDraggingWidget() const { return m_draggingWidget; }
    const UIWidgetPtr& getHoveredWidget() const { return m_hoveredWidget; }
    const UIWidgetPtr& getPressedWidget() const { return m_pressedWidget; }
    const std::deque<UIWidgetPtr>& getHtmlHoveredWidgets() const { return m_htmlHoveredWidgets; }
    const std::deque<UIWidgetPtr>& getHtmlPressedWidgets() const { return m_htmlPressedWidgets; }
    bool isHoverUpdateScheduled() const { return m_hoverUpdateScheduled; }

private:
    // Tests stand widgets in the roles that only the input routing gives.
    friend struct UIManagerTestPeer;
    // The top-level node of a UI file declares a style when its tag holds a "<".
    static bool isStyleDeclaration(const QMMLNodePtr& node);
    // The name a file's variants are formed from: everything before the first ".", also when that
    // dot belongs to a directory name.
    static std::string variantBaseName(const std::string& file);
    // The name with ".qmui" appended unless it already carries that extension.
    static std::string uiFilePath(const std::string& name);
    void checkDestroyedWidgets();
    // Imports the declarations of a variant document; its main node, when it has one, replaces
    // `mainNode`.
    void importVariant(const QMMLDocumentPtr& document, QMMLNodePtr& mainNode);
    void runHoveredWidgetUpdate();
    // The widget of a node and its children, inside a creation already counted.
    UIWidgetPtr buildWidget(const QMMLNodePtr& widgetNode, const UIWidgetPtr& parent);
    // Counts one more creation for its lifetime; throws CreationTooDeep past the bound.
    class CreationNesting;
    void onMousePress(const InputEvent& event);
    void onMouseRelease(const InputEvent& event);
    void onMouseMove(const InputEvent& event);
    void onMouseWheel(const InputEvent& event);

    UIWidgetPtr m_rootWidget;
    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    UIWidgetPtr m_pressedWidget;
    std::deque<UIWidgetPtr> m_htmlHoveredWidgets;
    std::deque<UIWidgetPtr> m_htmlPressedWidgets;
    bool m_hoverUpdateScheduled = false;
    bool m_drawDebugBoxes = false;
    absl::flat_hash_map<std::string, QMMLNodePtr> m_styles;
    std::vector<UIWidgetPtr> m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
    int m_creationDepth = 0;
};

extern UIManager g_ui;
