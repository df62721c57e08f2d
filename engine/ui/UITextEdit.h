#pragma once

#include "engine/core/Color.h"
#include "engine/core/Rect.h"
#include "engine/ui/UIWidget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The editable text widget: single-line unless made multi-line, with a cursor, a selection, the
// window's clipboard, an optional password mask, a length limit, a set of allowed bytes and a
// placeholder. The text is handled as bytes. The displayed text (masked, wrapped) is laid out with
// the widget's font and scrolled inside the padding rectangle so that the cursor stays visible.
// Used on the thread that runs the UI; drawing reads the last layout on the drawing thread.
class UITextEdit : public UIWidget
{
public:
    // One displayed character: where it lies on screen and where in the font texture. An empty
    // destination means the character is not drawn.
    struct GlyphRect
    {
        Rect dest;
        Rect src;
    };

    UITextEdit();
    ~UITextEdit() override;
    // The script binding "create": top-left text alignment and a repaint request.
    static std::shared_ptr<UITextEdit> create();

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onFocusChange(bool focused, Fw::FocusReason reason) override;
    void onHoverChange(bool hovered) override;
    bool onKeyText(std::string_view keyText) override;
    bool onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) override;
    bool onMousePress(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseRelease(const Point& mousePos, Fw::MouseButton button) override;
    bool onMouseMove(const Point& mousePos, const Point& mouseMoved) override;
    bool onDoubleClick(const Point& mousePos) override;
    void updateText() override;
    bool isTextEdit() override { return true; }
    void onTextChange(std::string_view text, std::string_view oldText) override;
    virtual void onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize);

    // Cursor and selection. A negative position stands for the text end; positions are clamped.
    void setCursorPos(int pos, bool focusCursor = true);
    void setCursorPosEx(int pos, bool keepPreferredX, bool focusCursor);
    // Orders the pair; a high bound of -1 is the text end; both are clamped to the text.
    void setSelection(int start, int end);
    void selectAll() { setSelection(0, int(m_text.size())); }
    void clearSelection() { setSelection(0, 0); }
    bool hasSelection() const { return m_selectionStart < m_selectionEnd; }
    std::string getSelection() const;

    void setCursorVisible(bool visible) { m_cursorVisible = visible; }
    void setChangeCursorImage(bool enable) { m_changeCursorImage = enable; }
    void setShiftNavigation(bool enable) { m_shiftNavigation = enable; }
    void setMultiline(bool enable) { m_multiline = enable; }
    void setEditable(bool editable) { m_editable = editable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    void setAutoScroll(bool autoScroll) { m_autoScroll = autoScroll; }
    void setTextHidden(bool hidden);
    void setValidCharacters(std::string_view characters) { m_validCharacters = characters; }
    void setSelectionColor(const Color& color) { m_selectionColor = color; }
    void setSelectionBackgroundColor(const Color& color) { m_selectionBackgroundColor = color; }
    void setMaxLength(uint32_t maxLength) { m_maxLength = maxLength; }
    void setTextVirtualOffset(const Point& offset);
    void setPlaceholder(std::string_view text) { m_placeholder = text; }

    // Editing; every text change goes through setText.
    void moveCursorHorizontally(bool right);
    void moveCursorVertically(bool up);
    void appendText(std::string_view text);
    void removeCharacter(bool right);
    void blinkCursor();
    void del(bool right);
    void deleteSelection();
    void paste(std::string_view text);
    // A hidden edit answers "" and leaves the clipboard and the text as they are.
    std::string copy();
    std::string cut();
    // Replaces the text with its form wrapped to the padding width.
    void wrapText();

    // One layout pass: glyph rectangles, scrolling, the area and the vertex buffers.
    void update(bool focusCursor = false, bool disableAreaUpdate = false);
    // The text position under a screen point.
    int getTextPos(const Point& pos);

    Point getTextVirtualOffset() const { return m_textVirtualOffset; }
    Size getTextVirtualSize() const { return m_textVirtualSize; }
    Size getTextTotalSize() const { return m_textTotalSize; }
    std::string getDisplayedText() const { return m_displayedText; }
    int getCursorPos() const { return m_cursorPos; }
    int getMaxLength() const { return int(m_maxLength); }
    int getSelectionStart() const { return m_selectionStart; }
    int getSelectionEnd() const { return m_selectionEnd; }
    int getSelectionAnchor() const { return m_selectionAnchor; }
    int getPreferredCursorX() const { return m_preferredCursorX; }
    Color getSelectionColor() const { return m_selectionColor; }
    Color getSelectionBackgroundColor() const { return m_selectionBackgroundColor; }
    const std::string& getValidCharacters() const { return m_validCharacters; }
    const Rect& getDrawArea() const { return m_drawArea; }
    const std::vector<int>& getTextToDisplay() const { return m_textToDisplay; }
    const std::vector<int>& getDisplayToText() const { return m_displayToText; }
    const std::vector<GlyphRect>& getGlyphRects() const { return m_glyphRects; }
    const std::string& getPlaceholder() const { return m_placeholder; }
    Color getPlaceholderColor() const { return m_placeholderColor; }
    Fw::AlignmentFlag getPlaceholderAlign() const { return m_placeholderAlign; }
    const BitmapFontPtr& getPlaceholderFont() const { return m_placeholderFont; }
    int64_t getCursorBlinkStart() const { return m_cursorBlinkStart; }
    bool isEditable() const { return m_editable; }
    bool isSelectable() const { return m_selectable; }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool isCursorInRange() const { return m_cursorInRange; }
    bool isChangingCursorImage() const { return m_changeCursorImage; }
    bool isTextHidden() const { return m_textHidden; }
    bool isShiftNavigation() const { return m_shiftNavigation; }
    bool isMultiline() const { return m_multiline; }
    bool isAutoScroll() const { return m_autoScroll; }

protected:
    // A display line [start, end]: end is the position of its line break or the displayed length.
    struct Line
    {
        int start = 0;
        int end = 0;
    };
    struct LineBox
    {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
        bool hasGlyph = false;
    };
    std::vector<Line> displayLines() const;
    // The display position where each line starts, into m_lineStarts.
    void fillLineStarts();
    // The glyph positions of the displayed text and its size, laid out again from the line of the
    // first change only when the lines above keep theirs.
    void placeGlyphPositions(Size& textSize);
    // The widest extent of each line from display position `from` on, onto m_lineWidths.
    void appendLineWidths(int from);
    // Sets the displayed text, noting where it first differs from the one laid out.
    void replaceDisplayedText(std::string displayed);
    // The cursor's display position, clamped to 0 .. limit.
    int cursorDisplayIndex(int limit) const;
    int displayToTextClamped(int displayPos) const;
    // Start or end of the cursor's display line as a text position.
    int lineStartTarget() const;
    int lineEndTarget() const;
    // Moves the cursor and extends the selection from its anchor.
    void extendSelectionTo(int oldCursor, int newCursor);
    void deleteWordBeforeCursor();
    void selectRunAt(const Point& pos);
    // The vertex buffers from the kept glyph rectangles, with the font texture's atlas offset.
    void rebuildGlyphCoords();

    std::string m_validCharacters;
    uint32_t m_maxLength = 0;
    Rect m_drawArea;
    Point m_textVirtualOffset;
    Size m_textVirtualSize{-1, -1};
    Size m_textTotalSize{-1, -1};
    int64_t m_cursorBlinkStart = 0;
    bool m_textHidden = false;
    bool m_shiftNavigation = false;
    bool m_multiline = false;
    bool m_cursorInRange = true;
    bool m_cursorVisible = true;
    bool m_editable = true;
    bool m_changeCursorImage = true;
    // Whether hovering pushed the "text" cursor, so that leaving pops only that one.
    bool m_textCursorPushed = false;
    bool m_autoScroll = true;
    bool m_selectable = true;
    bool m_glyphsMustRecache = true;
    int m_selectionAnchor = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_cursorPos = 0;
    int m_preferredCursorX = -1;
    std::vector<int> m_textToDisplay;
    std::vector<int> m_displayToText;
    Color m_selectionColor = Color::white;
    Color m_selectionBackgroundColor = Color::black;
    std::vector<GlyphRect> m_glyphRects;
    // Glyph rectangles outside [from, to) are empty: a layout pass places the lines near the padding
    // rectangle only, unless m_layoutEveryGlyph asks for every line (the reference the fast pass is
    // held to).
    int m_glyphRectsFrom = 0;
    int m_glyphRectsTo = 0;
    bool m_layoutEveryGlyph = false;
    // The vertex buffers lag the glyph rectangles until the next drawing.
    bool m_glyphCoordsStale = false;
    // The displayed text is unchanged before this position since the last placement, which was made
    // with these settings: glyphs before it keep their rectangles when the settings stay.
    int m_layoutDirtyFrom = 0;
    const BitmapFont* m_placedFont = nullptr;
    Point m_placedOffset;
    Point m_placedShift;
    Rect m_placedPadding;
    Fw::AlignmentFlag m_placedAlign = Fw::AlignmentFlag::None;
    std::vector<int> m_lineStarts;
    // Each display line's widest extent, and the positions of a text laid out from a line's start on.
    std::vector<int> m_lineWidths;
    std::vector<Point> m_restPositions;
    std::vector<GlyphRect> m_selectionGlyphs;
    std::string m_displayedText;
    std::string m_placeholder;
    Color m_placeholderColor = Color::gray;
    Fw::AlignmentFlag m_placeholderAlign = Fw::AlignmentFlag::Left;
    BitmapFontPtr m_placeholderFont;
};
