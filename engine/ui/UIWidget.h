#pragma once

#include "engine/core/Color.h"
#include "engine/core/Const.h"
#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/Timer.h"
#include "engine/graphics/WrapOptions.h"
#include "engine/graphics/declarations.h"
#include "engine/html/declarations.h"
#include "engine/resources/declarations.h"
#include "engine/ui/WidgetTypes.h"
#include "engine/ui/declarations.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A colour run of a widget's text: it colours the bytes from `position` up to the next run's.
struct TextColor
{
    int32_t position = 0;
    Color color;

    bool operator==(const TextColor&) const = default;
};

// The glyph quads of one colour of a coloured text.
struct ColorCoordsBuffer
{
    Color color;
    CoordsBufferPtr buffer;
};

// The base of every element of the user interface: a node of the widget tree with its geometry,
// appearance, text, focus, states and styles. Always owned by shared pointers; a widget owns its
// children and holds its parent through an owning pointer too, a cycle that removeChild and destroy
// break. Everything runs on the thread that runs scripts and UI input, except drawing, which runs
// on the thread that prepares the FOREGROUND pool.
class UIWidget : public LuaObject
{
public:
    UIWidget();
    ~UIWidget() override;

    // A new widget without parent, children or style (the script constructor).
    static UIWidgetPtr create();

    // Virtual operations, in slot order.
    virtual void drawSelf(DrawPoolType drawPane);
    virtual void draw(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void drawChildren(const Rect& visibleRect, DrawPoolType drawPane);
    virtual void setShader(std::string_view name);
    virtual bool hasShader() const { return m_shader != nullptr; }
    virtual void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode);
    virtual void onGeometryChange(const Rect& oldRect, const Rect& newRect);
    virtual void onLayoutUpdate();
    virtual void onFocusChange(bool focused, Fw::FocusReason reason);
    virtual void onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild,
                                    Fw::FocusReason reason);
    virtual void onHoverChange(bool hovered);
    virtual void onVisibilityChange(bool visible);
    virtual bool onDragEnter(const Point& mousePos);
    virtual bool onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos);
    virtual bool onDragMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onDrop(UIWidgetPtr draggedWidget, const Point& mousePos);
    virtual bool onKeyText(std::string_view keyText);
    virtual bool onKeyDown(uint8_t keyCode, int keyboardModifiers);
    virtual bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    virtual bool onKeyUp(uint8_t keyCode, int keyboardModifiers);
    virtual bool onMousePress(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseRelease(const Point& mousePos, Fw::MouseButton button);
    virtual bool onMouseMove(const Point& mousePos, const Point& mouseMoved);
    virtual bool onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction);
    virtual bool onClick(const Point& mousePos);
    virtual bool onDoubleClick(const Point& mousePos);
    virtual void updateText();
    virtual bool isTextEdit() { return false; }
    virtual void onTextChange(std::string_view text, std::string_view oldText);
    virtual void onFontChange(std::string_view font);
    virtual void parseCustomStyle(const QMMLNodePtr&) {}

    // Tree and lifecycle.
    void addChild(const UIWidgetPtr& child);
    void insertChild(int index, const UIWidgetPtr& child);
    void removeChild(const UIWidgetPtr& child);
    void removeChildByIndex(unsigned index);
    void removeChildren();
    void destroyChildren();
    bool hasChild(const UIWidgetPtr& child) const;
    void setParent(const UIWidgetPtr& parent);
    void destroy();
    void internalDestroy();
    void raiseChild(const UIWidgetPtr& child);
    void lowerChild(const UIWidgetPtr& child);
    void raise();
    void lower();
    void moveChildToIndex(const UIWidgetPtr& child, int index);
    void reorderChildren(const std::vector<UIWidgetPtr>& children);
    void updateChildrenIndexStates();
    void setId(std::string_view id);
    void setVisible(bool visible);
    void setEnabled(bool enabled);
    void setOn(bool on);
    void setChecked(bool checked);
    // Callbacks run once when the widget is destroyed, stored under a name; a name already in use
    // keeps its first callback.
    void addOnDestroyCallback(const std::string& name, std::function<void()> callback);
    void removeOnDestroyCallback(const std::string& name);

    // Focus, locks and grabs.
    void focusChild(const UIWidgetPtr& child, Fw::FocusReason reason);
    void focusNextChild(Fw::FocusReason reason, bool rotate = false);
    void focusPreviousChild(Fw::FocusReason reason, bool rotate = false);
    void focus();
    void recursiveFocus(Fw::FocusReason reason);
    void setFocusable(bool focusable);
    void lockChild(const UIWidgetPtr& child);
    void unlockChild(const UIWidgetPtr& child);
    void lock();
    void unlock();
    bool isChildLocked(const UIWidgetPtr& child) const;
    void grabMouse();
    void ungrabMouse();
    void grabKeyboard();
    void ungrabKeyboard();

    // States: recomputes one state bit from the tree and the UI manager; HTML widgets take Hover
    // and Pressed from `newStatus`.
    void updateState(Fw::WidgetState state, bool newStatus = false);
    void updateStyle();

    // Styles: application of style nodes, the widget's own style and its state blocks, and the
    // reading of the base and text keys. The messages of the failures these report or raise:
    static constexpr std::string_view StyleApplyFailed = "failed to apply style to widget '{}': {}";
    static constexpr std::string_view StyleNotDefined = "unable to retrieve style '{}': not a defined style";
    static constexpr std::string_view DownloadedScriptKey =
        "script key '{}' refused: the style comes from the download cache";
    static constexpr std::string_view BorderParamInvalid = "border param must have its width followed by its color";
    static constexpr std::string_view UnknownLayoutType = "cannot determine layout type";
    static constexpr std::string_view NoAnchorParent = "cannot create anchor, there is no parent widget!";
    static constexpr std::string_view ParentNotAnchorLayout =
        "cannot create anchor, the parent widget doesn't use anchor layout!";
    static constexpr std::string_view InvalidAnchorDescription = "invalid anchor description";
    static constexpr std::string_view InvalidAnchorEdge = "invalid anchor edge";
    static constexpr std::string_view InvalidAnchorTargetEdge = "invalid anchor target edge";
    static constexpr std::string_view AnchorKeyPrefix = "anchors.";
    // Evaluates the node's "!" keys in place, then reads it (onStyleApply and the script event);
    // a failure is logged and leaves the keys read before it applied.
    void applyStyle(const QMMLNodePtr& styleNode);
    void setStyle(const std::string& styleName);
    void setStyleFromNode(const QMMLNodePtr& styleNode);
    void mergeStyle(const QMMLNodePtr& styleNode);
    QMMLNodePtr getStyle() const { return m_style; }
    std::string getStyleName() const;
    // The script handler ("@") and field ("&") keys, then the ordinary keys in node order.
    void parseBaseStyle(const QMMLNodePtr& styleNode);
    // True for a node read from a file of the download cache, whose script keys never run: each is
    // logged as refused and skipped, and the rest of the style applies.
    static bool isDownloadedStyleNode(const QMMLNodePtr& node);

    // Layout and repaint requests.
    void repaint();
    void updateLayout();
    void updateParentLayout();

    // Child queries.
    UIWidgetPtr getChildById(std::string_view childId) const;
    UIWidgetPtr getChildByIndex(int index) const;
    UIWidgetPtr getHoveredChild() const;

    // Text: the text as set (upper-cased and white-space processed where the widget asks for it),
    // plain or from colour markup, its font and scale, and the widget's size from its text.
    // setText changes nothing when the text is the current one and there are no colour runs.
    void setText(std::string_view text, bool dontFireEvent = false);
    void clearText() { setText(""); }
    // Markup "{fragment, colour}" colours the fragment; text outside fragments is white.
    void setColoredText(std::string_view coloredText, bool dontFireEvent = false);
    void resizeToText();
    // The font of that name, or the default font after the font manager logged the unknown name.
    void setFont(const std::string& name);
    std::string getFont() const;
    void setFontScale(float scale);
    float getFontScale() const { return m_fontScale; }
    // The HTML node's "white-space" value applied to the text and the wrap and auto-resize flags.
    void applyWhiteSpace();
    // The whole text measured top-left aligned at max(1, scale), for the HTML sizing.
    void computeHtmlTextIntrinsicSize();
    const Size& getHtmlTextSize() const { return m_htmlTextSize; }
    void setTextOnlyUpperCase(bool onlyUpperCase);
    // The "inherit-text" key of an HTML widget: its node's text becomes the widget's own text and
    // the child widgets go; a leading binding expression is offered to the script first.
    void inheritHtmlText();

    // Image and icon. A Base64 source is PNG or APNG data, not a file name; data that does not
    // decode throws InvalidBase64Image and changes nothing.
    static constexpr std::string_view InvalidBase64Image = "the image source is not valid Base64 data";
    void setImageSource(std::string_view source, bool base64 = false);
    // Applies the image keys of a style node ("image-smooth" first, then the others in order).
    void parseImageStyle(const QMMLNodePtr& styleNode);
    // The icon changes at the next poll of the dispatcher.
    void setIcon(const std::string& path);

    // CSS lengths: "auto", "fit-content", px, em and percent values of the width and height.
    static Unit detectUnit(std::string_view text);
    void applyDimension(bool isWidth, std::string_view value);
    void refreshHtml(bool withSiblings = false);

    // The sizes of the widgets an HTML document made (UICssSizing.cpp): widths and heights from their
    // units (px, percent, auto, fit-content), their containing widget, their in-flow content or their
    // text, and the size and margins of an absolutely positioned widget from its offsets. Each
    // resolved axis is stamped with the CSS layout's flush (UICssLayout::sizeVersionCounter).
    // Sizes the widget from its dimensions, its container, its content or its text.
    void updateSize();
    // Resolves the auto and percent sizes of the children from the content box, all the way down.
    void layoutContent();
    // Resolves pending percent and auto dimensions of the widget and of its descendants against the
    // available size (negative: unknown).
    void updateDimension(int availableWidth, int availableHeight);
    // Measures the widget's in-flow content into the accumulators and resolves its own pending sizes.
    void applyFitContentRecursive(int& maxWidth, int& totalHeight);
    // One axis resized, resolved, clean and stamped.
    void resolveWidth(int width);
    void resolveHeight(int height);
    // Queues the size step of the widget's text children: a change of the widget's width, width
    // unit or display changes the width they take.
    void queueTextSizes();
    // After the widget's width changed: queues its text children where they take its width (not
    // under a fit-content width or in a flex container, where they keep their measured width).
    void widthChanged();
    // After a child of the widget was removed or the children were moved: the children from
    // position `first` on are placed again (each is placed after the ones before it, which
    // refreshing the widget itself does not reach), a widget measured from its children measures
    // them again, and a table the widget belongs to sizes its rows and cells again.
    void childListChanged(size_t first);

    // The table layout of the widgets an HTML document made (UICssTableLayout.cpp): the cell grid
    // with its column and row spans and the sizes rows, cells, row groups, captions and the table take
    // from it, worked out afresh each time the table is sized.
    // For a table: builds the cell grid with its spans and sizes the rows, cells, row groups,
    // captions and the table itself from the columns and rows; nothing for any other display.
    void updateTableLayout();
    // The table layout of the table around a row, cell or other part, asked for when the part was
    // sized; nothing when the table's last pass of this flush changed nothing and no size or HTML
    // task request has changed since.
    void updateTableLayoutFor();
    // The column pass of a table after its table layout: per-column widths from the cells' own pixel
    // and percent widths, given to every cell of every row.
    void computeAndApplyTableColumns();
    // Queues the size task of the table this widget is or belongs to (through table parts only),
    // so that both of its passes run again over the changed parts; nothing outside a table.
    void scheduleEnclosingTable();
    // Queues the widget for the deferred task of the CSS layout (placement, size or both; UICssLayout).
    void scheduleHtmlTask(FlagProp kind);
    void setDisplay(DisplayType display);

    // The flag word.
    void setProp(FlagProp prop, bool on)
    {
        if (on)
            m_flags |= prop;
        else
            m_flags &= ~static_cast<uint64_t>(prop);
    }
    bool hasProp(FlagProp prop) const { return (m_flags & prop) != 0; }

    // State queries.
    bool hasState(Fw::WidgetState state) const { return (m_states & static_cast<uint32_t>(state)) != 0; }
    bool isActive() const { return hasState(Fw::WidgetState::Active); }
    bool isEnabled() const { return !hasState(Fw::WidgetState::Disabled); }
    bool isDisabled() const { return hasState(Fw::WidgetState::Disabled); }
    bool isFocused() const { return hasState(Fw::WidgetState::Focus); }
    bool isHovered(bool orChild = false) const;
    bool isPressed() const { return hasState(Fw::WidgetState::Pressed); }
    bool isFirst() const { return hasState(Fw::WidgetState::First); }
    bool isMiddle() const { return hasState(Fw::WidgetState::Middle); }
    bool isLast() const { return hasState(Fw::WidgetState::Last); }
    bool isAlternate() const { return hasState(Fw::WidgetState::Alternate); }
    bool isChecked() const { return hasState(Fw::WidgetState::Checked); }
    bool isOn() const { return hasState(Fw::WidgetState::On); }
    bool isDragging() const { return hasState(Fw::WidgetState::Dragging); }
    bool isVisible() const { return !hasState(Fw::WidgetState::Hidden); }
    bool isHidden() const { return hasState(Fw::WidgetState::Hidden); }
    uint32_t getStates() const { return m_states; }

    // Flag queries.
    bool isExplicitlyEnabled() const { return hasProp(PropEnabled); }
    bool isExplicitlyVisible() const { return hasProp(PropVisible); }
    bool isFocusable() const { return hasProp(PropFocusable); }
    bool isPhantom() const { return hasProp(PropPhantom); }
    bool isDraggable() const { return hasProp(PropDraggable); }
    bool isFixedSize() const { return hasProp(PropFixedSize); }
    bool isDestroyed() const { return hasProp(PropDestroyed); }
    bool isTextWrap() const { return hasProp(PropTextWrap); }
    bool isImageFixedRatio() const { return hasProp(PropImageFixedRatio); }
    bool isImageSmooth() const { return hasProp(PropImageSmooth); }
    bool isImageAutoResize() const { return hasProp(PropImageAutoResize); }
    bool isFirstOnStyle() const { return hasProp(PropFirstOnStyle); }

    // Derived queries.
    bool isClipping() const;
    bool isEffectivelyVisible() const { return !isHidden() || m_display != DisplayType::None; }
    bool isOnHtml() const { return m_htmlNode != nullptr; }
    bool hasChildren() const { return !m_children.empty(); }
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    bool isChildHovered() const;
    bool containsPoint(const Point& point) const;
    bool containsMarginPoint(const Point& point) const;
    bool containsPaddingPoint(const Point& point) const;
    bool intersects(const Rect& rect) const;
    bool intersectsMargin(const Rect& rect) const;
    bool intersectsPadding(const Rect& rect) const;

    // Tree accessors.
    UIWidgetPtr getParent() const { return m_parent; }
    UIWidgetPtr getFocusedChild() const { return m_focusedChild; }
    UILayoutPtr getLayout() const { return m_layout; }
    bool hasLayout() const { return m_layout != nullptr; }
    std::deque<UIWidgetPtr> getChildren() const { return {m_children.begin(), m_children.end()}; }
    std::deque<UIWidgetPtr> getReverseChildren() const;
    UIWidgetPtr getFirstChild() const { return getChildByIndex(1); }
    UIWidgetPtr getLastChild() const { return getChildByIndex(-1); }
    int getChildIndex(const UIWidgetPtr& child = nullptr) const;
    UIWidgetPtr getNextWidget() const;
    UIWidgetPtr getPrevWidget() const;
    const std::vector<UIWidgetPtr>& getLockedChildren() const { return m_lockedChildren; }

    // Plain getters.
    std::string getId() const { return m_id; }
    std::string getHtmlId() const { return m_htmlId; }
    std::string getSource() const { return m_source; }
    DisplayType getDisplay() const { return m_display; }
    Fw::FocusReason getLastFocusReason() const { return m_lastFocusReason; }
    Fw::AutoFocusPolicy getAutoFocusPolicy() const { return m_autoFocusPolicy; }
    int getAutoRepeatDelay() const { return m_autoRepeatDelay; }
    Point getVirtualOffset() const { return m_virtualOffset; }
    Point getLastClickPosition() const { return m_lastClickPosition; }
    int getX() const { return m_rect.x1; }
    int getY() const { return m_rect.y1; }
    Point getPosition() const { return m_rect.topLeft(); }
    Rect getRect() const { return m_rect; }
    int getMinWidth() const { return m_minSize.width(); }
    int getMinHeight() const { return m_minSize.height(); }
    Size getMinSize() const { return m_minSize; }
    int getMaxWidth() const { return m_maxSize.width(); }
    int getMaxHeight() const { return m_maxSize.height(); }
    Size getMaxSize() const { return m_maxSize; }
    Color getColor() const { return m_color; }
    Color getBackgroundColor() const { return m_backgroundColor; }
    Color getIconColor() const { return m_iconColor; }
    Color getImageColor() const { return m_imageColor; }
    Color getBorderTopColor() const { return m_borderColor[0]; }
    Color getBorderRightColor() const { return m_borderColor[1]; }
    Color getBorderBottomColor() const { return m_borderColor[2]; }
    Color getBorderLeftColor() const { return m_borderColor[3]; }
    int getBorderTopWidth() const { return m_borderWidth[0]; }
    int getBorderRightWidth() const { return m_borderWidth[1]; }
    int getBorderBottomWidth() const { return m_borderWidth[2]; }
    int getBorderLeftWidth() const { return m_borderWidth[3]; }
    int getMarginTop() const { return m_margin[0]; }
    int getMarginRight() const { return m_margin[1]; }
    int getMarginBottom() const { return m_margin[2]; }
    int getMarginLeft() const { return m_margin[3]; }
    int getPaddingTop() const { return m_padding[0]; }
    int getPaddingRight() const { return m_padding[1]; }
    int getPaddingBottom() const { return m_padding[2]; }
    int getPaddingLeft() const { return m_padding[3]; }
    float getOpacity() const { return m_opacity; }
    float getRotation() const { return m_rotation; }
    Rect getIconRect() const { return m_iconRect; }
    Rect getIconClip() const { return m_iconClipRect; }
    Fw::AlignmentFlag getIconAlign() const { return m_iconAlign; }
    Rect getImageClip() const { return m_imageClipRect; }
    Rect getImageRect() const { return m_imageRect; }
    std::string getImageSource() const { return m_imageSource; }
    int getImageBorderTop() const { return m_imageBorder[0]; }
    int getImageBorderRight() const { return m_imageBorder[1]; }
    int getImageBorderBottom() const { return m_imageBorder[2]; }
    int getImageBorderLeft() const { return m_imageBorder[3]; }
    std::string getText() const { return m_text; }
    std::string getDrawText() const { return m_drawText; }
    Fw::AlignmentFlag getTextAlign() const { return m_textAlign; }
    Point getTextOffset() const { return m_textOffset; }
    Size getTextSize() const { return m_textSize; }
    const std::vector<TextColor>& getTextColors() const { return m_textColors; }
    const std::vector<TextColor>& getDrawTextColors() const { return m_drawTextColors; }
    const std::vector<Point>& getTextGlyphPositions() const { return m_textGlyphPositions; }
    const WrapOptions& getWrapOptions() const { return m_wrapOptions; }
    const Dimension& getWidthDimension() const { return m_widthDimension; }
    const Dimension& getHeightDimension() const { return m_heightDimension; }
    const Dimension& getLineHeightDimension() const { return m_lineHeightDimension; }
    const TexturePtr& getImageTexture() const { return m_imageTexture; }
    const TexturePtr& getIcon() const { return m_icon; }
    bool isTextOnlyUpperCase() const { return hasProp(PropTextOnlyUpperCase); }
    bool isImageRepeated() const { return hasProp(PropImageRepeated); }
    uint8_t getBackgroundDrawOrder() const { return m_backgroundDrawOrder; }
    uint8_t getImageDrawOrder() const { return m_imageDrawOrder; }
    uint8_t getIconDrawOrder() const { return m_iconDrawOrder; }
    uint8_t getBorderDrawOrder() const { return m_borderDrawOrder; }
    uint8_t getTextDrawOrder() const { return m_textDrawOrder; }
    HtmlNodePtr getHtmlNode() const { return m_htmlNode; }
    // The HTML front end links a widget it made to its node and document, and says where the next
    // child made under the widget goes (-1 appends).
    void setHtmlNode(const HtmlNodePtr& node) { m_htmlNode = node; }
    void setHtmlDocumentId(int32_t documentId) { m_htmlDocumentId = documentId; }
    void setHtmlInsertPosition(int32_t position) { m_htmlInsertPosition = position; }
    // Gives a widget with an HTML node a fresh HTML id ("html_" + the next number of a process-wide
    // count) and settles its widget id from the node's "id" attribute: the attribute when the
    // document maps it to this node (or when the parent has no node), else the HTML id, warning of
    // the duplicate while the document is loaded. A widget without a node is left alone.
    void ensureUniqueId();
    static constexpr std::string_view DuplicateHtmlId =
        "[{}] Duplicate id '{}' detected. Widget id reassigned to '{}'.";
    int32_t getHtmlDocumentId() const { return m_htmlDocumentId; }
    int32_t getHtmlInsertPosition() const { return m_htmlInsertPosition; }
    const Dimension& getOffsetTop() const { return m_offsetTop; }
    const Dimension& getOffsetRight() const { return m_offsetRight; }
    const Dimension& getOffsetBottom() const { return m_offsetBottom; }
    const Dimension& getOffsetLeft() const { return m_offsetLeft; }

    // Derived getters.
    int getWidth() const { return m_rect.x2 - m_rect.x1 + 1; }
    int getHeight() const { return m_rect.y2 - m_rect.y1 + 1; }
    Size getSize() const { return {getWidth(), getHeight()}; }
    Point getCenter() const { return {(m_rect.x1 + m_rect.x2) / 2, (m_rect.y1 + m_rect.y2) / 2}; }
    int getBackgroundWidth() const { return m_backgroundRect.x2 - m_backgroundRect.x1 + 1; }
    int getBackgroundHeight() const { return m_backgroundRect.y2 - m_backgroundRect.y1 + 1; }
    Size getBackgroundSize() const { return {getBackgroundWidth(), getBackgroundHeight()}; }
    Rect getBackgroundRect() const { return m_backgroundRect; }
    int getBackgroundOffsetX() const { return m_backgroundRect.x1; }
    int getBackgroundOffsetY() const { return m_backgroundRect.y1; }
    Point getBackgroundOffset() const { return m_backgroundRect.topLeft(); }
    int getIconWidth() const { return m_iconRect.x2 - m_iconRect.x1 + 1; }
    int getIconHeight() const { return m_iconRect.y2 - m_iconRect.y1 + 1; }
    Size getIconSize() const { return {getIconWidth(), getIconHeight()}; }
    int getIconOffsetX() const { return m_iconOffset.x; }
    int getIconOffsetY() const { return m_iconOffset.y; }
    Point getIconOffset() const { return m_iconOffset; }
    int getImageWidth() const { return m_imageRect.x2 - m_imageRect.x1 + 1; }
    int getImageHeight() const { return m_imageRect.y2 - m_imageRect.y1 + 1; }
    Size getImageSize() const { return {getImageWidth(), getImageHeight()}; }
    int getImageOffsetX() const { return m_imageRect.x1; }
    int getImageOffsetY() const { return m_imageRect.y1; }
    Point getImageOffset() const { return m_imageRect.topLeft(); }

    // Setters of visual properties: store, then repaint.
    void setColor(const Color& color);
    void setBackgroundColor(const Color& color);
    void setIconColor(const Color& color);
    void setBorderColorTop(const Color& color);
    void setBorderColorRight(const Color& color);
    void setBorderColorBottom(const Color& color);
    void setBorderColorLeft(const Color& color);
    void setBorderWidthTop(int width);
    void setBorderWidthRight(int width);
    void setBorderWidthBottom(int width);
    void setBorderWidthLeft(int width);
    void setBackgroundOffsetX(int x);
    void setBackgroundOffsetY(int y);
    void setBackgroundOffset(const Point& offset);
    void setBackgroundWidth(int width);
    void setBackgroundHeight(int height);
    void setBackgroundSize(const Size& size);
    void setBackgroundRect(const Rect& rect);
    void setIconOffsetX(int x);
    void setIconOffsetY(int y);
    void setIconOffset(const Point& offset);
    void setIconWidth(int width);
    void setIconHeight(int height);
    void setIconSize(const Size& size);
    void setIconRect(const Rect& rect);
    void setIconClip(const Rect& rect);
    void setIconAlign(Fw::AlignmentFlag align);
    void setOpacity(float opacity);
    void setRotation(float degrees);
    void rotate(float degrees) { setRotation(degrees); }

    // Setters that update a layout.
    void setBorderWidth(int width);
    void setBorderColor(const Color& color);
    void setPadding(int padding);
    void setPaddingHorizontal(int padding);
    void setPaddingVertical(int padding);
    void setPaddingTop(int padding);
    void setPaddingRight(int padding);
    void setPaddingBottom(int padding);
    void setPaddingLeft(int padding);
    void setMargin(int margin);
    void setMarginHorizontal(int margin);
    void setMarginVertical(int margin);
    void setMarginTop(int margin);
    void setMarginRight(int margin);
    void setMarginBottom(int margin);
    void setMarginLeft(int margin);

    // Image setters: store, then rebuild the image at its next draw.
    void setImageClip(const Rect& clip);
    void setImageOffsetX(int x);
    void setImageOffsetY(int y);
    void setImageOffset(const Point& offset);
    void setImageWidth(int width);
    void setImageHeight(int height);
    void setImageSize(const Size& size);
    void setImageRect(const Rect& rect);
    void setImageColor(const Color& color);
    void setImageFixedRatio(bool fixedRatio);
    void setImageRepeated(bool repeated);
    void setImageBorderTop(int border);
    void setImageBorderRight(int border);
    void setImageBorderBottom(int border);
    void setImageBorderLeft(int border);
    void setImageBorder(int border);
    void configureBorderImage();
    void setImageSmooth(bool smooth) { setProp(PropImageSmooth, smooth); }
    void setImageAutoResize(bool autoResize) { setProp(PropImageAutoResize, autoResize); }
    void setImageIndividualAnimation(bool individual) { setProp(PropImageIndividualAnimation, individual); }

    // Text setters: when the value changes, store it and lay the text out again.
    void setTextAlign(Fw::AlignmentFlag align);
    void setTextOffset(const Point& offset);
    void setTextWrap(bool wrap);
    void setTextHorizontalAutoResize(bool autoResize);
    void setTextVerticalAutoResize(bool autoResize);
    void setTextAutoResize(bool autoResize);

    // Plain stores.
    void setAutoRepeatDelay(int delay) { m_autoRepeatDelay = static_cast<uint16_t>(delay); }
    void setLastFocusReason(Fw::FocusReason reason) { m_lastFocusReason = reason; }
    void setAutoFocusPolicy(Fw::AutoFocusPolicy policy) { m_autoFocusPolicy = policy; }
    void setClipping(bool clipping) { setProp(PropClipping, clipping); }
    void setBackgroundDrawOrder(uint8_t order);
    void setImageDrawOrder(uint8_t order);
    void setIconDrawOrder(uint8_t order);
    void setTextDrawOrder(uint8_t order);
    void setBorderDrawOrder(uint8_t order);

    // Forwarding setters.
    void setWidth(const std::string& value) { applyDimension(true, value); }
    void setHeight(const std::string& value) { applyDimension(false, value); }
    void setTop(int value);
    void setRight(int value);
    void setBottom(int value);
    void setLeft(int value);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setDisabled(bool disabled) { setEnabled(!disabled); }
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    void showChildren();
    void hideChildren();
    void setResultConditionIf(bool condition);

    // Geometry, anchors, input propagation, drawing and child queries
    bool setRect(const Rect& rect);
    void move(int x, int y);
    void bindRectToParent();
    Rect getPaddingRect() const;
    Rect getMarginRect() const;
    Rect getChildrenRect() const;
    void setVirtualOffset(const Point& offset);
    void setPhantom(bool phantom);
    void setDraggable(bool draggable);
    void setFixedSize(bool fixed);
    void setX(int x);
    void setY(int y);
    void setPosition(const Point& position);
    void setSize(const Size& size);
    void resize(int width, int height);
    void setMinWidth(int minWidth);
    void setMaxWidth(int maxWidth);
    void setMinHeight(int minHeight);
    void setMaxHeight(int maxHeight);
    void setMinSize(const Size& minSize);
    void setMaxSize(const Size& maxSize);
    // The size of the image's texture; 0 without one.
    int getImageTextureWidth() const;
    int getImageTextureHeight() const;
    UIAnchorLayoutPtr getAnchoredLayout() const;
    bool hasAnchoredLayout() const { return getAnchoredLayout() != nullptr; }
    void addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge);
    void removeAnchor(Fw::AnchorEdge anchoredEdge);
    void centerIn(std::string_view hookedWidgetId);
    void fill(std::string_view hookedWidgetId);
    void breakAnchors();
    std::vector<UIAnchorPtr> getAnchorsGroup();
    std::vector<Fw::AnchorEdge> getAnchors();
    Fw::AnchorEdge getAnchorType(Fw::AnchorEdge anchoredEdge);
    void setLayout(const UILayoutPtr& layout);
    void disableUpdateTemporarily();

    bool propagateOnKeyText(std::string_view keyText);
    bool propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers);
    bool propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks);
    bool propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers);
    // Appends the widgets under the point that may take a mouse event, deepest and top-most first;
    // true when the collection below this widget is final.
    bool propagateOnMouseEvent(const Point& mousePos, std::deque<UIWidgetPtr>& widgetList, bool checkContainsPoint);

    // Drawing nests one native frame per level: the children of a widget this many levels below
    // the widget a draw started from are not drawn, which is logged once per such widget.
    static constexpr int MaxDrawDepth = 1000;
    static constexpr std::string_view DrawTooDeep = "widget '{}' lies {} levels deep: what lies below it is not drawn";
    void drawBackground(const Rect& screenCoords) const;
    void drawBorder(const Rect& screenCoords) const;
    // The widget's image, icon and text, added to the current pool inside the rectangle. The
    // quads of the image and the text are kept for the rectangle they were built for.
    void drawImage(const Rect& screenCoords);
    void drawIcon(const Rect& screenCoords);
    void drawText(const Rect& screenCoords);

    UIWidgetPtr getChildAfter(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildBefore(const UIWidgetPtr& relativeChild) const;
    UIWidgetPtr getChildByState(Fw::WidgetState state) const;
    UIWidgetPtr getChildByStyleName(std::string_view styleName) const;
    UIWidgetPtr getChildByPos(const Point& childPos) const;
    UIWidgetPtr getRootParent();
    UIWidgetPtr backwardsGetWidgetById(std::string_view id) const;
    UIWidgetPtr recursiveGetChildById(std::string_view id) const;
    UIWidgetPtr recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const;
    UIWidgetPtr recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const;
    std::deque<UIWidgetPtr> recursiveGetChildren() const;
    std::deque<UIWidgetPtr> recursiveGetChildrenByPos(const Point& childPos) const;
    std::deque<UIWidgetPtr> recursiveGetChildrenByMarginPos(const Point& childPos) const;
    std::deque<UIWidgetPtr> recursiveGetChildrenByState(Fw::WidgetState state) const;
    std::deque<UIWidgetPtr> recursiveGetChildrenByStyleName(std::string_view styleName) const;

    // Layouts
    // The containing block: the parent, or for an absolutely positioned widget the nearest
    // ancestor that is positioned; null when there is none.
    UIWidgetPtr getVirtualParent() const;
    // static 0, absolute 1, relative 2
    uint8_t getPositioning() const { return m_positioning; }
    const Point& getFlexOffset() const { return m_flexOffset; }
    const std::vector<UIWidgetPtr>& getChildrenList() const { return m_children; }
    // Counts the changes of the children: their list, their order and their ids.
    uint32_t getChildrenVersion() const { return m_childrenVersion; }

    // UI manager: the move list of the input routing and the positioning mode the root is made with.
    // Appends the enabled, visible descendants under the point, children before their parents,
    // then this widget itself, also when the point lies outside it.
    void propagateOnMouseMove(const Point& mousePos, const Point& mouseMoved, std::deque<UIWidgetPtr>& widgetList);
    void setPositioning(uint8_t positioning) { m_positioning = positioning; }

    // Flex and CSS properties
    // Container values ask for the widget's own layout, item values for the parent's; each change also
    // re-measures the outermost HTML flex container (scheduleFlexLayout). Gaps, grow and shrink below 0
    // (and a not-a-number factor) are stored as 0; floats within 1e-6 of the stored value change nothing.
    void setFlexDirection(FlexDirection direction);
    void setFlexWrap(FlexWrap wrap);
    void setJustifyContent(JustifyContent justify);
    void setAlignItems(AlignItems align);
    void setAlignContent(AlignContent align);
    void setRowGap(int gap);
    void setColumnGap(int gap);
    void setGap(int rowGap, int columnGap);
    void setFlexOrder(int order);
    void setFlexGrow(float grow);
    void setFlexShrink(float shrink);
    void setFlexBasis(const FlexBasis& basis);
    void setAlignSelf(AlignSelf align);
    // Schedules the size task of the outermost flex or inline-flex widget met while walking up from
    // this one through widgets that have an HTML node; nothing when there is none.
    void scheduleFlexLayout();
    FlexDirection getFlexDirection() const { return m_flexDirection; }
    FlexWrap getFlexWrap() const { return m_flexWrap; }
    JustifyContent getJustifyContent() const { return m_justifyContent; }
    AlignItems getAlignItems() const { return m_alignItems; }
    AlignContent getAlignContent() const { return m_alignContent; }
    int getRowGap() const { return m_rowGap; }
    int getColumnGap() const { return m_columnGap; }
    int getFlexOrder() const { return m_flexOrder; }
    float getFlexGrow() const { return m_flexGrow; }
    float getFlexShrink() const { return m_flexShrink; }
    const FlexBasis& getFlexBasis() const { return m_flexBasis; }
    AlignSelf getAlignSelf() const { return m_alignSelf; }
    OverflowType getOverflow() const { return m_overflow; }
    uint8_t getFloatSide() const { return m_floatSide; }
    bool isHtmlFlow() const { return m_htmlFlow; }
    DisplayType getSavedDisplay() const { return m_savedDisplay; }
    uint8_t getJustifyItems() const { return m_justifyItems; }
    // Adds the CSS layout keys to the table of the base style pass.
    static void addCssLayoutStyleKeys(UIStyleKeyTable& keys);
    // CSS layout operations the style keys call. An offset side is "top", "right", "bottom" or
    // "left" exactly (others are ignored); the value's unit and number are stored and the size task
    // queued. An overflow that changes to scroll gives a widget with a parent a vertical scroll bar
    // of the style "VerticalScrollBar", inserted after it outside the HTML flow.
    void setPositions(std::string_view side, std::string_view value);
    void setOverflow(OverflowType overflow);
    // The "line-height" value, read as a width or height text is; stored for the inline placement.
    void setLineHeight(std::string_view value);
    void applyDimension(bool isWidth, Unit unit, int16_t value);

    // HTML-facing operations
    // Search and edit the document behind the widget; a widget without an HTML node answers null, an
    // empty list or 0 (html still destroys its children). Fragments are built by the HTML manager.
    UIWidgetPtr querySelector(const std::string& selector);
    std::vector<UIWidgetPtr> querySelectorAll(const std::string& selector);
    UIWidgetPtr insert(int position, const std::string& html);
    UIWidgetPtr append(const std::string& html);
    UIWidgetPtr prepend(const std::string& html);
    UIWidgetPtr html(const std::string& html);
    int remove(const std::string& selector);
    void setPlacement(const std::string& keyword);
    int32_t getPlacement() const { return m_placement; }

protected:
    UIWidgetPtr selfPointer() { return std::static_pointer_cast<UIWidget>(shared_from_this()); }
    // The Active, Disabled or Hidden state as this widget's children take it over.
    bool inheritedState(Fw::WidgetState state) const;
    // The steps of updateState for one widget: computes and stores the bit (false when the state is
    // not computed here), telling whether the children must follow; then, once the children have
    // followed, the style and handlers of a changed bit.
    bool storeState(Fw::WidgetState state, bool newStatus, uint32_t& oldStates, bool& updateChildren);
    void finishStateChange(Fw::WidgetState state, uint32_t oldStates);

    // The CSS and flex layouts read and write the widget's CSS state and geometry.
    friend class UICssLayout;
    // UICssSizing.cpp
    // The offsets of an absolute widget resolved against its containing block, as its size and margins.
    void applyAbsoluteOffsets();
    friend class UIFlexLayout;
    // The measured ancestors' part of refreshHtml, for the flex layout once it has resized its
    // container: scheduling that container again would only lay it out a second time.
    void refreshMeasuredAncestors(bool withSiblings);

    // Marks the image coordinates for a rebuild at the next draw.
    void rebuildImage();
    // Gives the widget its image texture's size on the axes whose size is below 1, or on both
    // with image auto-resize; the top-left stays.
    void sizeToImage();
    // Recomputes the 14 states of this widget in increasing bit order.
    void updateAllStates();
    // Sets the explicitly-enabled flag of every child from the lock at the front of the stack.
    void applyLock(const UIWidgetPtr& lockedChild);
    void setChildEnabledByLock(const UIWidgetPtr& child, bool enabled);
    // The focus candidate test: focusable, explicitly enabled and not hidden.
    static bool isFocusCandidate(const UIWidgetPtr& child);
    // Renumbers the child indices of positions first .. last (0-based, inclusive).
    void renumberChildren(size_t first, size_t last);
    // Writes or clears the script field named after a custom-id child.
    void mirrorChildField(const UIWidgetPtr& child);
    void clearChildField(const std::string& childId);
    void attachHtmlNode(const UIWidgetPtr& child, size_t position);
    void detachHtmlNode(const UIWidgetPtr& child);
    void releaseFromManager();
    // The two halves of one widget's part of internalDestroy: its links, given up before its
    // children are destroyed, and its callbacks and roles, once they have been.
    void releaseLinksForDestroy();
    void finishDestroy();

    // Geometry, anchors, input propagation, drawing and child queries
    // The deferred step of setRect: one per poll, with the rectangle from before the first change.
    void notifyGeometryChange(const Rect& oldRect);
    // Marks the geometry events a change raises absent in the handler cache when neither this
    // widget nor its class can hold any of them.
    void settleAbsentGeometryHandlers(bool widthChanged, bool heightChanged);
    // True when the parent's anchor layout holds an anchor group for this widget.
    bool isAnchored();
    template<typename Propagate, typename Offer> bool propagateKeyEvent(const Propagate& propagate, const Offer& offer);
    bool hasStyleName(std::string_view styleName) const;
    void collectChildren(std::deque<UIWidgetPtr>& children) const;
    void collectChildrenByPos(const Point& childPos, bool byMargin, std::deque<UIWidgetPtr>& children) const;
    void collectChildrenByState(Fw::WidgetState state, std::deque<UIWidgetPtr>& children) const;
    void collectChildrenByStyleName(std::string_view styleName, std::deque<UIWidgetPtr>& children) const;

    // Styles. Each group of ordinary keys is one function that adds its keys to the pass's table.
    enum class BoxSide : uint8_t
    {
        Top,
        Right,
        Bottom,
        Left
    };
    static const UIStyleKeyTable& baseStyleKeys();
    static const UIStyleKeyTable& textStyleKeys();
    static void addGeometryStyleKeys(UIStyleKeyTable& keys);
    static void addAppearanceStyleKeys(UIStyleKeyTable& keys);
    static void addBoxStyleKeys(UIStyleKeyTable& keys);
    void evaluateExpressionKeys(const QMMLNodePtr& styleNode);
    void parseTextStyle(const QMMLNodePtr& styleNode);
    // The image keys of the second pass of parseImageStyle.
    static const UIStyleKeyTable& imageStyleKeys();
    // The quads of the coloured text, one buffer per colour, for the (scale-compensated) rectangle.
    void buildColoredTextCoords(const Rect& textRect, const Rect& widgetRect);
    // Nine slices of the image into its buffer.
    void addNineSlices(const Rect& dest, const Rect& src, const AtlasRegion* region);
    void setScriptHandler(const QMMLNodePtr& node);
    void setScriptField(const QMMLNodePtr& node);
    void parseAnchorKey(const QMMLNodePtr& node);
    void parseLayoutKey(const QMMLNodePtr& node);
    // A side of "margin" and the "margin-*" keys: a number, or "auto" (0, and the auto switch of
    // the left and right sides).
    void setMarginSide(BoxSide side, std::string_view value);
    // A script key of a downloaded style is logged as refused (naming the key) and skipped.
    bool refuseDownloadedScript(const QMMLNodePtr& node);

    // Identity, tree and documents.
    std::string m_id;
    std::string m_htmlId;
    int32_t m_htmlDocumentId = 0;
    UIWidgetPtr m_parent;
    std::vector<UIWidgetPtr> m_children;
    // The children's rectangles side by side, in the order of the children, for the position
    // search (a child with children of its own counts as one that covers everything); rebuilt
    // there after a child moved or the children changed. Logic thread only.
    mutable std::vector<Rect> m_childBoxes;
    mutable bool m_childBoxesStale = true;
    uint32_t m_childrenVersion = 0;
    const std::vector<Rect>& childBoxes() const;
    // The children changed: this widget's boxes, and its own box in its parent, are stale.
    void childrenChanged()
    {
        ++m_childrenVersion;
        m_childBoxesStale = true;
        if (m_parent)
            m_parent->m_childBoxesStale = true;
    }
    HtmlNodePtr m_htmlNode;
    QMMLNodePtr m_style;
    std::string m_source;
    int32_t m_childIndex = -1;

    // Geometry and CSS layout.
    Rect m_rect;
    Point m_virtualOffset;
    Size m_minSize{-1, -1};
    Size m_maxSize{-1, -1};
    DisplayType m_display = DisplayType::Inline;
    DisplayType m_savedDisplay = DisplayType::Inline;
    uint8_t m_floatSide = 0;
    uint8_t m_clearSide = 0;
    uint8_t m_justifyItems = 0;
    OverflowType m_overflow = OverflowType::Hidden;
    uint8_t m_positioning = 0;
    int32_t m_placement = 0;
    Dimension m_widthDimension;
    Dimension m_heightDimension;
    Dimension m_lineHeightDimension;
    Dimension m_offsetTop{Unit::Auto};
    Dimension m_offsetRight{Unit::Auto};
    Dimension m_offsetBottom{Unit::Auto};
    Dimension m_offsetLeft{Unit::Auto};
    FlexDirection m_flexDirection = FlexDirection::Row;
    FlexWrap m_flexWrap = FlexWrap::NoWrap;
    JustifyContent m_justifyContent = JustifyContent::FlexStart;
    AlignItems m_alignItems = AlignItems::Stretch;
    AlignContent m_alignContent = AlignContent::Stretch;
    int m_rowGap = 0;
    int m_columnGap = 0;
    int m_flexOrder = 0;
    float m_flexGrow = 0.0f;
    float m_flexShrink = 1.0f;
    FlexBasis m_flexBasis;
    AlignSelf m_alignSelf = AlignSelf::Auto;
    // The HTML layout values and the flex layout's working values are declared with those layouts.
    UILayoutPtr m_layout;
    // Layouts: written by the flex layout, added by the anchor layout to the top and left edges.
    Point m_flexOffset;

    // Focus, locks and callbacks.
    std::vector<UIWidgetPtr> m_lockedChildren;
    UIWidgetPtr m_focusedChild;
    bool m_htmlFlow = true;
    // Looked up by views of the id, without building a string.
    struct IdHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
    };
    std::unordered_map<std::string, UIWidgetPtr, IdHash, std::equal_to<>> m_childrenById;
    std::unordered_map<std::string, std::function<void()>> m_onDestroyCallbacks;
    int32_t m_htmlInsertPosition = -1;
    Timer m_clickTimer;
    Fw::FocusReason m_lastFocusReason = Fw::FocusReason::Programmatic;
    Fw::AutoFocusPolicy m_autoFocusPolicy = Fw::AutoFocusPolicy::Last;

    // Flags, shader and states.
    uint64_t m_flags = 0;
    PainterShaderProgramPtr m_shader;
    uint8_t m_backgroundDrawOrder = 0;
    uint8_t m_imageDrawOrder = 0;
    uint8_t m_iconDrawOrder = 0;
    uint8_t m_borderDrawOrder = 0;
    QMMLNodePtr m_stateStyle;
    uint32_t m_states = 0;

    // Colours, background, icon, border, box.
    Color m_color = Color::white;
    Color m_backgroundColor = Color::alpha;
    Rect m_backgroundRect;
    TexturePtr m_icon;
    Color m_iconColor = Color::white;
    Rect m_iconRect;
    Rect m_iconClipRect;
    Fw::AlignmentFlag m_iconAlign = Fw::AlignmentFlag::None;
    // Top, right, bottom, left.
    Color m_borderColor[4] = {Color::black, Color::black, Color::black, Color::black};
    int m_borderWidth[4] = {};
    int m_margin[4] = {};
    int m_padding[4] = {};
    bool m_marginLeftAuto = false;
    bool m_marginRightAuto = false;
    float m_opacity = 1.0f;
    float m_rotation = 0.0f;
    uint16_t m_autoRepeatDelay = 500;
    Point m_lastClickPosition;
    uint8_t m_textDrawOrder = 0;

    // Image.
    CoordsBufferPtr m_imageCoordsBuffer;
    Rect m_imageCachedScreenCoords;
    std::string m_imageSource;
    TexturePtr m_imageTexture;
    Rect m_imageClipRect;
    Rect m_imageRect;
    Color m_imageColor = Color::white;
    Point m_iconOffset;
    const AtlasRegion* m_imageAtlasRegion = nullptr;
    Timer m_imageAnimationTimer;
    uint32_t m_imageAnimationFrame = 0;
    // Top, right, bottom, left.
    int m_imageBorder[4] = {};

    // Text and font. The text layout's own sequences and drawing caches are declared with it.
    Rect m_textCachedScreenCoords;
    Size m_textSize{-1, -1};
    Size m_htmlTextSize;
    WrapOptions m_wrapOptions;
    std::string m_text;
    std::string m_drawText;
    std::vector<TextColor> m_textColors;
    std::vector<TextColor> m_drawTextColors;
    std::vector<Point> m_textGlyphPositions;
    std::vector<ColorCoordsBuffer> m_colorCoordsBuffers;
    const AtlasRegion* m_fontAtlasRegion = nullptr;
    Fw::AlignmentFlag m_textAlign = Fw::AlignmentFlag::Center;
    Point m_textOffset;
    BitmapFontPtr m_font;
    CoordsBufferPtr m_textCoordsBuffer;
    float m_fontScale = 1.0f;
};
